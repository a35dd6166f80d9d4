/*
 * Lets scripts load a movie or variables into a clip, or unload it, by queueing a request on the
 * clip's movie root. Each method first finds the clip and returns without effect when there is
 * none, when it has no root or when a needed URL is absent.
 */
#include "player/sprite/VASMovieClipLoadMethods.h"

#include <cstring>

#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"
#include "script/vm/VASCallInfo.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/values/VASVariant.h"

namespace
{
QvxSprite* ThisSprite(const VASCallInfo& info)
{
    // ToSprite gives a VASScriptTarget, so the pointer is cast down in two steps by way of
    // QvxScriptCharacter. A null object or target ends as null, which each caller checks.
    VASScriptTarget* target = info.thisObject ? info.thisObject->ToSprite() : nullptr;
    return target ? static_cast<QvxSprite*>(static_cast<QvxScriptCharacter*>(target)) : nullptr;
}

// The HTTP method of the optional second argument: "get" 1, "post" 2 (exact), else 0.
uint32_t RequestMethod(const VASCallInfo& info)
{
    if (info.argCount < 2)
        return 0;
    const VASAtom text = info.Arg(1).ToAtom(info.ctx);
    if (std::strcmp(text.GetText(), "get") == 0)
        return 1;
    if (std::strcmp(text.GetText(), "post") == 0)
        return 2;
    return 0;
}
} // namespace

void VAS_MovieClipLoadMovie(const VASCallInfo& info)
{
    QvxSprite* sprite = ThisSprite(info);
    if (!sprite || info.argCount < 1 || !sprite->GetMovieRoot())
        return;
    const uint32_t method = RequestMethod(info);
    // The local atom keeps the URL text alive for the length of the queue call.
    const VASAtom url = info.Arg(0).ToAtom(info.ctx);
    sprite->GetMovieRoot()->QueueLoadForCharacter(sprite, url.GetText(), method, nullptr);
}

void VAS_MovieClipUnloadMovie(const VASCallInfo& info)
{
    QvxSprite* sprite = ThisSprite(info);
    if (!sprite || !sprite->GetMovieRoot())
        return;
    sprite->GetMovieRoot()->QueueLoadForCharacter(sprite, "", 0, nullptr);
}

void VAS_MovieClipLoadVariables(const VASCallInfo& info)
{
    QvxSprite* sprite = ThisSprite(info);
    if (!sprite || info.argCount < 1 || !sprite->GetMovieRoot())
        return;
    const uint32_t method = RequestMethod(info);
    const VASAtom url = info.Arg(0).ToAtom(info.ctx);
    sprite->GetMovieRoot()->QueueLoadVariablesForCharacter(sprite, url.GetText(), method);
}
