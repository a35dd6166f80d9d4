#include "script/vm/VASProfilingSink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/VCallTimer.h"
#include "loader/stream/QvxStream.h"
#include "script/vm/VASClassServices.h"
#include "script/vm/actions/VASActionBlock.h"
#include "script/vm/actions/VASActionData.h"
#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASScriptObject.h"
#include "tests/script/vm/ScriptLevelFixture.h"
#include "tests/support/fakes/FakeScriptRoot.h"
#include "tests/support/fakes/FakeScriptTarget.h"
#include "tests/support/recording/RecordingProfilingSink.h"
#include "tests/support/swf/ActionAssembler.h"

namespace
{
using A = ActionAssembler;
using I = ActionAssembler::Item;
using Key = RecordingProfilingSink::Key;

// Where the body of the function-defining record at `recordStart` begins, and its code
// size, read from the record as the interpreter reads it: the body follows the record,
// whose last field is the u16 code size.
struct BodyRange
{
    uint32_t start;
    uint32_t size;
};
BodyRange BodyOf(const std::vector<uint8_t>& bytes, size_t recordStart)
{
    uint32_t fieldLength = bytes[recordStart + 1] | uint32_t(bytes[recordStart + 2]) << 8;
    uint32_t start = uint32_t(recordStart) + 3 + fieldLength;
    return {start, bytes[start - 2] | uint32_t(bytes[start - 1]) << 8};
}

A SmallBody()
{
    A body;
    body.Push({I::Int(1)});
    body.Return();
    return body;
}
}  // namespace

class VASProfilingSinkTest : public ScriptLevelTest
{
protected:
    void SetUp() override
    {
        ScriptLevelTest::SetUp();
        root->profilingSink = &sink;
    }

    // Runs the code as one action buffer with the given profiler id and SWF offset;
    // answers the id the buffer has afterwards.
    uint32_t RunBuffer(const std::vector<uint8_t>& bytes, uint32_t id, uint64_t swfOffset)
    {
        VASActionData* data = VASActionData::Create();
        QvxStream stream(bytes.data(), bytes.size(), nullptr, nullptr);
        EXPECT_TRUE(data->ReadFromStream(&stream, uint32_t(bytes.size())));
        data->SetId(id);
        data->SetSwfOffset(swfOffset);
        VASActionBlock* block = new (heap) VASActionBlock(&Runtime(), data);
        block->Run(ctx);
        block->Release();
        uint32_t after = data->GetId();
        data->Release();
        return after;
    }

    RecordingProfilingSink sink;
};

TEST_F(VASProfilingSinkTest, DefinedFunctionsRegisterUnderBufferIdAndBodySwfOffsetUnlessOffOrUnnamed)
{
    struct Row
    {
        const char* label;
        bool two;             // DefineFunction2
        const char* name;     // "" defines a function expression
        bool registrationOff;
        bool withSink;
        uint32_t bufferId;    // 0: none yet, the sink gives one
        bool registered;
    };
    const Row rows[] = {
        {"named", false, "f", false, true, 0, true},
        {"named, two", true, "g", false, true, 0, true},
        {"own id kept", false, "f", false, true, 77, true},
        {"expression", false, "", false, true, 0, false},
        {"registration off", true, "g", true, true, 0, false},
        {"no sink", false, "f", false, false, 0, false},
    };
    const uint64_t swfOffset = 0x1234;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.label);
        sink = RecordingProfilingSink();
        sink.registrationOff = row.registrationOff;
        root->profilingSink = row.withSink ? &sink : nullptr;
        A a;
        a.Push({I::Int(0)});  // the body does not start at offset 0 of the buffer
        a.Pop();
        size_t record = a.Size();
        if (row.two)
            a.DefineFunction2(row.name, 2, 0, {{1, "x"}}, SmallBody());
        else
            a.DefineFunction(row.name, {"x"}, SmallBody());
        a.Pop();  // a function expression leaves its closure on the stack
        std::vector<uint8_t> bytes = a.Bytes();
        BodyRange body = BodyOf(bytes, record);

        uint32_t id = RunBuffer(bytes, row.bufferId, swfOffset);

        if (!row.registered)
        {
            EXPECT_TRUE(sink.functions.empty());
            EXPECT_EQ(sink.registrations, 0);
            if (!row.withSink)
                EXPECT_EQ(id, 0u) << "a buffer took an id without a profiler";
            continue;
        }
        EXPECT_EQ(id, row.bufferId ? row.bufferId : 2u);
        // Asked twice: by the definition itself and by the raw member write that files the
        // function on the target (whose members are a plain object here).
        EXPECT_EQ(sink.registrations, 2);
        ASSERT_EQ(sink.functions.size(), 1u);
        auto it = sink.functions.find(Key(id, uint32_t(swfOffset) + body.start));
        ASSERT_NE(it, sink.functions.end()) << "registered under another key";
        EXPECT_EQ(it->second.name, row.name);
        EXPECT_EQ(it->second.length, body.size);
    }
}

TEST_F(VASProfilingSinkTest, MemberWritesRegisterByteCodeFunctionsUnderTheMemberNameOnly)
{
    VASScriptObject* object = VASScriptObject::Create(ctx.GetLookup(), nullptr);
    VASVariant objectValue;
    objectValue.SetObject(object);
    level0->SetMemberRaw(ctx.GetLookup(), Atom("o"), objectValue, 0);

    // o.m = function (x) { return 1; }
    A a;
    a.Push({I::String("o")});
    a.GetVariable();
    a.Push({I::String("m")});
    size_t record = a.Size();
    a.DefineFunction("", {"x"}, SmallBody());
    a.SetMember();
    std::vector<uint8_t> bytes = a.Bytes();
    BodyRange body = BodyOf(bytes, record);
    uint32_t id = RunBuffer(bytes, 9, 500);

    ASSERT_EQ(sink.functions.size(), 1u);
    auto it = sink.functions.find(Key(id, 500 + body.start));
    ASSERT_NE(it, sink.functions.end());
    EXPECT_EQ(it->second.name, "m");
    EXPECT_EQ(it->second.length, body.size);

    // Natives, other values, empty names and the native-handled names register nothing.
    int before = sink.registrations;
    VASNativeFunction* native = VASNativeFunction::Create(ctx.GetLookup(), [](const VASCallInfo&) {});
    VASVariant nativeValue;
    nativeValue.SetClosure(VASClosureRef(native, nullptr));
    native->ReleaseChecked();
    VASVariant function;
    ASSERT_TRUE(object->GetMemberRaw(ctx.GetLookup(), Atom("m"), &function));
    object->SetMemberRaw(ctx.GetLookup(), Atom("native"), nativeValue, 0);
    object->SetMemberRaw(ctx.GetLookup(), Atom("number"), VASVariant(1.0), 0);
    object->SetMemberRaw(ctx.GetLookup(), Atom(""), function, 0);
    object->SetMemberRaw(ctx.GetLookup(), Atom("__resolve"), function, 0);
    EXPECT_EQ(sink.registrations, before);

    // The same function stored under a second name is asked for again; the sink keeps
    // the first description of the key.
    object->SetMemberRaw(ctx.GetLookup(), Atom("again"), function, 0);
    EXPECT_EQ(sink.registrations, before + 1);
    EXPECT_EQ(sink.functions.size(), 1u);

    // With registration off, member writes stay silent too.
    sink.registrationOff = true;
    object->SetMemberRaw(ctx.GetLookup(), Atom("third"), function, 0);
    EXPECT_EQ(sink.registrations, before + 1);
    object->ReleaseChecked();
}

TEST_F(VASProfilingSinkTest, ABufferWithoutIdTakesOneFreshIdForAllItsFunctions)
{
    A first;
    first.DefineFunction("f1", {}, SmallBody());
    first.DefineFunction("f2", {}, SmallBody());
    A second;
    second.DefineFunction("f3", {}, SmallBody());

    uint32_t firstId = RunBuffer(first.Bytes(), 0, 0);
    uint32_t secondId = RunBuffer(second.Bytes(), 0, 0);

    EXPECT_EQ(firstId, 2u);
    EXPECT_EQ(secondId, 3u);
    EXPECT_EQ(sink.lastId, 3u) << "an id was taken more than once per buffer";
    std::vector<std::string> names[4];
    for (const auto& entry : sink.functions)
        if (entry.first.first < 4)
            names[entry.first.first].push_back(entry.second.name);
    EXPECT_EQ(names[2], (std::vector<std::string>{"f1", "f2"}));
    EXPECT_EQ(names[3], (std::vector<std::string>{"f3"}));
}

namespace
{
// Call statistics that keep the order of the calls pushed and popped.
class RecordingCallStats : public VCallStats
{
public:
    bool IsTimerActive(int32_t) override { return true; }
    void PushCall(uint32_t kind, uint32_t id, uint64_t) override { events.push_back({true, kind, id}); }
    void PopCall(uint32_t kind, uint32_t id, uint64_t) override { events.push_back({false, kind, id}); }
    void CollectStats(VStatBag*, bool) override {}
    struct Event
    {
        bool push;
        uint32_t kind;
        uint32_t id;
    };
    std::vector<Event> events;
};

class TimingProfilingSink : public RecordingProfilingSink
{
public:
    // Statistics are asked for only while a profiler watches.
    TimingProfilingSink() { VASProfilingSink::BeginWatch(); }
    ~TimingProfilingSink() override { VASProfilingSink::EndWatch(); }
    VCallStats* GetBufferCallStats() override { return &stats; }
    RecordingCallStats stats;
};
}  // namespace

TEST_F(VASProfilingSinkTest, EveryKindOfFunctionCallIsTimedUnderItsBodyOffset)
{
    // Registers-only bodies take a shorter call path than the others; each must still
    // run through the timed entry.
    constexpr uint16_t kRegistersOnly = 0x2A;
    struct Row
    {
        const char* label;
        bool two;
        uint16_t flags;
    };
    const Row rows[] = {
        {"DefineFunction", false, 0},
        {"DefineFunction2 with locals", true, 0},
        {"DefineFunction2, registers only", true, kRegistersOnly},
        {"DefineFunction2, registers only, this preloaded", true, kRegistersOnly | 0x01},
    };
    const uint64_t swfOffset = 0x400;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.label);
        TimingProfilingSink timing;
        root->profilingSink = &timing;
        A a;
        size_t record = a.Size();
        if (row.two)
            a.DefineFunction2("f", 2, row.flags, {{1, "x"}}, SmallBody());
        else
            a.DefineFunction("f", {"x"}, SmallBody());
        for (int i = 0; i < 2; ++i)
        {
            a.Push({I::Int(5), I::Int(1), I::String("f")});
            a.CallFunction();
            a.Pop();
        }
        std::vector<uint8_t> bytes = a.Bytes();
        BodyRange body = BodyOf(bytes, record);
        uint32_t id = RunBuffer(bytes, 7, swfOffset);
        ASSERT_EQ(id, 7u);
        const uint32_t bufferKey = uint32_t(swfOffset);
        const uint32_t bodyKey = uint32_t(swfOffset) + body.start;
        using E = RecordingCallStats::Event;
        const std::vector<E> expected = {
            {true, 7, bufferKey},  {true, 7, bodyKey}, {false, 7, bodyKey}, {true, 7, bodyKey},
            {false, 7, bodyKey}, {false, 7, bufferKey},
        };
        ASSERT_EQ(timing.stats.events.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(timing.stats.events[i].push, expected[i].push);
            EXPECT_EQ(timing.stats.events[i].kind, expected[i].kind);
            EXPECT_EQ(timing.stats.events[i].id, expected[i].id);
        }
        root->profilingSink = &sink;
    }
}
