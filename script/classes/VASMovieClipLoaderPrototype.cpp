/*
 * Implements the script methods loadClip, unloadClip and getProgress. The first two resolve their
 * argument to a clip or level and put a request in the movie root's load queue; their true means
 * that the request was queued, not that it has finished. The loader object travels with a load
 * request as its listener, and the progress it is later told of lands in its table. getProgress
 * copies the numbers from that table into a fresh object.
 */
#include "script/classes/VASMovieClipLoaderPrototype.h"

#include "player/QvxLoadQueue.h"
#include "player/QvxMovieLevels.h"
#include "player/QvxMovieLoads.h"
#include "player/sprite/QvxSprite.h"
#include "script/classes/VASClassFrame.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/VASScriptTarget.h"

VASMovieClipLoaderPrototype::VASMovieClipLoaderPrototype(const VASLookupContext& lookup, VASScriptObject* parent)
    : VASProtoObject(lookup.runtime->GetCollector(), parent)
{
}

VASMovieClipLoaderPrototype* VASMovieClipLoaderPrototype::Create(const VASLookupContext& lookup,
                                                                 VASScriptObject* parent)
{
    return new (lookup.runtime->GetHeap()) VASMovieClipLoaderPrototype(lookup, parent);
}

void VASMovieClipLoaderPrototype::Finalize()
{
    progress.Clear();
    VASProtoObject::Finalize();
}

namespace
{
QvxMovieLoads* Root(const VASCallInfo& info)
{
    return QvxMovieLoads::Of(info.ctx.GetMovieRoot());
}

// A clip value that still names a live clip; null otherwise.
VASScriptTarget* ClipValue(const VASCallInfo& info, const VASVariant& value)
{
    // Strings and numbers answer null here, which sends the callers on to their path or level
    // lookup.
    return value.GetType() == kVASTypeCharacter ? value.ToCharacter(info.ctx) : nullptr;
}

VASScriptTarget* FindPath(const VASCallInfo& info, const VASAtom& path)
{
    return path.IsEmpty() ? nullptr : info.ctx.FindTarget(path, VASVariableRequest::kQuiet);
}

void LoadClip(const VASCallInfo& info)
{
    // False stands until a request is queued, so each early return below reports failure.
    info.result->SetBool(false);
    if (info.argCount < 2)
        return;
    // Another `this` still loads, but nobody hears of it.
    VASVariant loader;
    if (info.CheckThisType(kVASObjectMovieClipLoader) && info.thisObject->ToScriptObject())
        loader.SetObject(info.thisObject->ToScriptObject());
    // `loader` is still undefined when `this` was not a loader; the queue then gets a null
    // listener. The pointer refers to a local variable, so it is good only during this call.
    const VASVariant* listener = loader.IsUndefined() ? nullptr : &loader;
    const VASAtom url = info.Arg(0).ToAtom(info.ctx);
    QvxMovieLoads* root = Root(info);
    if (!root)
        return;
    // The target is tried in three steps: a clip value, then a path to an existing clip, then the
    // name of a level. A level that does not exist yet is found by neither of the first two and
    // needs the third.
    VASScriptTarget* target = ClipValue(info, info.Arg(1));
    if (target)
    {
        root->QueueLoadForCharacter(target, url.GetText(), 0, listener);
        info.result->SetBool(true);
        return;
    }
    const VASAtom path = info.Arg(1).ToAtom(info.ctx);
    target = FindPath(info, path);
    if (target)
    {
        root->QueueLoadForCharacter(target, url.GetText(), 0, listener);
        info.result->SetBool(true);
        return;
    }
    VASScriptTarget* running = info.ctx.GetTarget();
    // The running clip's SWF version decides how the level name is parsed; the context's version
    // stands in when no clip is running.
    const uint8_t version = running ? running->GetSwfVersion() : info.ctx.GetVersion();
    const char* rest = nullptr;
    const int level = Qvx_ParseLevelNumber(path.GetText(), &rest, version >= 7);
    // The whole text must be a level name. Characters left over after the number, as the x in
    // _level5x, make the call answer false.
    if (level < 0 || (rest && *rest))
        return;
    // The parsed number served only as a check; the queue receives the path text itself.
    root->QueueLoadByPath(&info.ctx, path.GetText(), url.GetText(), listener, 0);
    info.result->SetBool(true);
}

void UnloadClip(const VASCallInfo& info)
{
    info.result->SetBool(false);
    if (info.argCount == 0)
        return;
    QvxMovieLoads* root = Root(info);
    if (!root)
        return;
    const VASVariant& argument = info.Arg(0);
    VASScriptTarget* target = ClipValue(info, argument);
    // A number is taken as a level number, so unloadClip(3) looks for level 3. If that level is
    // absent the call answers false, because the path lookup belongs to the other branch and is
    // not tried.
    if (!target && argument.IsNumber())
        target = QvxMovieLevels::Of(info.ctx.GetMovieRoot())->FindLevelSprite(argument.ToInt32(info.ctx));
    else if (!target)
        target = FindPath(info, argument.ToAtom(info.ctx));
    if (!target)
        return;
    // The null listener means that no loader is told of the unload.
    root->QueueLoadForCharacter(target, "", 0, nullptr);
    info.result->SetBool(true);
}

void GetProgress(const VASCallInfo& info)
{
    if (info.argCount == 0 || !info.CheckThisType(kVASObjectMovieClipLoader))
        return;
    VASLoadProgressTable* table = VASMovieClipLoaderInstance::GetProgress(info.thisObject);
    VASScriptObject* object = VASScriptObject::Create(info.ctx);
    if (!object)
        return;
    info.result->SetObject(object);
    // The result holds its own reference by now, so the one from creation is given back. `object`
    // stays usable below only because the result keeps it alive; releasing before SetObject would
    // destroy it.
    object->ReleaseChecked();
    // The argument's text must equal the path that Notify stored, so a relative path to the same
    // clip finds nothing. Without an entry the script gets an object lacking both byte members.
    const VASAtom key = info.Arg(0).ToAtom(info.ctx);
    const VASLoadProgressTable::Progress* progress =
        table ? table->Find(VString(key.GetText(), ptrdiff_t(key.GetSize()))) : nullptr;
    if (!progress)
        return;
    const VASLookupContext& lookup = info.ctx.GetLookup();
    object->SetMemberRaw(lookup, lookup.Intern("bytesLoaded"), VASVariant(progress->bytesLoaded), 0);
    object->SetMemberRaw(lookup, lookup.Intern("bytesTotal"), VASVariant(progress->bytesTotal), 0);
}
}  // namespace

// The null pair marks the end of the table and has to stay last.
const VASMethodEntry kVASMovieClipLoaderPrototypeMethods[] = {
    {"getProgress", GetProgress},
    {"loadClip", LoadClip},
    {"unloadClip", UnloadClip},
    {nullptr, nullptr},
};
