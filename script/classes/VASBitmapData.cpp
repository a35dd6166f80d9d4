/*
 * Turns a name into a new bitmap object by one of two routes chosen from the name's prefix. A host
 * image URL goes through the image loader found in the root's state, and any other name is looked
 * up among the exports of the running character's movie. Both routes end in NewBitmap, which
 * stores the image together with the owner that must outlive it. A character with a movie is
 * required first, even for a URL.
 */
#include "script/classes/VASBitmapData.h"

#include <cctype>
#include <cstring>

#include "loader/QvxUserImage.h"
#include "loader/image/QvxBitmapResource.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "loader/resource/QvxLockedHandleArray.h"
#include "loader/states/QvxLogState.h"
#include "loader/states/QvxStateSet.h"
#include "player/QvxScriptCharacter.h"
#include "script/classes/VASBitmapDataInstance.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"

namespace
{
// Whether the text begins with the prefix, letters compared without regard to case.
bool HasPrefixNoCase(const char* text, const char* prefix)
{
    for (; *prefix; ++text, ++prefix)
        if (!*text || std::tolower(static_cast<unsigned char>(*text)) != *prefix)
            return false;
    return true;
}

bool IsHostImageUrl(const char* name)
{
    if (name[0] != 'i' && name[0] != 'I')
        return false;
    return HasPrefixNoCase(name, "img://") || HasPrefixNoCase(name, "imgps://");
}

VASBitmapDataInstance* NewBitmap(VASRunContext& ctx, QvxResource* image, QvxResource* owner)
{
    // SetImage takes its own references, so the caller keeps, and must release, those it holds on
    // the image and owner.
    VASBitmapDataInstance* bitmap = VASBitmapDataInstance::Create(ctx);
    if (bitmap)
        bitmap->SetImage(ctx, image, owner);
    return bitmap;
}

VASBitmapDataInstance* LoadHostImage(VASRunContext& ctx, QvxStateSet* root, const char* url)
{
    QvxLogState* log = root ? root->Fetch<QvxLogState>(kQvxStateLog) : nullptr;
    QvxImageLoader* loader = root ? root->Fetch<QvxImageLoader>(kQvxStateImageLoader) : nullptr;
    QvxBitmapResource* image = Qvx_LoadUserImageResource(url, loader, log, ctx.GetRuntime()->GetHeap());
    // The loader and the log were needed only for the load, so their references go back here,
    // before the result is tested, and no return path can leak them.
    if (loader)
        loader->Release();
    if (log)
        log->Release();
    if (!image)
    {
        ctx.LogScriptWarning("VASBitmapData::LoadBitmap: LoadMovieImageCallback failed to load image \"%s\"\n", url);
        return nullptr;
    }
    VASBitmapDataInstance* bitmap = NewBitmap(ctx, image, nullptr);
    // The bitmap holds its own reference by now; this gives back the one from the load, also when
    // no bitmap could be made.
    image->Release();
    return bitmap;
}
}  // namespace

VASBitmapDataInstance* VASBitmapData::LoadBitmap(VASRunContext& ctx, const char* name)
{
    if (!name || !ctx.GetRuntime())
        return nullptr;
    // The character whose script runs knows its movie (a sprite its own, others their
    // parent's). Only the player's characters have one.
    QvxScriptCharacter* character = dynamic_cast<QvxScriptCharacter*>(ctx.GetTarget());
    QvxMovieDefinition* definition = character ? character->GetMovieDefinition() : nullptr;
    if (!definition)
        return nullptr;
    // Holds the movie while its exports are searched and the bitmap takes its references.
    definition->AddRef();

    VASBitmapDataInstance* bitmap = nullptr;
    if (IsHostImageUrl(name))
    {
        bitmap = LoadHostImage(ctx, dynamic_cast<QvxStateSet*>(character->GetScriptRoot()), name);
    }
    else
    {
        QvxBindingEntry entry;
        // The movie goes along as owner so that it stays alive as long as the bitmap uses its
        // image; a host image has no such owner.
        if (definition->FindExport(&entry, name, nullptr) && QvxBitmapResource::IsImageResource(entry.resource))
            bitmap = NewBitmap(ctx, entry.resource, definition);
    }
    definition->Release();
    return bitmap;
}
