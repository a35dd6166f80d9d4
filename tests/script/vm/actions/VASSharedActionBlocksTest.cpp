#include "script/vm/actions/VASSharedActionBlocks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loader/stream/QvxStream.h"
#include "script/vm/actions/VASActionBlock.h"
#include "script/vm/actions/VASActionData.h"
#include "script/vm/actions/VASDecodedActions.h"
#include "tests/script/vm/ScriptLevelFixture.h"
#include "tests/support/swf/ActionAssembler.h"

// Blocks of identical bytes share the decoded lists of the first of them; what a run
// changes (the constant pool) and what the profiler knows a block by (its data) stay
// each block's own, and the blocks and the table may go in any order.
namespace
{
using A = ActionAssembler;
using I = ActionAssembler::Item;
using Bytes = std::vector<uint8_t>;

class VASSharedActionBlocksTest : public ScriptLevelTest
{
protected:
    void SetUp() override
    {
        ScriptLevelTest::SetUp();
        table = new (heap) VASSharedActionBlocks();
        ASSERT_NE(table, nullptr);
    }
    void TearDown() override
    {
        delete table;
        ctx.GetStack().Pop(ctx.GetStack().GetTopIndex());
        ScriptLevelTest::TearDown();
    }
    // A block of a fresh copy of the bytes (each placement tag holds its own), made
    // through the table.
    VASActionBlock* Make(const Bytes& bytes)
    {
        VASActionData* data = VASActionData::Create();
        QvxStream stream(bytes.data(), bytes.size(), nullptr, nullptr);
        EXPECT_TRUE(data->ReadFromStream(&stream, uint32_t(bytes.size())));
        VASActionBlock* block = table->MakeBlock(&Runtime(), data);
        data->Release();
        return block;
    }
    // Runs the whole block `runs` times and answers the trace lines and errors.
    std::vector<std::string> Run(VASActionBlock* block, int runs)
    {
        log->entries.clear();
        for (int i = 0; i < runs; ++i)
            block->Run(ctx);
        std::vector<std::string> out;
        for (const CapturingLog::Entry& e : log->entries)
            if (e.type == kQvxLogTrace || e.type == kQvxLogScriptError)
                out.push_back((e.type == kQvxLogTrace ? "" : "error: ") + e.text);
        log->entries.clear();
        return out;
    }
    static bool Decoded(VASActionBlock* block)
    {
        VASDecodedActions* range = block->GetDecodedRange(0, block->GetLength());
        return range && range->IsDecoded();
    }

    VASSharedActionBlocks* table = nullptr;
};

Bytes TraceCode(const char* text)
{
    A a;
    a.Push({I::String(text)});
    a.Trace();
    a.End();
    return a.Bytes();
}

TEST_F(VASSharedActionBlocksTest, OnlyBlocksOfTheSameBytesShareTheirLists)
{
    const Bytes hello = TraceCode("hello");
    Bytes longer = hello;
    longer.push_back(0);
    Bytes changed = hello;
    changed[4] = 'j';  // same length, one byte apart
    const struct Case
    {
        const char* name;
        Bytes second;
        bool shares;
    } cases[] = {
        {"identical bytes", hello, true},
        {"one byte more", longer, false},
        {"one byte changed", changed, false},
        {"no bytes", {}, false},
    };
    for (const Case& c : cases)
    {
        VASActionBlock* first = Make(hello);
        VASActionBlock* second = Make(c.second);
        ASSERT_TRUE(first && second) << c.name;
        EXPECT_EQ(first->GetRangeOwner(), first) << c.name;
        EXPECT_EQ(second->GetRangeOwner() == first, c.shares) << c.name;
        // A sharer reads the owner's copy of the bytes but keeps its own data.
        EXPECT_EQ(second->GetBytes() == first->GetBytes(), c.shares) << c.name;
        EXPECT_NE(second->GetData(), first->GetData()) << c.name;
        // Decoding through either block decodes the one list both run.
        Run(second, 2);
        EXPECT_EQ(Decoded(first), c.shares) << c.name;
        second->Release();
        first->Release();
        EXPECT_EQ(table->Size(), 0u) << c.name;
    }
}

TEST_F(VASSharedActionBlocksTest, SharerOutlivesTheOwnerAndTheEntryGoesWithTheLastOfThem)
{
    const Bytes code = TraceCode("still here");
    VASActionBlock* owner = Make(code);
    VASActionBlock* sharer = Make(code);
    ASSERT_EQ(sharer->GetRangeOwner(), owner);
    EXPECT_EQ(Run(owner, 2), (std::vector<std::string>{"still here\n", "still here\n"}));
    ASSERT_TRUE(Decoded(sharer));
    // The owner's holder lets go: the sharer keeps it, its list and its bytes alive.
    owner->Release();
    EXPECT_EQ(table->Size(), 1u);
    EXPECT_EQ(Run(sharer, 2), (std::vector<std::string>{"still here\n", "still here\n"}));
    sharer->Release();
    EXPECT_EQ(table->Size(), 0u);
    // Bytes made again after the last holder went start a new list of their own.
    VASActionBlock* again = Make(code);
    EXPECT_EQ(again->GetRangeOwner(), again);
    EXPECT_FALSE(Decoded(again));
    EXPECT_EQ(Run(again, 1), (std::vector<std::string>{"still here\n"}));
    again->Release();
}

TEST_F(VASSharedActionBlocksTest, EachBlockFillsItsOwnConstantPoolAndReportsItsOwnErrors)
{
    // A pool, a trace of its first entry, then a second pool, which each block refuses
    // once its first ran: every block, sharer or not, logs that refusal on its first run.
    A a;
    a.ConstantPool({"pooled"});
    a.Push({I::Pool(0)});
    a.Trace();
    const size_t second = a.Size();
    a.ConstantPool({"other"});
    const size_t secondEnd = a.Size();
    a.End();
    const std::string refused = "error: Error: ProcessDeclDict(" + std::to_string(second) + ", " +
                                std::to_string(secondEnd) + ") - DeclDict was already processed at 0\n";
    VASActionBlock* owner = Make(a.Bytes());
    VASActionBlock* sharer = Make(a.Bytes());
    ASSERT_EQ(sharer->GetRangeOwner(), owner);
    const std::vector<std::string> expected = {"pooled\n", refused, "pooled\n", refused};
    EXPECT_EQ(Run(owner, 2), expected);
    EXPECT_EQ(sharer->GetPoolOffset(), -1);
    EXPECT_EQ(Run(sharer, 2), expected);
    EXPECT_EQ(sharer->GetPoolOffset(), 0);
    sharer->Release();
    owner->Release();
}

TEST_F(VASSharedActionBlocksTest, TableGoingFirstLeavesItsBlocksRunning)
{
    const Bytes code = TraceCode("after the table");
    VASActionBlock* owner = Make(code);
    VASActionBlock* sharer = Make(code);
    delete table;
    table = nullptr;
    EXPECT_EQ(Run(sharer, 2), (std::vector<std::string>{"after the table\n", "after the table\n"}));
    // Neither reaches back into the table as it goes.
    owner->Release();
    sharer->Release();
}
} // namespace
