/*
 * Holds one fill, solid, gradient or bitmap, and fills it from a shape stream, from setters or by
 * blending two other styles. The type decides which members count: a gradient style owns a counted
 * reference to its gradient, and m_image holds the picture drawn for gradients and bitmaps.
 * Changes of type go through SetType where a gradient may be held, so that its reference is given
 * back. Read must consume exactly the bytes of its style, since the next one follows directly.
 */
#include "render/fill/QvxFillStyle.h"

#include "kernel/math/VColor.h"
#include "loader/resource/QvxResource.h"
#include "loader/stream/QvxStream.h"
#include "loader/tags/QvxTagCode.h"
#include "render/fill/QvxGradientDef.h"
#include "loader/QvxShapeLoadContext.h"

QvxFillStyle::QvxFillStyle(const QvxFillStyle& other)
    : m_type(other.m_type), m_flags(other.m_flags), m_color(other.m_color), m_image(other.m_image),
      m_matrix(other.m_matrix)
{
    if (other.IsGradient() && other.m_gradient)
    {
        m_gradient = other.m_gradient;
        m_gradient->AddRef();
    }
}

QvxFillStyle& QvxFillStyle::operator=(const QvxFillStyle& other)
{
    if (this == &other)
        return *this;
    // A style of another type passes on null, so only gradient styles hold a reference.
    QvxGradientDef* gradient = other.IsGradient() ? other.m_gradient : nullptr;
    if (gradient)
        gradient->AddRef();
    ReleaseGradient();
    m_type = other.m_type;
    m_flags = other.m_flags;
    m_color = other.m_color;
    m_gradient = gradient;
    m_image = other.m_image;
    m_matrix = other.m_matrix;
    return *this;
}

QvxFillStyle::~QvxFillStyle()
{
    ReleaseGradient();
}

void QvxFillStyle::ReleaseGradient()
{
    if (m_gradient)
    {
        m_gradient->Release();
        m_gradient = nullptr;
    }
}

void QvxFillStyle::SetColor(uint32_t argb)
{
    m_color = argb;
}

// The old type is tested before it is overwritten, as it tells whether a gradient is held. The
// reference goes even if the new type is a gradient too; colour, image and matrix stay.
void QvxFillStyle::SetType(uint8_t type)
{
    if (IsGradient())
        ReleaseGradient();
    m_type = type;
}

void QvxFillStyle::SetBitmap(uint8_t type, QvxResource* image, const VMatrix2D& matrixInPixels)
{
    SetType(type);
    // Marked translucent without looking at the image's pixels.
    m_flags = kQvxFillTranslucent;
    m_image.SetResource(image);
    m_matrix = matrixInPixels;
    // From pixels to twips, 20 to the pixel. The linear part is scaled too, so at scale 1 an image
    // pixel covers 20 units.
    m_matrix.sx *= 20.0f;
    m_matrix.shx *= 20.0f;
    m_matrix.tx *= 20.0f;
    m_matrix.shy *= 20.0f;
    m_matrix.sy *= 20.0f;
    m_matrix.ty *= 20.0f;
}

void QvxFillStyle::SetGradient(uint8_t type, QvxGradientDef* gradient, const VMatrix2D& matrix)
{
    // Passing the gradient already held keeps its reference and its image. Null is accepted and
    // leaves the style without a gradient.
    if (!(IsGradient() && m_gradient == gradient))
    {
        if (gradient)
            gradient->AddRef();
        ReleaseGradient();
        m_type = type;
        m_gradient = gradient;
        // An image made for the old gradient would draw its colours.
        m_image.Clear();
    }
    m_type = type;
    m_matrix = matrix;
    // Only the translation is converted here, unlike for bitmaps: an offset of 5 pixels becomes
    // 100 twips.
    m_matrix.tx *= 20.0f;
    m_matrix.ty *= 20.0f;
}

namespace
{
VColor ReadShapeColor(QvxStream* stream, uint32_t tagCode)
{
    // Tags after DefineShape2 store colours with alpha in four bytes, the earlier ones in three.
    // The wrong choice would shift all later reads.
    return tagCode > kQvxTagDefineShape2 ? stream->ReadColorRgba() : stream->ReadColorRgb();
}
}

void QvxFillStyle::Read(QvxShapeLoadContext* load, uint32_t tagCode)
{
    QvxStream* stream = load->GetCurrentStream();
    SetType(stream->ReadU8());
    m_flags = 0;
    stream->TraceParse("  FillStyle read type = 0x%X\n", unsigned(m_type));

    if (m_type == kQvxFillSolid)
    {
        VColor color = ReadShapeColor(stream, tagCode);
        m_color = color.argb;
        if (stream->IsParseTraceOn())
        {
            stream->TraceParse("  color: ");
            stream->TraceColor(color);
        }
        if (color.Alpha() < 255)
            m_flags |= kQvxFillTranslucent;
        return;
    }

    if (m_type & kQvxFillGradientBit)
    {
        stream->ReadAffineMatrix(&m_matrix);
        uint8_t spec = stream->ReadU8();
        // The low four bits are the record count and bit 4 selects linear RGB: 0x13 means three
        // records blended in linear RGB.
        uint16_t count = spec & 0x0F;
        bool linearRgb = (spec & 0x10) != 0;
        if (linearRgb)
            m_flags |= kQvxFillLinearRgb;
        QvxGradientDef* gradient = new QvxGradientDef(m_type, count, linearRgb);
        if (!gradient || gradient->RecordCount() != count)
        {
            // No memory for the gradient: a transparent solid fill. The records are still
            // read past so that the next style is read from its own bytes.
            if (gradient)
                gradient->Release();
            for (uint32_t i = 0; i < count; ++i)
            {
                stream->ReadU8();
                ReadShapeColor(stream, tagCode);
            }
            if (m_type == kQvxFillFocalGradient)
                stream->ReadU16();
            m_type = kQvxFillSolid;
            m_color = 0;
            m_image.Clear();
            return;
        }
        for (uint32_t i = 0; i < count; ++i)
        {
            QvxGradientRecord& record = gradient->Record(i);
            record.ratio = stream->ReadU8();
            VColor color = ReadShapeColor(stream, tagCode);
            record.color = color.argb;
            if (color.Alpha() < 255)
                m_flags |= kQvxFillTranslucent;
        }
        stream->TraceParse("  gradients: numGradients = %d\n", int(count));
        // Signed 8.8 fixed point: -128 becomes -0.5.
        if (m_type == kQvxFillFocalGradient)
            gradient->SetFocalPoint(float(stream->ReadS16()) / 256.0f);
        // Takes over the reference from creation, so there is no AddRef.
        m_gradient = gradient;

        // The gradient image gets the next generated id; past the last gradient id none
        // is assigned and the image is made when the fill is first displayed.
        m_image.Clear();
        // An id is drawn for each gradient read successfully, even one past the range, and the
        // numbering of later gradients depends on that.
        uint32_t id = load->NextGeneratedId();
        if (id >= kQvxFirstGradientId && id <= kQvxLastGradientId)
        {
            // Already exported gradient images are looked up by id; otherwise the image handle is
            // queued together with its gradient.
            if (load->ExporterFlags() & kQvxExporterGradientsExported)
                load->HandleById(&m_image, id);
            else
                load->AddDeferredGradient(&m_image, id, gradient);
        }
        return;
    }

    if (m_type & kQvxFillBitmapBit)
    {
        uint16_t id = stream->ReadU16();
        stream->TraceParse("  BitmapChar = %d\n", int(id));
        m_image.Clear();
        if (load->HandleById(&m_image, id) &&
            (m_type == kQvxFillRepeatingBitmap || m_type == kQvxFillRepeatingBitmapHard))
            load->NoteRepeatingImage(m_image);
        // Read whether or not the image id was found, because the matrix bytes are there in both
        // cases.
        stream->ReadAffineMatrix(&m_matrix);
        m_flags |= kQvxFillTranslucent;
        stream->TraceMatrix(m_matrix);
    }
}

// Blends from a at t = 0 to b at t = 1. Type, flags, record count and bitmap image come from a; b
// contributes only colours, ratios, focal point and matrix.
void QvxFillStyle::Interpolate(const QvxFillStyle& a, const QvxFillStyle& b, float t)
{
    if (a.IsGradient())
    {
        const QvxGradientDef* ga = a.m_gradient;
        const QvxGradientDef* gb = b.IsGradient() ? b.m_gradient : nullptr;
        uint16_t count = ga ? ga->RecordCount() : 0;
        QvxGradientDef* g = new QvxGradientDef(a.m_type, count, ga && ga->LinearRgb());
        if (!g || g->RecordCount() != count)
        {
            if (g)
                g->Release();
            // Without memory the style becomes a transparent solid and returns before the matrix
            // blend.
            SetType(kQvxFillSolid);
            m_image.Clear();
            m_flags = a.m_flags;
            m_color = 0;
            return;
        }
        for (uint32_t i = 0; i < count; ++i)
        {
            const QvxGradientRecord& ra = ga->Record(i);
            // An end gradient with fewer records blends towards the start record.
            const QvxGradientRecord& rb = gb && i < gb->RecordCount() ? gb->Record(i) : ra;
            // Halfway between 100 and 201 this is 150.5 + 0.5 = 151.
            float ratio = float(ra.ratio) + (float(rb.ratio) - float(ra.ratio)) * t + 0.5f;
            g->Record(i).ratio = uint8_t(VColor::ChannelFromFloat(ratio));
            VColor blended;
            VColor::SetBlend(blended, VColor{ra.color}, VColor{rb.color}, t);
            g->Record(i).color = blended.argb;
        }
        if (ga)
        {
            float fa = ga->FocalPoint();
            float fb = gb ? gb->FocalPoint() : fa;
            g->SetFocalPoint(fa + (fb - fa) * t);
        }
        // A morph drawn again at the same ratio blends the same gradient: keeping the one
        // held keeps its image, which would otherwise be released with it and made anew
        // on every display.
        if (IsGradient() && m_gradient && m_type == a.m_type && m_gradient->KeyEquals(*g))
        {
            g->Release();
        }
        else
        {
            // Has to precede the assignment of g: SetType releases the gradient held at that
            // moment, which would otherwise be the new one.
            SetType(a.m_type);
            m_image.Clear();
            m_gradient = g;
        }
        m_type = a.m_type;
        m_flags = a.m_flags;
    }
    else if (a.IsBitmap())
    {
        SetType(a.m_type);
        m_flags = a.m_flags;
        m_image = a.m_image;
    }
    else
    {
        SetType(a.m_type);
        m_flags = a.m_flags;
        m_image.Clear();
        VColor blended;
        VColor::SetBlend(blended, VColor{a.m_color}, VColor{b.m_color}, t);
        m_color = blended.argb;
    }
    // Solid fills have no use for a matrix, so theirs is left as it was.
    if (!a.IsSolid())
        m_matrix.SetBlend(a.m_matrix, b.m_matrix, t);
}
