// The text field's images: the IMG elements of its HTML, resolved after every parse, and
// the image substitutions scripts declare (short texts shown as an image wherever they
// occur).

#include <cmath>
#include <cstdio>

#include "loader/image/QvxBitmapResource.h"
#include "loader/image/QvxImageInfo.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "player/QvxMovieLevels.h"
#include "render/shape/QvxPathShape.h"
#include "script/vm/VASClassServices.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/objects/VASScriptObject.h"
#include "text/QvxImageSubstitutions.h"
#include "text/QvxTextImage.h"
#include "text/QvxTextView.h"
#include "text/document/QvxWideText.h"
#include "text/field/QvxTextFieldInstance.h"
#include "text/html/QvxHtmlImport.h"

namespace
{
// The units of a subString read (more than the longest pattern accepted, so that a longer
// one is told apart) and the longest pattern accepted.
constexpr uint32_t kPatternRead = 19;
constexpr uint32_t kPatternLimit = 15;

bool HasPrefixNoCase(const char* text, const char* prefix)
{
    for (; *prefix; ++text, ++prefix)
    {
        const char c = (*text >= 'A' && *text <= 'Z') ? char(*text - 'A' + 'a') : *text;
        if (!*text || c != *prefix)
            return false;
    }
    return true;
}

// Sources the host's image loader answers rather than the movie's exports.
bool IsHostImageSource(const char* source)
{
    // The first letter is tested here so that most export names are turned away without running
    // either prefix comparison. `source` is read at once and must not be null.
    if (source[0] != 'i' && source[0] != 'I')
        return false;
    return HasPrefixNoCase(source, "img://") || HasPrefixNoCase(source, "imgps://");
}

// The bitmap's size in twips (0 when it has no image).
void BitmapSize(QvxResource* image, float* w, float* h)
{
    *w = 0.0f;
    *h = 0.0f;
    if (!QvxBitmapResource::IsImageResource(image))
        return;
    QvxImageInfo* info = static_cast<QvxBitmapResource*>(image)->GetImageInfo();
    if (!info)
        return;
    // One pixel is 20 twips, so a bitmap of 100 by 50 pixels gives 2000 by 1000. The product is
    // taken in 64 bits so that a very large rectangle cannot overflow before it becomes a float.
    const QvxImageRect rect = info->GetRect();
    *w = float(int64_t(rect.Width()) * 20);
    *h = float(int64_t(rect.Height()) * 20);
}

// A drawing of the bitmap in the heap that owns `owner`; null when it is no image or
// memory ran out.
QvxPathStyledShape* MakeDrawing(const void* owner, QvxResource* image)
{
    if (!image)
        return nullptr;
    // The caller owns the one reference the new shape starts with. It must hand it to a text image
    // or release it, as the failure branch here does.
    QvxPathStyledShape* shape = new (VInOwnerHeap{owner}) QvxPathStyledShape();
    if (shape && !shape->BuildImageRectangle(image, true))
    {
        shape->Release();
        return nullptr;
    }
    return shape;
}

// Twips to a whole number of twips, toward zero; values out of range are held at the ends.
int32_t TruncateTwips(float v)
{
    // Written as a negated comparison so that NaN lands here too: it fails every comparison, is
    // picked out by `v != v` and gives 0, while real values at or below the limit give INT32_MIN.
    if (!(v > -2147483648.0f))
        return v != v ? 0 : INT32_MIN;
    // As a float the limit rounds up to 2147483648, one past the largest int32_t. The largest
    // float below it is 2147483520, so the cast that follows stays in range.
    if (!(v < 2147483647.0f))
        return INT32_MAX;
    return int32_t(v);
}

// Multiplies the rows of the matrix (translation included).
void ScaleRows(VMatrix2D* m, float first, float second)
{
    // Because tx and ty are multiplied as well, an offset has to be set before this call, in the
    // bitmap's own unscaled twips. An offset of -780 with a factor of 2 becomes -1560.
    m->sx *= first;
    m->shx *= first;
    m->tx *= first;
    m->shy *= second;
    m->sy *= second;
    m->ty *= second;
}

// A named member as a number of pixels, in twips; false when absent, undefined or no
// finite number (the default then holds).
bool ReadTwips(VASRunContext& ctx, VASScriptObject* object, const char* name, float* out)
{
    VASVariant value;
    // These early returns leave `*out` as it was, which is how callers get their defaults: they
    // fill the variable first and ignore the result.
    if (!object->GetMember(ctx, ctx.GetLookup().Intern(name), &value) || value.IsUndefined())
        return false;
    const double pixels = value.ToNumber(ctx);
    if (!std::isfinite(pixels))
        return false;
    *out = float(pixels * 20.0);
    return std::isfinite(*out);
}
} // namespace

// --- IMG elements ---------------------------------------------------------------------------

void QvxTextFieldInstance::ProcessImageTags(const VArray<QvxHtmlImageRef>& images)
{
    InvalidateRoot();
    if (!m_view || images.IsEmpty())
        return;
    QvxCharacterHold hold(this);
    ScopedContext scope(this);
    VASRunContext* ctx = scope.Get();
    QvxMovieLevels* root = QvxMovieLevels::Of(GetScriptRoot());
    QvxMovieDefinition* movie = GetMovieDefinition();
    for (const QvxHtmlImageRef& ref : images)
    {
        QvxTextImage* image = ref.image;
        const char* source = ref.source.ToCStr();
        // A reference that cannot be handled is skipped, not treated as the end: one bad element
        // must not keep the later images of the same text from being resolved.
        if (!image || !ctx)
            continue;
        VASScriptObject* bitmap = nullptr;
        if (IsHostImageSource(source))
        {
            // Host images go to the loader even when an export has that name.
            bitmap = VAS_LoadBitmap(*ctx, source);
        }
        else
        {
            QvxResource* resource = nullptr;
            // The lookup serves only to tell a missing export from one that is not an image. The
            // picture itself is loaded by name afterwards, so the reference obtained here is
            // released as soon as the type has been read.
            if (!root || !root->LookupExport(movie, source, &resource))
            {
                LogScriptWarning("ProcessImageTags: can't find a resource for export name '%s'\n", source);
                continue;
            }
            const bool isImage = QvxBitmapResource::IsImageResource(resource);
            resource->Release();
            // Sounds, clips and fonts are no pictures: passed over without a word.
            if (!isImage)
                continue;
            bitmap = VAS_LoadBitmap(*ctx, source);
        }
        if (!bitmap)
        {
            LogScriptWarning("ProcessImageTags: can't load the image '%s'\n", source);
            continue;
        }
        // `picture` is borrowed from `bitmap`. The drawing must be built and the size measured
        // before the bitmap is released, and the pointer is not used after that.
        QvxResource* picture = VAS_GetBitmapImage(bitmap);
        QvxPathStyledShape* drawing = MakeDrawing(this, picture);
        float w = 0.0f, h = 0.0f;
        BitmapSize(picture, &w, &h);
        bitmap->ReleaseChecked();
        // A size of zero is refused here because the scale factors below divide by `w` and `h`. A
        // drawing that was already made has to be released on this path, since no image has taken
        // it yet.
        if (!drawing || w <= 0.0f || h <= 0.0f)
        {
            if (drawing)
                drawing->Release();
            LogScriptWarning("ProcessImageTags: can't load the image '%s'\n", source);
            continue;
        }
        // The new drawing is complete before the old one is given up, so an image whose source
        // fails to load keeps the drawing it had.
        if (image->drawing)
            image->drawing->Release();
        image->drawing = drawing;
        // Zero means the element gave no size on that axis, and the bitmap's own is used. Both are
        // in twips. Each axis is decided alone, so giving only the width stretches the picture.
        const float width = ref.width != 0 ? float(ref.width) : w;
        const float height = ref.height != 0 ? float(ref.height) : h;
        image->width = TruncateTwips(width);
        image->height = TruncateTwips(height);
        // The picture stands on the baseline, one pixel of it below; its own height places
        // it, whatever height the element asks for, and the stretch follows.
        VMatrix2D placement;
        // For a bitmap 40 pixels high, `h` is 800 and the offset is -780 with no vertical space.
        // If the element asks for a height of 1600 the factor is 2, and the offset becomes -1560.
        placement.ty -= h - 20.0f + float(ref.verticalSpace);
        ScaleRows(&placement, width / w, height / h);
        image->placement = placement;
        m_view->MarkChanged(QvxTextView::kChangeAllParagraphs);
    }
}

// --- Image substitutions --------------------------------------------------------------------

QvxTextImage* QvxTextFieldInstance::FindImageById(const char* id) const
{
    // The pointer returned is borrowed from the table: no reference is added for the caller. An
    // unknown id, a null id and a field without a table all give null.
    if (!m_imageIds || !id)
        return nullptr;
    QvxTextImage* const* found = m_imageIds->images.Find(VString(id));
    return found ? *found : nullptr;
}

// The pointer is reset because AddImageSubstitution makes a new table when it finds none, and
// UpdateImageSubstitution takes null to mean that no ids exist.
void QvxTextFieldInstance::ReleaseImageIds()
{
    delete m_imageIds;
    m_imageIds = nullptr;
}

// Everything is checked before the view is touched, so a description that fails adds nothing and
// leaves earlier substitutions in place. `index` is used only in the warnings.
void QvxTextFieldInstance::AddImageSubstitution(VASRunContext& ctx, VASScriptObject* description, int32_t index)
{
    const char* name = GetInstanceName();
    if (!name)
        name = "";
    VASVariant value;
    if (!description->GetMember(ctx, ctx.GetLookup().Intern("subString"), &value) || value.IsUndefined())
    {
        LogScriptWarning("%s.setImageSubstitutions() failed for #%d element - subString should be specified\n", name,
                         int(index));
        return;
    }
    QvxImageSubstitution entry;
    {
        const VASAtom text = value.ToAtom(ctx);
        QvxDecodedText units(text.GetText(), -1);
        uint32_t count = units.Units() ? units.Count() : 0;
        // A pattern of 15 units is accepted and one of 16 refused. One of 40 is first cut to 19,
        // which still exceeds the limit, so cutting never makes a long pattern pass.
        if (count > kPatternRead)
            count = kPatternRead;
        if (count > kPatternLimit)
        {
            LogScriptWarning(
                "%s.setImageSubstitutions() failed for #%d element - length of subString should not exceed 15 "
                "characters\n",
                name, int(index));
            return;
        }
        for (uint32_t i = 0; i < count; ++i)
            entry.pattern[i] = units.Units()[i];
        entry.length = uint8_t(count);
    }

    VASScriptObject* bitmap = nullptr;
    // The bitmap pointer is borrowed from `value`, which is later read into again for the id. All
    // use of the bitmap and its picture has to be finished before that.
    if (description->GetMember(ctx, ctx.GetLookup().Intern("image"), &value) && value.GetType() == kVASTypeObject)
        bitmap = value.GetObject();
    if (!bitmap || bitmap->GetObjectType() != kVASObjectBitmapData)
    {
        LogScriptWarning(
            "%s.setImageSubstitutions() failed for #%d element - 'image' is not specified or not a BitmapData\n", name,
            int(index));
        return;
    }
    QvxResource* picture = VAS_GetBitmapImage(bitmap);
    float bw = 0.0f, bh = 0.0f;
    BitmapSize(picture, &bw, &bh);
    // Testing the size first also protects the divisions by `bw` and `bh` when the placement is
    // scaled.
    QvxPathStyledShape* drawing = bw > 0.0f && bh > 0.0f ? MakeDrawing(this, picture) : nullptr;
    if (!drawing)
    {
        LogScriptWarning("%s.setImageSubstitutions() failed for #%d element - image has one zero dimension\n", name,
                         int(index));
        return;
    }

    // Without further members the image keeps the bitmap's size and its baseline lies one pixel
    // above the bottom edge: a height of 30 pixels gives `bh` 600 and `baseLineY` 580. The members
    // are pixels in script and replace these defaults one by one.
    float width = bw, height = bh, baseLineX = 0.0f, baseLineY = bh - 20.0f;
    ReadTwips(ctx, description, "width", &width);
    ReadTwips(ctx, description, "height", &height);
    ReadTwips(ctx, description, "baseLineX", &baseLineX);
    ReadTwips(ctx, description, "baseLineY", &baseLineY);
    VString id;
    if (description->GetMember(ctx, ctx.GetLookup().Intern("id"), &value) && !value.IsUndefined())
        id = value.ToAtom(ctx).GetText();

    QvxTextImage* image = new (VInOwnerHeap{this}) QvxTextImage();
    if (!image)
    {
        drawing->Release();
        return;
    }
    // From here the image owns the drawing, so there is no separate release of it below.
    image->drawing = drawing;
    image->baseLineX = baseLineX;
    image->baseLineY = baseLineY;
    image->width = TruncateTwips(width);
    image->height = TruncateTwips(height);
    VMatrix2D placement;
    // The baseline point is moved to the origin in unscaled twips, then the stretch is applied.
    // With `baseLineY` 580 and a height raised from 600 to 1200, the vertical offset ends at
    // -1160.
    placement.tx = -baseLineX;
    placement.ty = -baseLineY;
    ScaleRows(&placement, width / bw, height / bh);
    image->placement = placement;

    // An image without an id is still substituted, but UpdateImageSubstitution cannot reach it.
    // The same holds if the table cannot be allocated.
    if (!id.IsEmpty())
    {
        if (!m_imageIds)
            m_imageIds = new (VInOwnerHeap{this}) QvxTextImageIdTable;
        if (m_imageIds)
            m_imageIds->images.Set(id, image);
    }
    entry.image = image;
    m_view->AddImageSubstitution(entry);
    // Drops the reference from creation. It comes after the view and the table have been given the
    // image, so that they are what keeps it alive.
    image->Release();
    m_view->MarkChanged(QvxTextView::kChangeAllParagraphs);
    InvalidateRoot();
}

// The result is false on every path, so it tells the caller nothing about success; failures show
// only as warnings.
bool QvxTextFieldInstance::SetImageSubstitutions(VASRunContext& ctx, const VASVariant& value)
{
    if (!m_view)
        return false;
    QvxCharacterHold hold(this);
    // Only null clears. Undefined falls through to the warning below, and an object or array adds
    // to the substitutions already present instead of replacing them.
    if (value.IsNull())
    {
        ReleaseImageIds();
        m_view->ClearImageSubstitutions();
        m_view->MarkChanged(QvxTextView::kChangeAllParagraphs);
        InvalidateRoot();
        return false;
    }
    VASScriptObject* object = value.GetType() == kVASTypeObject ? value.GetObject() : nullptr;
    if (!object)
    {
        const char* name = GetInstanceName();
        LogScriptWarning(
            "%s.setImageSubstitutions() failed: parameter should be either 'null', object or array\n",
            name ? name : "");
        return false;
    }
    if (object->GetObjectType() != kVASObjectArray)
    {
        AddImageSubstitution(ctx, object, 0);
        return false;
    }
    VASVariant length;
    uint32_t count = 0;
    if (object->GetMember(ctx, ctx.GetRuntime()->GetBuiltin(kVASBuiltinLength), &length))
        count = length.ToUInt32(ctx);
    for (uint32_t i = 0; i < count; ++i)
    {
        char index[16];
        std::snprintf(index, sizeof(index), "%u", i);
        VASVariant element;
        // Holes and elements that are not objects are passed over without a warning. `i` still
        // counts them, so the number in a later warning is the element's real position in the
        // array.
        if (!object->GetMember(ctx, ctx.GetLookup().Intern(index), &element) ||
            element.GetType() != kVASTypeObject || !element.GetObject())
            continue;
        AddImageSubstitution(ctx, element.GetObject(), int32_t(i));
    }
    return false;
}

bool QvxTextFieldInstance::UpdateImageSubstitution(VASRunContext& ctx, const VASVariant* args, uint32_t count)
{
    if (!m_view || !args || count < 1 || !m_imageIds)
        return false;
    const VASAtom idText = args[0].ToAtom(ctx);
    const VString id(idText.GetText());
    QvxTextImage* const* found = m_imageIds->images.Find(id);
    if (!found || !*found || count < 2)
        return false;
    QvxTextImage* image = *found;
    const VASVariant& replacement = args[1];
    // Null or undefined as the second argument takes the image out of use, whereas leaving the
    // argument out altogether changes nothing.
    if (replacement.IsNull() || replacement.IsUndefined())
    {
        m_view->RemoveImageSubstitutions(image);
        m_view->MarkChanged(QvxTextView::kChangeAllParagraphs);
        // The table's reference goes last: the image is not touched after it.
        m_imageIds->images.Remove(id);
        InvalidateRoot();
        return false;
    }
    VASScriptObject* bitmap = replacement.GetType() == kVASTypeObject ? replacement.GetObject() : nullptr;
    if (!bitmap || bitmap->GetObjectType() != kVASObjectBitmapData)
        return false;
    // Only the drawing is exchanged. Width, height and placement stay as AddImageSubstitution set
    // them, so the paragraphs are not marked changed and a redraw is enough. If no drawing can be
    // made, the old one stays.
    if (QvxPathStyledShape* drawing = MakeDrawing(this, VAS_GetBitmapImage(bitmap)))
    {
        if (image->drawing)
            image->drawing->Release();
        image->drawing = drawing;
    }
    InvalidateRoot();
    return false;
}
