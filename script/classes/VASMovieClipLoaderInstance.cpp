/*
 * Holds the loader object and turns reports about a load into broadcasts to script listeners.
 * Create makes the object a broadcaster, so that listeners can be added to it afterwards. Notify
 * builds the argument list for an event, stores progress numbers in the loader's table and then
 * broadcasts. GetProgress finds that table for both kinds of loader object, and the prototype's
 * getProgress method reads it through the same function.
 */
#include "script/classes/VASMovieClipLoaderInstance.h"

#include <cstring>

#include "script/classes/VASListenerList.h"
#include "script/classes/VASMovieClipLoaderPrototype.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/VASScriptTarget.h"
#include "script/vm/values/VASBuiltinAtoms.h"

bool VASLoadProgressTable::Set(const VString& path, int32_t loaded, int32_t total)
{
    return m_entries.Set(path, Progress{loaded, total});
}

const VASLoadProgressTable::Progress* VASLoadProgressTable::Find(const VString& path) const
{
    return m_entries.Find(path);
}

VASMovieClipLoaderInstance::VASMovieClipLoaderInstance(VASRunContext& ctx)
    : VASScriptObject(ctx.GetRuntime()->GetCollector(), ctx.GetRuntime()->GetPrototype(kVASBuiltinMovieClipLoader))
{
}

VASMovieClipLoaderInstance* VASMovieClipLoaderInstance::Create(VASRunContext& ctx)
{
    VASMovieClipLoaderInstance* self = new (ctx.GetRuntime()->GetHeap()) VASMovieClipLoaderInstance(ctx);
    // The constructor native adds the object as a listener right after creation, so the listener
    // list is set up here. A failed allocation skips this and answers null.
    if (self)
        VAS_InitBroadcaster(ctx.GetLookup(), self);
    return self;
}

void VASMovieClipLoaderInstance::Finalize()
{
    progress.Clear();
    VASScriptObject::Finalize();
}

VASLoadProgressTable* VASMovieClipLoaderInstance::GetProgress(VASScriptable* loader)
{
    if (!loader || loader->GetObjectType() != kVASObjectMovieClipLoader)
        return nullptr;
    // Instance and prototype share one type number but are separate classes, each with its own
    // `progress` field, so the cast has to find out which one this is.
    if (VASMovieClipLoaderInstance* instance = dynamic_cast<VASMovieClipLoaderInstance*>(loader))
        return &instance->progress;
    if (VASMovieClipLoaderPrototype* prototype = dynamic_cast<VASMovieClipLoaderPrototype*>(loader))
        return &prototype->progress;
    return nullptr;
}

void VASMovieClipLoaderInstance::Notify(VASRunContext& ctx, const VASVariant& loader, const char* event,
                                        const VASVariant* args, uint32_t count)
{
    VASScriptObject* object = loader.GetObject();
    if (!object || object->GetObjectType() != kVASObjectMovieClipLoader || !event || !ctx.GetRuntime())
        return;
    VASVariant values[4];
    uint32_t n = 0;
    // A clip that no longer resolves gives null; the event is still broadcast, with null in the
    // target's place.
    VASScriptTarget* target = count > 0 ? args[0].ToCharacter(ctx) : nullptr;
    if (target)
        values[n++].SetCharacter(target);
    else
        values[n++].SetNull();
    const bool progress = std::strcmp(event, "onLoadProgress") == 0;
    const bool error = std::strcmp(event, "onLoadError") == 0;
    if (progress)
    {
        const int32_t loaded = count > 1 ? args[1].ToInt32(ctx) : 0;
        const int32_t total = count > 2 ? args[2].ToInt32(ctx) : 0;
        values[n++].SetInt(loaded);
        values[n++].SetInt(total);
        VASLoadProgressTable* table = GetProgress(object);
        // Stored before the broadcast, so a listener that calls getProgress from onLoadProgress
        // reads the new numbers. Without a target there is no path to use as a key, and nothing is
        // stored.
        if (table && target)
        {
            const VASAtom path = target->GetTargetPath();
            table->Set(VString(path.GetText(), ptrdiff_t(path.GetSize())), loaded, total);
        }
    }
    else if (error)
    {
        values[n++].SetAtom(count > 1 ? args[1].ToAtom(ctx) : ctx.GetLookup().Intern(""));
    }
    // The status comes last: onLoadComplete sends (target, 0) and onLoadError (target, text, 0),
    // while onLoadStart and onLoadInit send the target alone. No event fills more than three of
    // the four slots.
    if (error || std::strcmp(event, "onLoadComplete") == 0)
        values[n++].SetInt(0);
    VAS_BroadcastValues(ctx, object, event, values, n);
}
