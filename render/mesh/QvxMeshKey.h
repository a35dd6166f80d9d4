#pragma once

#include <cstdint>

class QvxScale9Mapping;

// Mesh keys: under which settings a mesh set was generated, so that the mesh cache finds
// a shape's set again. Kind 0 (plain shapes, 3 bytes): flags, scale class, tolerance
// class. Kind 1 (scale-9 shapes, 88 bytes): a 32-bit word holding the flags, the display
// scale, 0.0, then the mapping's 19 key values. Kind 2 (morph shapes, 6 bytes): a 16-bit
// word (bit 0 anti-aliasing, bits 1-15 the low 15 bits of scale class | tolerance class
// x 256), then the morph ratio. Multi-byte values are little-endian.
struct QvxMeshKey
{
    static constexpr uint32_t kMaxLength = 88;

    uint8_t kind = 0;
    uint8_t length = 0;
    uint8_t bytes[kMaxLength] = {};
};

// Key flags.
enum : uint8_t
{
    kQvxMeshKeyAntialias = 0x01,     // edge anti-aliasing is in force
    kQvxMeshKeyAlphaAdd = 0x02,      // the colour transform adds at least 1 to alpha
    kQvxMeshKeyQualityOption = 0x04, // capability bit 0x20 (tessellator options)
};

// The scale class of a display scale h (the larger column length of the display matrix
// times the pixel scale), from the 8-bit exponent E of a 32-bit float: without
// anti-aliasing floor(E(h) / 2) - 32, one class per factor of 4; with it E(f) - 64 for
// f = (0.841 h)^2, one class per factor of the square root of 2.
int32_t Qvx_MeshScaleClass(float displayScale, bool antialias);
// floor(E(t) / 2) - 32 for the renderer state's curve tolerance t.
int32_t Qvx_MeshToleranceClass(float tolerance);
uint8_t Qvx_MeshKeyFlags(bool antialias, float alphaAdd, uint32_t capabilities);

void Qvx_MakePlainMeshKey(QvxMeshKey* key, uint8_t flags, float displayScale, float tolerance);
void Qvx_MakeScale9MeshKey(QvxMeshKey* key, uint8_t flags, float displayScale, const QvxScale9Mapping& mapping);
void Qvx_MakeMorphMeshKey(QvxMeshKey* key, bool antialias, float displayScale, float tolerance, float ratio);
