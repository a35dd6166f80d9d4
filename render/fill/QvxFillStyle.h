#pragma once

#include <cstdint>

#include "kernel/containers/VContainerPolicies.h"
#include "kernel/math/VMatrix2D.h"
#include "loader/resource/QvxResourceHandle.h"

class QvxDisplayPass;
struct QvxFillTexture;
class QvxGradientDef;
class QvxImageInfo;
class QvxResource;
class QvxShapeLoadContext;

// Fill types.
enum : uint8_t
{
    kQvxFillSolid = 0x00,
    kQvxFillLinearGradient = 0x10,
    kQvxFillRadialGradient = 0x12,
    kQvxFillFocalGradient = 0x13,
    kQvxFillRepeatingBitmap = 0x40,
    kQvxFillClippedBitmap = 0x41,
    kQvxFillRepeatingBitmapHard = 0x42,
    kQvxFillClippedBitmapHard = 0x43,
    kQvxFillGradientBit = 0x10,
    kQvxFillBitmapBit = 0x40,
};

// Fill flags.
enum : uint8_t
{
    kQvxFillLinearRgb = 0x01,   // gradient colours interpolated in linear RGB
    kQvxFillTranslucent = 0x02, // may be translucent
};

// How the area on one side of an edge is painted: a solid colour, a linear, radial or
// focal gradient, or a repeating or clipped bitmap. A plain record copied by value; a
// gradient is shared with every copy through its count, a held image through the handle.
class QvxFillStyle
{
public:
    QvxFillStyle() = default;
    QvxFillStyle(const QvxFillStyle& other);
    QvxFillStyle& operator=(const QvxFillStyle& other);
    ~QvxFillStyle();

    uint8_t Type() const { return m_type; }
    uint8_t Flags() const { return m_flags; }
    void SetFlags(uint8_t flags) { m_flags = flags; }
    bool IsGradient() const { return (m_type & kQvxFillGradientBit) != 0; }
    bool IsBitmap() const { return (m_type & kQvxFillBitmapBit) != 0; }
    bool IsSolid() const { return !IsGradient() && !IsBitmap(); }
    // Solid fills: 0xAARRGGBB.
    uint32_t Color() const { return m_color; }
    void SetColor(uint32_t argb);
    // Gradient fills: the gradient (no reference added), else null.
    QvxGradientDef* Gradient() const { return IsGradient() ? m_gradient : nullptr; }
    const QvxResourceHandle& Image() const { return m_image; }
    QvxResourceHandle& Image() { return m_image; }
    const VMatrix2D& Matrix() const { return m_matrix; }
    void SetMatrix(const VMatrix2D& matrix) { m_matrix = matrix; }

    // Releases a held gradient when the old type is a gradient type, then sets the type.
    void SetType(uint8_t type);
    // A bitmap fill of `image` (a reference is taken); the matrix is in pixels.
    void SetBitmap(uint8_t type, QvxResource* image, const VMatrix2D& matrixInPixels);
    // A gradient fill of `gradient` (a reference is taken); the matrix's translations are
    // in pixels.
    void SetGradient(uint8_t type, QvxGradientDef* gradient, const VMatrix2D& matrix);

    // Reads one FILLSTYLE record from the load's current stream.
    void Read(QvxShapeLoadContext* load, uint32_t tagCode);

    // this = a + (b - a) x t: the morph blend. The result takes a's type; a gradient gets
    // a new definition of blended records and no image yet.
    void Interpolate(const QvxFillStyle& a, const QvxFillStyle& b, float t);

    // The texture, texture matrix, clamping and smoothing of a gradient or bitmap fill
    // for the renderer; defined with the display pass. Resources held as binding indices
    // are found through the pass's binding.
    bool GetFillTexture(QvxFillTexture* out, QvxDisplayPass* pass, float coordinateScale, const VMatrix2D* extra);
    // A gradient without an image (drawing API, morphs) gets one made through the pass
    // and held from then on; an index that resolves to nothing gives no texture.
    bool GetGradientFillTexture(QvxFillTexture* out, QvxDisplayPass* pass, float coordinateScale,
                                const VMatrix2D* extra);
    bool GetImageFillTexture(QvxFillTexture* out, QvxDisplayPass* pass, float coordinateScale,
                             const VMatrix2D* extra);
    void SetupRendererFill(QvxDisplayPass* pass, float coordinateScale, const VMatrix2D* extra);
    // The image behind a gradient or bitmap fill's resource (no reference added), found
    // through the pass's binding like the texture; null for a solid fill, a gradient
    // whose image is not made yet, or a handle that resolves to nothing.
    QvxImageInfo* GetFillImage(QvxDisplayPass* pass) const;

private:
    void ReleaseGradient();

    uint8_t m_type = kQvxFillSolid;
    uint8_t m_flags = kQvxFillTranslucent;
    uint32_t m_color = 0;
    QvxGradientDef* m_gradient = nullptr; // held while the type is a gradient type
    QvxResourceHandle m_image;
    VMatrix2D m_matrix;
};

template <>
struct VIsBitwiseRelocatable<QvxFillStyle> : std::true_type
{
};
