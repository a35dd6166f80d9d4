/*
 * Checks how an action block decodes its constant pool and how the two action commands wrap their
 * data in a block and hand it to a target's queue. Bytes are assembled or written by hand, read
 * through a stream into reference-counted action data, and then given either to a block directly
 * or to a command. Results show up in the pool texts, the script error count, the heap use and the
 * calls a recording target keeps. Each test releases the data and blocks it created before the
 * fixture deletes the root.
 */
#include "script/vm/actions/VASActionBlock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/heap/VMemoryHeap.h"
#include "loader/stream/QvxStream.h"
#include "script/vm/VASLogContext.h"
#include "script/vm/actions/VASActionData.h"
#include "script/vm/actions/VASDoActionTag.h"
#include "tests/script/vm/ScriptFixture.h"
#include "tests/support/fakes/FakeScriptRoot.h"
#include "tests/support/fakes/FakeScriptTarget.h"
#include "tests/support/swf/ActionAssembler.h"

namespace
{

using Bytes = std::vector<uint8_t>;

// A sprite with a run context, which keeps the blocks it is asked to queue.
class QueueingTarget : public FakeScriptTarget
{
public:
    // The context is borrowed and must outlive the target; the tests pass the fixture's own.
    QueueingTarget(FakeScriptRoot* root, VASRunContext* context) : FakeScriptTarget(root, "_level0"), context(context) {}
    // Gives back the reference taken for each block in QueueActionBlock, so the blocks live as
    // long as the target does.
    ~QueueingTarget() override
    {
        for (VASActionBlock* block : queued)
            block->Release();
    }
    VASRunContext* FindParentEnvironment() override { return context; }
    void QueueActionBlock(VASActionBlock* block, int level) override
    {
        // Without this extra reference the block could be gone once Run returns, and the test
        // reads its data and pool offset after that.
        block->AddRef();
        queued.push_back(block);
        // The base records the "queue <level>" text that the test compares with its expected
        // calls.
        FakeScriptTarget::QueueActionBlock(block, level);
    }

    VASRunContext* context;
    std::vector<VASActionBlock*> queued;
};

class VASActionBlockTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        // The root is built from the runtime and log of the base fixture, so the base is set up
        // first and, in TearDown, torn down last.
        root = new FakeScriptRoot(&Runtime(), log);
    }
    void TearDown() override
    {
        delete root;
        ScriptTest::TearDown();
    }

    // Action data holding the bytes; the caller releases it.
    VASActionData* Data(const Bytes& bytes)
    {
        VASActionData* data = VASActionData::Create();
        QvxStream stream(bytes.data(), bytes.size(), nullptr, nullptr);
        EXPECT_TRUE(data->ReadFromStream(&stream, uint32_t(bytes.size())));
        return data;
    }

    std::vector<std::string> PoolTexts(const VASActionBlock& block)
    {
        std::vector<std::string> out;
        // The size is the declared count, not the number of strings read: a pool that declares
        // 65,535 entries yields as many texts here.
        for (uint32_t i = 0; i < block.GetPoolSize(); ++i)
            out.push_back(block.GetPoolEntry(i).GetText());
        return out;
    }

    FakeScriptRoot* root = nullptr;
};

TEST_F(VASActionBlockTest, ConstantPoolReadsWithinItsRecordAndTheData)
{
    ActionAssembler pool;
    pool.ConstantPool({"x", "yz", ""});
    ActionAssembler stopsAtRecordEnd;
    // The record length 4 covers the count (02 00) and "a" with its NUL. "b" lies in the data but
    // after the record's end at offset 7, so the second entry must read "<invalid>".
    stopsAtRecordEnd.Raw({0x88, 0x04, 0x00, 0x02, 0x00, 'a', 0x00, 'b', 0x00});
    struct Case
    {
        const char* name;
        Bytes bytes;
        // Offset of the action after the record: 3 header bytes plus the stated length. A length
        // of 0xFF gives 258 even though the data holds 7 bytes.
        uint32_t next;
        std::vector<std::string> expected;
        bool error;
        uint32_t read; // the strings read, the work the pool counts
    } cases[] = {
        {"strings in order", pool.Bytes(), uint32_t(pool.Size()), {"x", "yz", ""}, false, 3},
        {"a string without NUL ends the pool", {0x88, 0x06, 0x00, 0x02, 0x00, 'x', 0x00, 'y', 'z'}, 9,
         {"x", "<invalid>"}, true, 1},
        {"a record length past the data is held to the data", {0x88, 0xFF, 0x00, 0x01, 0x00, 'a', 'b'}, 258,
         {"<invalid>"}, true, 0},
        {"a cut count gives an empty pool", {0x88, 0x01, 0x00, 0x01}, 4, {}, true, 0},
        {"strings past the record's end are not read", stopsAtRecordEnd.Bytes(), 7, {"a", "<invalid>"}, true, 1},
        // 65,535 entries declared in three bytes: the one string there is made, the rest
        // read "<invalid>" without taking a slot each.
        {"a count past what the bytes hold makes only the strings there", {0x88, 0x03, 0x00, 0xFF, 0xFF, 0x00}, 6,
         [] {
             std::vector<std::string> texts(65535, "<invalid>");
             texts[0] = "";
             return texts;
         }(),
         true, 1},
    };
    FakeScriptTarget target(root, "_level0");
    VASLogContext logContext(&target);
    for (const Case& c : cases)
    {
        // The log is shared by the cases, so each one compares the growth of the error count and
        // not its total.
        size_t errorsBefore = log->Count(kQvxLogScriptError);
        VASActionData* data = Data(c.bytes);
        VASActionBlock* block = new (heap) VASActionBlock(&Runtime(), data);
        // Taken after the block exists, so that the difference below covers the pool alone.
        const size_t usedBefore = VMemory::GlobalHeap->GetTotalUsedSpace();
        EXPECT_EQ(block->ProcessDeclDict(&Runtime(), 0, c.next, logContext), c.read) << c.name;
        // The pool takes room for the strings read, not for the count declared.
        EXPECT_LE(VMemory::GlobalHeap->GetTotalUsedSpace() - usedBefore, 256u + 64u * c.read) << c.name;
        EXPECT_EQ(PoolTexts(*block), c.expected) << c.name;
        EXPECT_EQ(block->GetPoolOffset(), 0) << c.name;
        EXPECT_EQ(log->Count(kQvxLogScriptError) - errorsBefore, c.error ? 1u : 0u) << c.name;
        block->Release();
        data->Release();
    }
}

TEST_F(VASActionBlockTest, ConstantPoolRunsOncePerBlockAndASecondOneIsRefused)
{
    ActionAssembler a;
    a.ConstantPool({"first"});
    // The size so far is the offset at which the second record will start; it serves both as the
    // end of the first record and as the start of the second.
    size_t second = a.Size();
    a.ConstantPool({"second"});
    VASActionData* data = Data(a.Bytes());
    VASActionBlock* block = new (heap) VASActionBlock(&Runtime(), data);
    FakeScriptTarget target(root, "_level0");
    VASLogContext logContext(&target);

    EXPECT_EQ(block->ProcessDeclDict(&Runtime(), 0, uint32_t(second), logContext), 1u);
    // A loop passing again reads nothing and counts nothing.
    EXPECT_EQ(block->ProcessDeclDict(&Runtime(), 0, uint32_t(second), logContext), 0u);
    EXPECT_EQ(log->Count(kQvxLogScriptError), 0u);
    // A start offset other than the one already processed is an error, while the same offset again
    // is silent. The pool and its offset stay those of the first record.
    block->ProcessDeclDict(&Runtime(), uint32_t(second), uint32_t(a.Size()), logContext);
    EXPECT_EQ(PoolTexts(*block), std::vector<std::string>{"first"});
    EXPECT_EQ(block->GetPoolOffset(), 0);
    EXPECT_TRUE(log->Has(kQvxLogScriptError, "Error: ProcessDeclDict(" + std::to_string(second) + ", " +
                                                  std::to_string(a.Size()) + ") - DeclDict was already processed at 0\n"))
        << log->Text();
    block->Release();
    data->Release();
}

TEST_F(VASActionBlockTest, CommandsQueueTheirBlockAtTheirLevelAndEmptyDataQueuesNothing)
{
    ActionAssembler script;
    script.Push({ActionAssembler::Item::String("hi")});
    script.Trace();
    script.End();
    struct Case
    {
        const char* name;
        bool init;
        int level; // -1: the command's own
        Bytes bytes;
        bool hasData;
        std::vector<std::string> expected;
    } cases[] = {
        {"frame actions at level 4", false, -1, script.Bytes(), true, {"queue 4"}},
        {"init actions at level 2", true, -1, script.Bytes(), true, {"queue 2"}},
        {"a given level", false, 3, script.Bytes(), true, {"queue 3"}},
        {"a lone End action", false, -1, {0x00}, true, {}},
        {"an empty body", true, -1, {}, true, {}},
        {"no data", false, -1, {}, false, {}},
    };
    for (const Case& c : cases)
    {
        // A new target for each case starts with no calls and no queued blocks.
        QueueingTarget target(root, &ctx);
        VASDoActionTag action;
        VASDoInitActionTag initAction;
        // The init command is a kind of action command, so one reference drives both; they differ
        // here in the level they choose on their own, 4 or 2.
        VASDoActionTag& command = c.init ? initAction : action;
        VASActionData* data = nullptr;
        if (c.hasData)
        {
            data = Data(c.bytes);
            command.SetData(data);
        }
        if (c.level < 0)
            command.Run(&target);
        else
            command.Run(&target, c.level);
        EXPECT_EQ(target.calls, c.expected) << c.name;
        if (!target.queued.empty())
        {
            // The block runs the command's bytes and keeps them alive on its own.
            EXPECT_EQ(target.queued[0]->GetData(), data) << c.name;
            // Queueing does not decode the pool: the offset stays -1 until the block meets a pool
            // record.
            EXPECT_EQ(target.queued[0]->GetPoolOffset(), -1) << c.name;
            command.SetData(nullptr);
            // With the command's reference dropped, two are left: the test's own and the block's.
            EXPECT_EQ(data->GetRefCount(), 2) << c.name;
        }
        if (data)
            data->Release();
    }
}

TEST_F(VASActionBlockTest, TargetWithoutRunContextQueuesNothing)
{
    FakeScriptTarget target(root, "_level0");
    // A stop action before the end byte makes this data that would be queued, so the empty call
    // list comes from the lack of a run context.
    VASActionData* data = Data({0x07, 0x00});
    VASDoActionTag command;
    command.SetData(data);
    command.Run(&target);
    // A null target must be accepted as well and leave no trace.
    command.Run(nullptr);
    EXPECT_TRUE(target.calls.empty());
    data->Release();
}

} // namespace
