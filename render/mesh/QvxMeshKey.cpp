/*
 * Builds the byte keys under which mesh sets are found again. Display scale and tolerance are
 * reduced to classes taken from the float exponent, so close settings share a plain or morph key,
 * while a scale-9 key holds the display scale exactly.
 */
#include "render/mesh/QvxMeshKey.h"

#include <cmath>
#include <cstring>

#include "render/QvxScale9Mapping.h"
#include "render/mesh/QvxMeshSet.h"

namespace
{
int32_t Exponent(float value)
{
    // Bits 23 to 30 hold the biased exponent, 127 for 1.0. The mask drops the sign, so -1.0 gives
    // 127 too.
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return int32_t(bits >> 23 & 0xFF);
}

void Put32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

void PutFloat(uint8_t* p, float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    Put32(p, bits);
}
}

int32_t Qvx_MeshScaleClass(float displayScale, bool antialias)
{
    if (antialias)
    {
        // For scale 1.0, f is about 0.707, whose exponent 126 gives class 62; from about 1.19 on,
        // f reaches 1.0 and the class is 63.
        float f = displayScale * 0.841f;
        f = f * f;
        return Exponent(f) - 64;
    }
    // Exponents 128 and 129 both give class 32, which covers scales from 2 up to just below 8.
    return Exponent(displayScale) / 2 - 32;
}

int32_t Qvx_MeshToleranceClass(float tolerance)
{
    return Exponent(tolerance) / 2 - 32;
}

uint8_t Qvx_MeshKeyFlags(bool antialias, float alphaAdd, uint32_t capabilities)
{
    uint8_t flags = 0;
    if (antialias)
        flags |= kQvxMeshKeyAntialias;
    if (std::fabs(alphaAdd) >= 1.0f)
        flags |= kQvxMeshKeyAlphaAdd;
    if (capabilities & 0x20)
        flags |= kQvxMeshKeyQualityOption;
    return flags;
}

void Qvx_MakePlainMeshKey(QvxMeshKey* key, uint8_t flags, float displayScale, float tolerance)
{
    key->kind = kQvxMeshKeyPlain;
    key->length = 3;
    key->bytes[0] = flags;
    key->bytes[1] = uint8_t(Qvx_MeshScaleClass(displayScale, flags & kQvxMeshKeyAntialias));
    key->bytes[2] = uint8_t(Qvx_MeshToleranceClass(tolerance));
}

void Qvx_MakeScale9MeshKey(QvxMeshKey* key, uint8_t flags, float displayScale, const QvxScale9Mapping& mapping)
{
    key->kind = kQvxMeshKeyScale9;
    key->length = 88;
    Put32(key->bytes, flags);
    PutFloat(key->bytes + 4, displayScale);
    PutFloat(key->bytes + 8, 0.0f);
    float values[19];
    mapping.KeyValues(values);
    for (int i = 0; i < 19; ++i)
        PutFloat(key->bytes + 12 + 4 * i, values[i]);
}

void Qvx_MakeMorphMeshKey(QvxMeshKey* key, bool antialias, float displayScale, float tolerance, float ratio)
{
    int32_t s = Qvx_MeshScaleClass(displayScale, antialias);
    int32_t t = Qvx_MeshToleranceClass(tolerance);
    // Scale class 62 and tolerance class 31 join to 0x1F3E; shifted, with the anti-aliasing bit
    // set, the word is 0x3E7D.
    uint32_t word = (antialias ? 1u : 0u) | (uint32_t(s | int32_t(uint32_t(t) << 8)) & 0x7FFFu) << 1;
    key->kind = kQvxMeshKeyMorph;
    key->length = 6;
    key->bytes[0] = uint8_t(word);
    key->bytes[1] = uint8_t(word >> 8);
    PutFloat(key->bytes + 2, ratio);
}
