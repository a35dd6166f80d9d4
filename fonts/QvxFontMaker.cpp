/*
 * Gives a font that is referred to by name a resource while a movie is bound. MakeResource first
 * has FindBoundFont walk the font records of the movies bound so far, comparing style, name and
 * whether a resource is there yet; a hit is shared by reference. Otherwise an empty handle gets a
 * new font resource around the given typeface, which is marked name-only if it has a name but no
 * outlines.
 */
#include "fonts/QvxFontMaker.h"

#include "fonts/QvxFontResource.h"
#include "fonts/QvxTypeface.h"
#include "kernel/heap/VMemoryHeap.h"
#include "kernel/text/VString.h"
#include "loader/bind/QvxBindContext.h"
#include "loader/movie/QvxMovieLoadData.h"
#include "loader/resource/QvxLockedHandleArray.h"
#include "loader/resource/QvxResourceBinding.h"
#include "loader/resource/QvxResourceHandle.h"

namespace
{
constexpr uint32_t kStyleBits = kQvxFontItalic | kQvxFontBold;
constexpr uint32_t kEncodingBits = kQvxFontAnsi | kQvxFontShiftJis;

const char* NameOf(const QvxFontFace* font)
{
    const char* name = font->Name();
    return name ? name : "";
}

// The resource of the first font of the bound movies that serves `font`, with a
// reference, or null.
QvxResource* FindBoundFont(QvxTypeface* font, QvxBindContext* context)
{
    uint32_t count = context->GetBoundMovieCount();
    for (uint32_t i = 0; i < count; ++i)
    {
        QvxBoundMovie movie;
        if (!context->GetBoundMovie(i, &movie) || !movie.loadData || !movie.binding)
            continue;
        for (QvxLoadRecord* record = movie.loadData->FirstFontRecord(); record;
             record = record->next.load(std::memory_order_acquire))
        {
            QvxFontFace* candidate = static_cast<QvxFontRecord*>(record)->font;
            // Skipping the typeface itself keeps it from becoming its own answer, and a font
            // without glyphs could not supply any, so the search goes on past both.
            if (!candidate || candidate == font || candidate->GlyphCount() == 0)
                continue;
            if (!QvxFontMaker::StyleMatches(font->Flags(), candidate->Flags()))
                continue;
            if (VString::CompareNoCase(NameOf(font), NameOf(candidate)) != 0)
                continue;
            // The binding locks its array while that movie is still being bound.
            QvxBindingEntry entry;
            movie.binding->GetResourceData(&entry, static_cast<QvxFontRecord*>(record)->bindIndex);
            // A font whose resource is not there (yet) serves nobody.
            if (!entry.resource)
                continue;
            entry.resource->AddRef();
            return entry.resource;
        }
    }
    return nullptr;
}
}

QvxFontMaker& QvxFontMaker::Instance()
{
    static QvxFontMaker s_maker;
    return s_maker;
}

// The void pointer must hold a QvxFontFace pointer: each method casts back to that type first,
// since going straight to a derived class could yield a wrong address.
void QvxFontMaker::AddRef(void* data)
{
    if (data)
        static_cast<QvxFontFace*>(data)->AddRef();
}

void QvxFontMaker::Release(void* data)
{
    if (data)
        static_cast<QvxFontFace*>(data)->Release();
}

bool QvxFontMaker::StyleMatches(uint32_t wantedFlags, uint32_t candidateFlags)
{
    // The candidate alone decides whether encoding counts. A bold candidate with no encoding bits
    // serves a wanted bold ANSI font, because just the style bits are compared; a bold ANSI
    // candidate does not serve a wanted font that is merely bold.
    uint32_t mask = (candidateFlags & kEncodingBits) ? (kStyleBits | kEncodingBits) : kStyleBits;
    return (wantedFlags & mask) == (candidateFlags & mask);
}

bool QvxFontMaker::MakeResource(void* data, QvxResourceHandle* out, QvxBindContext* context, VMemoryHeap* heap)
{
    // The load process files the typeface as the loader knows it.
    QvxTypeface* font = static_cast<QvxTypeface*>(static_cast<QvxFontFace*>(data));
    if (!font || !out || !context)
        return false;
    if (QvxResource* found = FindBoundFont(font, context))
    {
        out->SetResource(found);
        found->Release();
        return true;
    }
    // A name alone: the font library is to resolve it.
    if (NameOf(font)[0] != 0 && !font->HasOutlines())
        font->SetFlags(font->Flags() | kQvxFontNameOnly);
    // A resource already in the handle is kept when the search finds nothing, whereas a font found
    // above replaces it.
    if (out->IsEmpty())
    {
        QvxFontResource* resource = heap ? new (heap) QvxFontResource(font, context->GetBinding())
                                         : new QvxFontResource(font, context->GetBinding());
        if (resource)
        {
            out->SetResource(resource);
            resource->Release();
        }
    }
    return !out->IsEmpty();
}
