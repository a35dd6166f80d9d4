/*
 * Checks the lookup tables of a movie: frame labels, exported names and resource handles by id.
 * Each test fills the tables through the fixture's Tables(), looks entries up again and, for
 * handles that point at a resource, reads the reference count to see who still owns it. A resource
 * made by a test starts with the test's own reference, so a count of 1 means that the tables have
 * let go of it.
 */
#include "loader/movie/QvxMovieResourceTables.h"

#include <gtest/gtest.h>

#include "loader/resource/QvxResource.h"
#include "tests/support/KernelFixture.h"

namespace
{
// The least a resource needs to be put in a handle; the tests look only at its address and
// reference count.
class PlainResource : public QvxResource
{
public:
    uint16_t TypeCode() const override { return kQvxResourceShape; }
};

// The tables keep their storage in the heap that owns them, so they live in a block.
struct TablesHolder : VHeapObject
{
    QvxMovieResourceTables tables;
};

class QvxMovieResourceTablesTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        m_holder = new TablesHolder;
        ASSERT_NE(m_holder, nullptr);
    }
    void TearDown() override
    {
        // The holder's block and the storage of its tables come from the kernel's heap, so they
        // must be freed before the kernel stops.
        delete m_holder;
        KernelTest::TearDown();
    }
    QvxMovieResourceTables& Tables() { return m_holder->tables; }

    TablesHolder* m_holder = nullptr;
};
}

TEST_F(QvxMovieResourceTablesTest, FrameTextsResolveAsNumbersOrLabels)
{
    // The label "3" is put on frame 7 on purpose: as a number the same text means frame 2, so the
    // result shows which reading was used.
    ASSERT_TRUE(Tables().LabelFrame("3", 7));
    ASSERT_TRUE(Tables().LabelFrame("3a", 5));
    ASSERT_TRUE(Tables().LabelFrame("Intro", 0));
    struct Case
    {
        const char* text;
        // When true, a text that is a whole number is tried as a one-based frame number before the
        // labels: "3" gives index 2, "65536" gives 65535 and "0" gives nothing. A leading blank,
        // tab or plus is accepted, but anything after the digits makes the text a label, as with
        // "3a".
        bool numbers;
        bool found;
        uint32_t frame;
    } cases[] = {
        {"3", true, true, 2},     {"+3", true, true, 2},     {" 3", true, true, 2},    {"\t3", true, true, 2},
        {"3 ", true, false, 0},   {"3a", true, true, 5},     {"-", true, false, 0},    {"1 2", true, false, 0},
        {"3", false, true, 7},    {"intro", true, true, 0},  {"INTRO", false, true, 0}, {"", true, false, 0},
        {nullptr, true, false, 0}, {"outro", true, false, 0}, {"1", true, true, 0},   {"0", true, false, 0},
        {"-2", true, false, 0},   {"3+", true, false, 0},    {"3.5", true, false, 0},  {"65536", true, true, 65535},
    };
    for (const Case& c : cases)
    {
        uint32_t frame = 12345;
        bool found = Tables().FrameByLabel(c.text, &frame, c.numbers);
        EXPECT_EQ(found, c.found) << (c.text ? c.text : "(null)") << " numbers " << c.numbers;
        // The frame is compared only after a successful lookup; what it holds after a failed one
        // is left open.
        if (found && c.found)
            EXPECT_EQ(frame, c.frame) << c.text;
    }
}

TEST_F(QvxMovieResourceTablesTest, LabelDefinedTwiceMovesToTheLaterFrameWhateverItsCase)
{
    ASSERT_TRUE(Tables().LabelFrame("Intro", 1));
    ASSERT_TRUE(Tables().LabelFrame("INTRO", 4));
    uint32_t frame = 0;
    ASSERT_TRUE(Tables().FrameByLabel("intro", &frame, false));
    EXPECT_EQ(frame, 4u);
    // The second definition moves the existing entry rather than adding one, so the two spellings
    // share a single label.
    EXPECT_EQ(Tables().Labels().Size(), 1u);
}

TEST_F(QvxMovieResourceTablesTest, ExportsMatchWithoutCaseAndLeadBackToTheirName)
{
    auto first = new PlainResource;
    auto second = new PlainResource;
    ASSERT_TRUE(Tables().AddExport("Intro", QvxResourceHandle(first)));
    ASSERT_TRUE(Tables().AddExport("Button", QvxResourceHandle::FromBindIndex(3)));
    // One reference is the test's own and one belongs to the table; the temporary handle is
    // already gone.
    EXPECT_EQ(first->GetRefCount(), 2);

    const QvxResourceHandle* found = Tables().FindExport("INTRO");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetResource(), first);
    // The reverse lookup takes a plain integer: the resource's address for a direct handle, the
    // bind index for the other kind, as with 3 below.
    const VString* name = Tables().ExportNameOf(reinterpret_cast<uintptr_t>(first));
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name->ToCStr(), "Intro");
    name = Tables().ExportNameOf(3);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name->ToCStr(), "Button");

    // Exporting the name again replaces the handle and releases the old resource.
    ASSERT_TRUE(Tables().AddExport("intro", QvxResourceHandle(second)));
    EXPECT_EQ(first->GetRefCount(), 1);
    EXPECT_EQ(Tables().FindExport("Intro")->GetResource(), second);
    // Still two entries, since "intro" took the place of "Intro" beside "Button".
    EXPECT_EQ(Tables().ExportCount(), 2u);
    EXPECT_EQ(Tables().FindExport("Outro"), nullptr);
    EXPECT_EQ(Tables().FindExport(nullptr), nullptr);

    Tables().Clear();
    // Clear drops the table's reference, so the releases below give up the last ones.
    EXPECT_EQ(second->GetRefCount(), 1);
    first->Release();
    second->Release();
}

TEST_F(QvxMovieResourceTablesTest, IdTableReplacesAndCountsDirectHandles)
{
    auto a = new PlainResource;
    auto b = new PlainResource;
    ASSERT_TRUE(Tables().AddHandle(5, QvxResourceHandle(a)));
    // 0x50000 is 5 shifted up by 16 bits, so a table that looked only at the low bits of an id, or
    // folded the halves together, could confuse it with id 5.
    ASSERT_TRUE(Tables().AddHandle(0x50000, QvxResourceHandle::FromBindIndex(0)));
    ASSERT_TRUE(Tables().AddHandle(5, QvxResourceHandle(b)));
    EXPECT_EQ(a->GetRefCount(), 1);
    QvxResourceHandle handle;
    ASSERT_TRUE(Tables().HandleById(&handle, 5));
    EXPECT_EQ(handle.GetResource(), b);
    // Three owners: the test, the table and the local handle that HandleById filled. Filling that
    // handle again with a bind index drops its reference, which brings the count back to 2.
    EXPECT_EQ(b->GetRefCount(), 3);
    ASSERT_TRUE(Tables().HandleById(&handle, 0x50000));
    EXPECT_EQ(handle.GetKind(), uint32_t(QvxResourceHandle::kBindIndex));
    EXPECT_EQ(b->GetRefCount(), 2);
    EXPECT_FALSE(Tables().HandleById(&handle, 6));
    // Ids that differ only in high bits stay apart.
    for (uint32_t id = 0; id < 64; ++id)
        ASSERT_TRUE(Tables().AddHandle(id << 8, QvxResourceHandle::FromBindIndex(id)));
    for (uint32_t id = 1; id < 64; ++id)
    {
        ASSERT_TRUE(Tables().HandleById(&handle, id << 8));
        EXPECT_EQ(handle.GetBindIndex(), id);
    }
    // Clearing first leaves the test with the only reference to each resource, so the two releases
    // end their lives while the kernel is still running.
    Tables().Clear();
    a->Release();
    b->Release();
}
