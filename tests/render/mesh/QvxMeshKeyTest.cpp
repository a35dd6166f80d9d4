/*
 * Checks the byte keys by which tessellated meshes are told apart: which display scales fall into
 * one class, and how flags, classes, ratios and mappings are laid out in the plain, morph and
 * scale-nine keys. Inputs that may share a mesh have to give identical bytes, and inputs that need
 * different meshes have to differ. The tests build keys with the Make functions and then either
 * compare them as raw memory or decode single fields from them.
 */
#include "render/mesh/QvxMeshKey.h"

#include <gtest/gtest.h>

#include <cstring>

#include "render/QvxScale9Mapping.h"
#include "tests/support/KernelFixture.h"

namespace
{
class QvxMeshKeyTest : public KernelTest
{
};

// Puts the value together from its lowest byte up, whatever the byte order of the machine. The
// casts come before the shifts because a byte of 0x80 or more shifted by 24 would not fit a signed
// int. Copying the bits allows offsets that are not multiples of four, such as 2 in the morph key.
float FloatAt(const QvxMeshKey& key, uint32_t offset)
{
    uint32_t bits = uint32_t(key.bytes[offset]) | uint32_t(key.bytes[offset + 1]) << 8 |
                    uint32_t(key.bytes[offset + 2]) << 16 | uint32_t(key.bytes[offset + 3]) << 24;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Without anti-aliasing one class covers a factor of 4, with it a factor of the square
// root of 2, with boundaries at 2^(k/2) / 0.841.
TEST_F(QvxMeshKeyTest, ScaleClassesGroupDisplayScalesByFactorsOfFourOrRootTwo)
{
    struct Row
    {
        float scale;
        bool antialias;
        int32_t scaleClass;
    };
    // Pairs on both sides of a boundary pin it down. Without anti-aliasing they lie at 0.5, 2 and
    // 8, the boundary itself belonging to the upper class. With it, 1 / 0.841 = 1.189 separates
    // 1.18 from 1.19, and 1.414 / 0.841 = 1.682 separates 1.68 from 1.69.
    const Row rows[] = {
        {1.0f, false, 31},   {1.5f, false, 31},    {1.99f, false, 31}, {2.0f, false, 32},
        {4.0f, false, 32},   {7.9f, false, 32},    {8.0f, false, 33},  {0.5f, false, 31},
        {0.49f, false, 30},  {0.25f, false, 30},   {0.2f, false, 30},  {0.12f, false, 29},  {1.0f, true, 62},
        {1.18f, true, 62},   {1.19f, true, 63},    {1.68f, true, 63},  {1.69f, true, 64},
        {0.84f, true, 61},   {0.85f, true, 62},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Qvx_MeshScaleClass(row.scale, row.antialias), row.scaleClass)
            << row.scale << (row.antialias ? " aa" : "");
    // Tolerances give the same class numbers as scales without anti-aliasing: 0.5 and 1 share 31,
    // and 4 gives 32.
    EXPECT_EQ(Qvx_MeshToleranceClass(1.0f), 31);
    EXPECT_EQ(Qvx_MeshToleranceClass(0.5f), 31);
    EXPECT_EQ(Qvx_MeshToleranceClass(0.25f), 30);
    EXPECT_EQ(Qvx_MeshToleranceClass(4.0f), 32);
}

TEST_F(QvxMeshKeyTest, PlainKeysOfScalesInOneClassAreEqual)
{
    QvxMeshKey a, b, c;
    Qvx_MakePlainMeshKey(&a, 0, 1.0f, 1.0f);
    Qvx_MakePlainMeshKey(&b, 0, 1.5f, 1.0f);
    Qvx_MakePlainMeshKey(&c, 0, 4.0f, 1.0f);
    EXPECT_EQ(a.kind, 0);
    EXPECT_EQ(a.length, 3);
    // Just the three bytes in use are compared: flags, scale class and tolerance class. Scales 1
    // and 1.5 both give 31, while 4 gives 32.
    EXPECT_EQ(std::memcmp(a.bytes, b.bytes, 3), 0);
    EXPECT_NE(std::memcmp(a.bytes, c.bytes, 3), 0);
    EXPECT_EQ(a.bytes[0], 0);
    EXPECT_EQ(a.bytes[1], 31);
    EXPECT_EQ(a.bytes[2], 31);
    // Anti-aliasing chooses the finer classes; very small scales wrap to 8 bits.
    QvxMeshKey aa;
    Qvx_MakePlainMeshKey(&aa, kQvxMeshKeyAntialias, 1.0f, 1.0f);
    EXPECT_EQ(aa.bytes[0], kQvxMeshKeyAntialias);
    EXPECT_EQ(aa.bytes[1], 62);
    QvxMeshKey tiny;
    Qvx_MakePlainMeshKey(&tiny, 0, 1e-30f, 1.0f);
    // The class is cut to its low 8 bits, so the expected byte goes through the same conversion
    // and does not assume that the class fits.
    EXPECT_EQ(tiny.bytes[1], uint8_t(Qvx_MeshScaleClass(1e-30f, false)));
}

TEST_F(QvxMeshKeyTest, FlagsCarryAntialiasingAlphaAddAndTheQualityCapability)
{
    EXPECT_EQ(Qvx_MeshKeyFlags(false, 0.0f, 0), 0);
    EXPECT_EQ(Qvx_MeshKeyFlags(true, 0.0f, 0), 1);
    // Alpha add counts from a magnitude of 1 upward, with either sign: 0.99 leaves the flag clear
    // and -3 sets it.
    EXPECT_EQ(Qvx_MeshKeyFlags(false, 0.99f, 0), 0);
    EXPECT_EQ(Qvx_MeshKeyFlags(false, 1.0f, 0), 2);
    EXPECT_EQ(Qvx_MeshKeyFlags(false, -3.0f, 0), 2);
    EXPECT_EQ(Qvx_MeshKeyFlags(false, 0.0f, 0x20), 4);
    // All three flags together give 1 + 2 + 4 = 7. Of the capability bits in 0x30, 0x20 is the one
    // that matters.
    EXPECT_EQ(Qvx_MeshKeyFlags(true, 255.0f, 0x30), 7);
}

TEST_F(QvxMeshKeyTest, MorphKeyPacksClassesIntoFifteenBitsThenTheRatio)
{
    QvxMeshKey key;
    Qvx_MakeMorphMeshKey(&key, true, 1.0f, 1.0f, 0.25f);
    EXPECT_EQ(key.kind, 2);
    EXPECT_EQ(key.length, 6);
    // S = 62, T = 31: (62 | 31 x 256) & 0x7FFF = 0x1F3E, shifted up by one, plus the flag.
    uint16_t word = uint16_t(key.bytes[0] | key.bytes[1] << 8);
    EXPECT_EQ(word, uint16_t((0x1F3E << 1) | 1));
    EXPECT_EQ(FloatAt(key, 2), 0.25f);
    QvxMeshKey other;
    // The ratio is kept as a full float and not grouped into classes, so different stages of a
    // morph do not share a mesh.
    Qvx_MakeMorphMeshKey(&other, true, 1.0f, 1.0f, 0.5f);
    EXPECT_NE(std::memcmp(key.bytes, other.bytes, 6), 0);
}

TEST_F(QvxMeshKeyTest, ScaleNineKeyHoldsTheMappingButNotTheTranslation)
{
    VMatrix2D outer;
    outer.sx = 2.0f;
    outer.tx = 500.0f;
    VMatrix2D inner;
    inner.tx = 7.0f;
    QvxScale9Mapping* mapping =
        new QvxScale9Mapping(VRectF{10, 20, 30, 40}, outer, inner, 1.5f, VRectF{0, 0, 100, 100});
    mapping->Setup();
    QvxMeshKey key;
    Qvx_MakeScale9MeshKey(&key, 0x05, 2.0f, *mapping);
    EXPECT_EQ(key.kind, 1);
    // Four bytes for the flags and their padding, then 21 floats: 4 + 21 x 4 = 88.
    EXPECT_EQ(key.length, 88);
    EXPECT_EQ(key.bytes[0], 5);
    // The padding must be zero, because keys are compared as raw memory and stray bytes would make
    // equal mappings differ.
    EXPECT_EQ(key.bytes[1] | key.bytes[2] | key.bytes[3], 0);
    // The outer matrix puts in its linear part alone, so its translation of 500 appears nowhere.
    // The inner one is stored whole, including its translation of 7.
    const float expected[21] = {2.0f, 0.0f,                          // display scale, 0
                                10, 20, 30, 40,                      // grid
                                2, 0, 0, 1,                          // outer, linear part
                                1, 0, 7, 0, 1, 0,                    // inner
                                1.5f, 0, 0, 100, 100};               // scale value, bounds
    for (int i = 0; i < 21; ++i)
        EXPECT_EQ(FloatAt(key, 4 + 4 * i), expected[i]) << i;

    // Moving the grid character keeps the key; scaling it changes the key.
    outer.tx = -900.0f;
    QvxScale9Mapping* moved = new QvxScale9Mapping(VRectF{10, 20, 30, 40}, outer, inner, 1.5f, VRectF{0, 0, 100, 100});
    moved->Setup();
    QvxMeshKey movedKey;
    Qvx_MakeScale9MeshKey(&movedKey, 0x05, 2.0f, *moved);
    EXPECT_EQ(std::memcmp(key.bytes, movedKey.bytes, 88), 0);
    outer.sx = 2.5f;
    QvxScale9Mapping* scaled =
        new QvxScale9Mapping(VRectF{10, 20, 30, 40}, outer, inner, 1.5f, VRectF{0, 0, 100, 100});
    scaled->Setup();
    QvxMeshKey scaledKey;
    Qvx_MakeScale9MeshKey(&scaledKey, 0x05, 2.0f, *scaled);
    EXPECT_NE(std::memcmp(key.bytes, scaledKey.bytes, 88), 0);
    // The mappings are given up through Release, not deleted directly.
    mapping->Release();
    moved->Release();
    scaled->Release();
}
}
