/*
 * Implements the script methods of LoadVars and the default "onData" handler. Most methods first
 * resolve `this` through ThisLoadVars and return without touching the result when it yields null.
 * The load method only queues a request; data reaches the members later, when "onData" runs
 * VAS_LoadVarsDefaultOnData, which decodes the text and then broadcasts "onLoad". The byte-count
 * methods read the counts that load and NotifyOnData change.
 */
#include "script/classes/VASLoadVarsPrototype.h"

#include "player/QvxMovieLoads.h"
#include "script/classes/VASClassFrame.h"
#include "script/classes/VASListenerList.h"
#include "script/classes/VASUrlVariables.h"
#include "script/vm/VASNativeLimits.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"

VASLoadVarsPrototype::VASLoadVarsPrototype(const VASLookupContext& lookup, VASScriptObject* parent)
    : VASProtoObject(lookup.runtime->GetCollector(), parent)
{
}

VASLoadVarsPrototype* VASLoadVarsPrototype::Create(const VASLookupContext& lookup, VASScriptObject* parent)
{
    return new (lookup.runtime->GetHeap()) VASLoadVarsPrototype(lookup, parent);
}

namespace
{
const char kClassName[] = "LoadVars";

VASScriptObject* ThisLoadVars(const VASCallInfo& info)
{
    return VAS_ThisOfType(info, kVASObjectLoadVars, kClassName);
}

void NotImplemented(const VASCallInfo& info, const char* message)
{
    // The check of `this` comes first, so a call on another kind of object does not log the
    // message.
    if (!ThisLoadVars(info))
        return;
    if (info.ctx.GetLog())
        info.ctx.LogScriptError("%s", message);
}

void AddRequestHeader(const VASCallInfo& info)
{
    NotImplemented(info, "LoadVars.addRequestHeader is not implemented.");
}

void Send(const VASCallInfo& info)
{
    NotImplemented(info, "LoadVars.send is not implemented.");
}

void SendAndLoad(const VASCallInfo& info)
{
    NotImplemented(info, "LoadVars.sendAndLoad is not implemented.");
}

void Decode(const VASCallInfo& info)
{
    // Without an argument the method ends before `this` is even checked, and no member changes.
    if (info.argCount == 0)
        return;
    VASScriptObject* self = ThisLoadVars(info);
    if (!self)
        return;
    const VASAtom text = info.Arg(0).ToAtom(info.ctx);
    VAS_DecodeUrlEncodedText(info.ctx, self, text.GetText(), text.GetSize());
}

void ByteCount(const VASCallInfo& info, bool total)
{
    VASScriptObject* self = ThisLoadVars(info);
    const VASLoadVarsCounts* counts = self ? VASLoadVarsInstance::GetCounts(self) : nullptr;
    if (!counts)
        return;
    const double value = total ? counts->bytesTotal : counts->bytesLoaded;
    // A negative count means nothing is known yet: the result is left as it was, so the script
    // sees undefined. A count of 0 is a real answer and is returned as a number.
    if (value >= 0)
        info.result->SetNumber(value);
}

void GetBytesLoaded(const VASCallInfo& info)
{
    ByteCount(info, false);
}

void GetBytesTotal(const VASCallInfo& info)
{
    ByteCount(info, true);
}

void Load(const VASCallInfo& info)
{
    // A missing URL is answered with false before `this` is looked at; a wrong `this` further down
    // leaves the result unset instead.
    if (info.argCount == 0)
    {
        info.result->SetBool(false);
        return;
    }
    VASScriptObject* self = ThisLoadVars(info);
    if (!self)
        return;
    // From here getBytesLoaded answers 0 instead of undefined or the size of the previous load.
    // bytesTotal is left alone because it sums over loads.
    if (VASLoadVarsCounts* counts = VASLoadVarsInstance::GetCounts(self))
        counts->bytesLoaded = 0;
    const VASAtom url = info.Arg(0).ToAtom(info.ctx);
    if (QvxMovieLoads* loads = QvxMovieLoads::Of(info.ctx.GetMovieRoot()))
        loads->QueueLoadVarsObject(self, url.GetText(), 0);
    // True says nothing about the outcome of the load, which the script learns from its "onData"
    // or "onLoad" handler.
    info.result->SetBool(true);
}

void ToString(const VASCallInfo& info)
{
    VASScriptObject* self = ThisLoadVars(info);
    if (!self)
        return;
    // Out of time the result stays undefined; Finish refuses a text past the size limit.
    VASTextBuilder text(info.ctx);
    // The flag is kept until after Finish because both must succeed: a text cut short by the time
    // limit is dropped, not returned in part.
    const bool complete = VAS_EncodeUrlVariablesInto(info.ctx, self, text);
    VASAtom result;
    if (text.Finish(&result) && complete)
        info.result->SetAtom(result);
}
}  // namespace

// The table carries no length; the null row marks its end and has to stay last.
const VASMethodEntry kVASLoadVarsPrototypeMethods[] = {
    {"addRequestHeader", AddRequestHeader},
    {"decode", Decode},
    {"getBytesLoaded", GetBytesLoaded},
    {"getBytesTotal", GetBytesTotal},
    {"load", Load},
    {"send", Send},
    {"sendAndLoad", SendAndLoad},
    {"toString", ToString},
    {nullptr, nullptr},
};

// Works on whatever `this` is, without a LoadVars type check. Called with no argument it decodes
// nothing and reports false. The "onLoad" broadcast comes after decoding so that handlers find the
// new members in place, and it runs nested inside the "onData" broadcast that called this handler.
void VAS_LoadVarsDefaultOnData(const VASCallInfo& info)
{
    VASScriptable* self = info.thisObject;
    if (!self)
        return;
    bool success = false;
    if (info.argCount > 0)
    {
        const VASAtom text = info.Arg(0).ToAtom(info.ctx);
        success = VAS_DecodeUrlVariables(info.ctx, self, text.GetText(), text.GetSize());
    }
    VASVariant argument(success);
    VAS_BroadcastValues(info.ctx, self, "onLoad", &argument, 1);
}
