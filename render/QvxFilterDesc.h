#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/math/VColorTransform.h"

class QvxBitReader;
class QvxStream;

// Filter kinds (low 4 bits of kindFlags) and the high kind bits.
enum : uint8_t
{
    kQvxFilterDropShadow = 0,
    kQvxFilterBlur = 1,
    kQvxFilterGlow = 2,
    kQvxFilterBevel = 3,
    kQvxFilterGradientGlow = 4,
    kQvxFilterConvolution = 5,
    kQvxFilterColorMatrix = 6,
    kQvxFilterGradientBevel = 7,
    kQvxFilterKnockout = 0x20,
    kQvxFilterHideObject = 0x40,
    kQvxFilterHighQuality = 0x80,
};

// Render flags of a filter.
enum : uint32_t
{
    kQvxFilterRenderBlur = 0x1,
    kQvxFilterRenderColored = 0x2,
    kQvxFilterRenderHighlight = 0x4,
    kQvxFilterRenderKnockout = 0x100,
    kQvxFilterRenderInner = 0x200,
    kQvxFilterRenderHideObject = 0x400,
};

// Limits applied when filters are read: a file may ask for more, the renderer never gets
// more than this.
constexpr float kQvxFilterMaxBlur = 255.0f;
constexpr uint32_t kQvxFilterMaxPasses = 15;

// One bitmap filter of a display object (drop shadow, blur, glow, bevel, colour matrix).
struct QvxFilterDesc
{
    uint8_t kindFlags = 0;
    int16_t angle = 0;     // tenths of a degree, -3599 to 3599
    int16_t distance = 0;  // twips
    uint32_t renderFlags = 0;
    float blurX = 5.0f;    // pixels
    float blurY = 5.0f;
    uint32_t passes = 1;
    float offsetX = 0.0f;  // pixels
    float offsetY = 0.0f;
    uint32_t color = 0;    // 0xAARRGGBB: shadow or glow colour (the bevel's shadow)
    uint32_t highlightColor = 0;
    float strength = 1.0f;
    VColorTransform colorTransform;
    // Rows R, G, B, A of four multipliers, then the four offsets as fractions.
    float colorMatrix[20] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0};

    uint8_t Kind() const { return kindFlags & 0x0F; }
    void Assign(const QvxFilterDesc& other) { *this = other; }
    void SetIdentityMatrix();
    // The drop-shadow or bevel offset in pixels from angle and distance.
    void ShadowOffset();

    // Default-constructs `count` elements in raw storage.
    static void ConstructArray(QvxFilterDesc* elements, size_t count);
};

using QvxFilterDescArray = VArray<QvxFilterDesc>;

// The integer part of x x 16 + 0.5; negative results and results above 255 give 255.
uint8_t Qvx_FloatToFixed4(float x);

// Reads one SWF FILTERLIST from `data` (`size` bytes): the count, then the filters;
// stores at most min(4, limit) descriptions into `dest` and answers how many. Every
// filter of the list is consumed; `consumed` receives the bytes read (past `size` when
// the data ran short). A filter that runs past the data, or an id the format does not
// know (its length is unknown), ends the list.
uint32_t Qvx_ReadFilterListBytes(const uint8_t* data, size_t size, QvxFilterDesc* dest, uint32_t limit,
                                 size_t* consumed);

// The same from the stream (PlaceObject3 and button records) and from a stored
// PlaceObject3 record of the exported format.
uint32_t Qvx_ReadSwfFilterList(QvxStream* stream, QvxFilterDesc* dest, uint32_t limit);
uint32_t Qvx_UnpackFilterList(QvxBitReader* reader, QvxFilterDesc* dest, uint32_t limit);
