/*
 * Checks the vertex formats, the array that stores vertices in them and the cached-data handle
 * that goes along when vertices reach a renderer. A kind number selects a format, whose size and
 * ops drive both the array and the writers it gives out, so most tests write through a writer and
 * read back through the ops or as raw bytes. Later tests cover growth, appending and heap
 * ownership, then use a recording renderer to see what is handed over and how a handle is let go.
 */
#include "render/mesh/QvxVertexFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "render/VCachedDataHandle.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/recording/RecordingRenderer.h"

namespace
{
class QvxVertexFormatTest : public KernelTest
{
};

std::vector<uint8_t> Bytes(const QvxVertexArray& a)
{
    // The size_t cast widens the product before it is formed. Kind 0 has size 0, so the result is
    // empty whatever the count.
    return std::vector<uint8_t>(a.Data(), a.Data() + size_t(a.Count()) * a.Format().size);
}

TEST_F(QvxVertexFormatTest, EveryLayoutIsByteExact)
{
    struct Row
    {
        uint32_t kind;
        uint32_t size;
        // Expected memory, low byte first. In the 16-bit kinds -2 is 0xFFFE, stored FE FF, and
        // 4660.5 loses its fraction to become 4660 = 0x1234, stored 34 12. Kind 2 holds floats: -2
        // is 0xC0000000 and 4660.5 is 0x4591A400.
        std::vector<uint8_t> bytes;
    };
    // x = -2, y = 4660.5, colour 0x44332211, then factor 0x88776655.
    const Row rows[] = {
        {0, 0, {}},
        {1, 4, {0xFE, 0xFF, 0x34, 0x12}},
        {2, 8, {0x00, 0x00, 0x00, 0xC0, 0x00, 0xA4, 0x91, 0x45}},
        {3, 8, {0xFE, 0xFF, 0x34, 0x12, 0x11, 0x22, 0x33, 0x44}},
        {4, 12, {0xFE, 0xFF, 0x34, 0x12, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.kind);
        const QvxVertexFormat& format = QvxVertexFormat::Select(row.kind);
        EXPECT_EQ(format.kind, row.kind);
        EXPECT_EQ(format.size, row.size);
        QvxVertexArray a;
        a.Init(nullptr, row.kind, 0);
        QvxVertexWriter w = a.AddVertex();
        w.SetVertex(-2.0f, 4660.5f, 0x44332211u);
        w.SetFactor(0x88776655u);
        EXPECT_EQ(Bytes(a), row.bytes);
        // Kind 0 stores no coordinates, so the values written above can't be read back.
        if (row.kind == 0)
            continue;
        float x, y;
        format.ops->GetXY(a.Vertex(0), &x, &y);
        EXPECT_EQ(x, -2.0f);
        EXPECT_EQ(y, row.kind == 2 ? 4660.5f : 4660.0f);
        // A kind without a colour or factor field reads it as 0 instead of touching the bytes of
        // the next vertex.
        EXPECT_EQ(format.ops->GetColor(a.Vertex(0)), row.kind >= 3 ? 0x44332211u : 0u);
        EXPECT_EQ(format.ops->GetFactor(a.Vertex(0)), row.kind == 4 ? 0x88776655u : 0u);
    }
}

TEST_F(QvxVertexFormatTest, SetVertexClearsTheFactor)
{
    QvxVertexArray a;
    a.Init(nullptr, kQvxVertexXY16ColorFactor, 1);
    QvxVertexWriter w = a.Writer(0);
    // The factor goes in first on purpose: SetVertex resets it to 0, so callers must set the
    // factor after the vertex, not before.
    w.SetFactor(0xFFFFFFFFu);
    w.SetVertex(1.0f, 2.0f, 0x01020304u);
    EXPECT_EQ(a.Format().ops->GetFactor(a.Vertex(0)), 0u);
}

TEST_F(QvxVertexFormatTest, CoordinatesTruncateTowardZeroAndNeverWrap)
{
    struct Row
    {
        float in;
        float as16;
    };
    const Row rows[] = {
        {1.75f, 1.0f},     {-1.75f, -1.0f},    {32767.9f, 32767.0f}, {-32768.5f, -32768.0f},
        {40000.0f, 32767}, {-70000.0f, -32768}, {1e30f, 32767},       {-std::numeric_limits<float>::infinity(), -32768},
        {std::nanf(""), 0},
    };
    const QvxVertexFormat& f16 = QvxVertexFormat::Select(kQvxVertexXY16);
    const QvxVertexFormat& ffl = QvxVertexFormat::Select(kQvxVertexXYFloat);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.in);
        // Eight bytes hold either format under test: two 16-bit values or two floats.
        uint8_t v[8];
        float x, y;
        f16.ops->SetXY(v, row.in, -row.in);
        f16.ops->GetXY(v, &x, &y);
        EXPECT_EQ(x, row.as16);
        // The mirrored check is limited because the 16-bit range is lopsided: for -32768.5, y is
        // +32768.5 and clamps to 32767, while -as16 would be 32768.
        if (std::isfinite(row.in) && std::fabs(row.in) < 32767.0f)
            EXPECT_EQ(y, -row.as16);
        ffl.ops->SetXY(v, row.in, 0.0f);
        ffl.ops->GetXY(v, &x, &y);
        // NaN never equals itself, so only the other inputs can be compared after the float round
        // trip.
        if (!std::isnan(row.in))
            EXPECT_EQ(x, row.in);
    }
}

TEST_F(QvxVertexFormatTest, UnknownKindSelectsTheEmptyFormat)
{
    const QvxVertexFormat& f = QvxVertexFormat::Select(7);
    EXPECT_EQ(&f, &QvxVertexFormat::Select(0));
    EXPECT_EQ(f.size, 0u);
    // Twelve bytes is the largest layout, so a write by any other format's ops would show up in
    // the zero check below.
    uint8_t v[12] = {};
    f.ops->SetVertex(v, 5.0f, 6.0f, 0xFFFFFFFFu);
    f.ops->SetFactor(v, 0xFFFFFFFFu);
    // Starting from 1 proves that GetXY really writes zeros rather than leaving its outputs alone.
    float x = 1, y = 1;
    f.ops->GetXY(v, &x, &y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(f.ops->GetColor(v), 0u);
    EXPECT_EQ(f.ops->GetFactor(v), 0u);
    for (uint8_t b : v)
        EXPECT_EQ(b, 0u);

    QvxVertexArray a;
    a.Init(nullptr, 7, 10);
    EXPECT_EQ(a.Kind(), 0u);
    EXPECT_EQ(a.Count(), 0u);
    // The writer has a null vertex but stays usable, since the empty format's ops ignore the
    // pointer.
    QvxVertexWriter w = a.AddVertex();
    EXPECT_EQ(w.vertex, nullptr);
    w.SetVertex(1, 2, 3);  // writes nothing
}

TEST_F(QvxVertexFormatTest, SetFormatKeepsTheStorageBytesOnlyWhileEmpty)
{
    QvxVertexArray a;
    a.Init(nullptr, kQvxVertexXY16, 0);
    // Reserve raises the capacity but not the count, so the array is still empty and may change
    // format.
    ASSERT_TRUE(a.Reserve(12, true));
    EXPECT_EQ(a.Capacity(), 12u);
    EXPECT_TRUE(a.SetFormat(kQvxVertexXY16ColorFactor));
    EXPECT_EQ(a.Capacity(), 4u);  // 4 x 12 / 12
    EXPECT_EQ(a.Kind(), 4u);

    ASSERT_TRUE(a.Resize(1));
    // With a vertex stored, a format change is refused, as the existing bytes would be read with
    // the wrong layout.
    EXPECT_FALSE(a.SetFormat(kQvxVertexXY16));
    EXPECT_EQ(a.Kind(), 4u);
}

TEST_F(QvxVertexFormatTest, ResizeReplacesStorageWithExactlyTheCountAndKeepsContent)
{
    QvxVertexArray a;
    a.Init(nullptr, kQvxVertexXY16, 2);
    a.Writer(0).SetXY(7, 8);
    a.Writer(1).SetXY(9, 10);
    ASSERT_TRUE(a.Resize(5));
    EXPECT_EQ(a.Capacity(), 5u);
    // The two old vertices fill the first 8 bytes; the three added ones are 12 zero bytes.
    EXPECT_EQ((Bytes(a)), (std::vector<uint8_t>{7, 0, 8, 0, 9, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Shrinking lowers the count only; Clear is what gives up the storage.
    ASSERT_TRUE(a.Resize(1));
    EXPECT_EQ(a.Capacity(), 5u);
    a.Clear();
    EXPECT_EQ(a.Count(), 0u);
    EXPECT_EQ(a.Capacity(), 0u);
    EXPECT_EQ(a.Data(), nullptr);
}

TEST_F(QvxVertexFormatTest, AddVertexGrowsBySixteen)
{
    QvxVertexArray a;
    a.Init(nullptr, kQvxVertexXY16Color, 0);
    // The 17th vertex no longer fits in 16, so capacity goes 0, 16, 32.
    for (int i = 0; i < 17; ++i)
        a.AddVertex().SetVertex(float(i), float(-i), uint32_t(i));
    EXPECT_EQ(a.Count(), 17u);
    EXPECT_EQ(a.Capacity(), 32u);
    float x, y;
    a.Format().ops->GetXY(a.Vertex(16), &x, &y);
    EXPECT_EQ(x, 16.0f);
    EXPECT_EQ(y, -16.0f);
    // Vertex 3 was written before the second growth, so its colour shows that old content is
    // carried over.
    EXPECT_EQ(a.Format().ops->GetColor(a.Vertex(3)), 3u);
}

TEST_F(QvxVertexFormatTest, AppendNeedsTheSameNonEmptyKind)
{
    QvxVertexArray colour, factor, colour2;
    colour.Init(nullptr, kQvxVertexXY16Color, 2);
    factor.Init(nullptr, kQvxVertexXY16ColorFactor, 3);
    colour2.Init(nullptr, kQvxVertexXY16Color, 1);
    colour2.Writer(0).SetVertex(3, 4, 0xAABBCCDDu);
    EXPECT_FALSE(colour.Append(factor));
    EXPECT_EQ(colour.Count(), 2u);
    EXPECT_TRUE(colour.Append(colour2));
    EXPECT_EQ(colour.Count(), 3u);
    EXPECT_EQ(colour.Format().ops->GetColor(colour.Vertex(2)), 0xAABBCCDDu);

    QvxVertexArray none1, none2;
    none1.Init(nullptr, 0, 0);
    none2.Init(nullptr, 0, 0);
    // Equal kinds are not enough: kind 0 has no vertex data to append.
    EXPECT_FALSE(none1.Append(none2));
}

TEST_F(QvxVertexFormatTest, StorageLivesInTheGivenHeap)
{
    VHeapDesc desc;
    VMemoryHeap* heap = VMemory::GlobalHeap->CreateChildHeap("vertices", desc);
    ASSERT_NE(heap, nullptr);
    {
        // The inner scope destroys the array first, so that its memory is back in the heap before
        // the used space is checked and the heap released.
        QvxVertexArray a;
        a.Init(heap, kQvxVertexXY16ColorFactor, 100);
        EXPECT_EQ(VMemory::GlobalHeap->FindOwnerHeap(a.Data()), heap);
        // 100 vertices of 12 bytes need 1200; the heap may count more than the payload.
        EXPECT_GE(heap->GetUsedSpace(), 1200u);
    }
    EXPECT_EQ(heap->GetUsedSpace(), 0u);
    heap->Release();
}

TEST_F(QvxVertexFormatTest, SetOnRendererHandsOverDataCountKindAndHandle)
{
    RecordingRenderer* renderer = RecordingRenderer::Create();
    QvxVertexArray a;
    a.Init(nullptr, kQvxVertexXY16Color, 3);
    VCachedDataHandle handle;
    a.SetOnRenderer(renderer, &handle);
    EXPECT_EQ(renderer->Calls(), std::vector<std::string>{"SetVertexData data count 3 kind 3 cached true"});
    // Three vertices of 8 bytes each.
    EXPECT_EQ(renderer->LastVertexBytes().size(), 24u);
    renderer->Release();
}

TEST_F(QvxVertexFormatTest, OwnedHandleDetachesThroughItsRenderer)
{
    RecordingRenderer* renderer = RecordingRenderer::Create();
    renderer->OwnCachedData(true);
    {
        QvxVertexArray a;
        a.Init(nullptr, kQvxVertexXY16, 1);
        VCachedDataHandle handle;
        a.SetOnRenderer(renderer, &handle);
        EXPECT_EQ(handle.Owner(), renderer);
        EXPECT_EQ(renderer->OwnedHandleCount(), 1u);
        // Releasing goes through the owning renderer, which records both calls checked below and
        // leaves the handle without an owner.
        handle.Release(kQvxCachedVertexData);
        EXPECT_EQ(handle.Owner(), nullptr);
    }
    EXPECT_EQ(renderer->OwnedHandleCount(), 0u);
    EXPECT_TRUE(renderer->HasCall("ReleaseCachedData handle kind 1"));
    EXPECT_TRUE(renderer->HasCall("DetachCachedData"));
    renderer->Release();
}

TEST_F(QvxVertexFormatTest, UnownedHandleUnlinksFromItsNeighbours)
{
    VCachedDataHandle a, b, c;
    // Links a, b and c by hand with no owner, so Detach has only the neighbours' pointers to mend.
    a.m_next = &b;
    b.m_previous = &a;
    b.m_next = &c;
    c.m_previous = &b;
    b.Detach();
    EXPECT_EQ(a.m_next, &c);
    EXPECT_EQ(c.m_previous, &a);
    EXPECT_EQ(b.m_next, nullptr);
    EXPECT_EQ(b.m_previous, nullptr);
    // Unlinks the remaining pair so that neither handle still points at the other when they go out
    // of scope.
    a.m_next = nullptr;
    c.m_previous = nullptr;
}
}
