#include "script/vm/values/VASAtom.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/vm/objects/VASScriptObject.h"
#include "script/vm/values/VASVariant.h"
#include "tests/script/vm/ScriptLevelFixture.h"
#include "tests/support/fakes/FakeScriptRoot.h"
#include "tests/support/fakes/FakeScriptTarget.h"
#include "tests/support/swf/ActionAssembler.h"

// Texts built by appends stay loose (outside the atom table, in a shared growing buffer)
// wherever the value lives: a register, a local variable, an object's member or a
// timeline variable. Scripts must see exactly what interned texts would show them: a
// copy taken before an append keeps its text, equal texts compare equal and name the
// same member, and typeof and length read as for any text.
namespace
{
using A = ActionAssembler;
using I = ActionAssembler::Item;

class VASAtomLooseTextTest : public ScriptLevelTest
{
protected:
    std::vector<std::string> TakeLines()
    {
        std::vector<std::string> out;
        for (const CapturingLog::Entry& e : log->entries)
            if (e.type == kQvxLogTrace || e.type == kQvxLogScriptError || e.type == kQvxLogError)
                out.push_back((e.type == kQvxLogTrace ? "" : "error: ") + e.text);
        log->entries.clear();
        return out;
    }

};

enum : uint8_t
{
    kAdd2 = 0x47,
    kEquals2 = 0x49,
    kStrictEquals = 0x66,
    kTypeOf = 0x44,
    kStringLength = 0x14,
    kInitObject = 0x43,
};

// Where the texts s and t live in the function g: registers 1 and 2, locals of its
// activation, members of an object in register 3, or variables of the timeline.
enum class Holder
{
    kRegister,
    kLocal,
    kMember,
    kTimeline,
};

uint8_t RegisterOf(const char* name)
{
    return name[0] == 's' ? 1 : 2;
}

void Get(A& a, Holder holder, const char* name)
{
    switch (holder)
    {
    case Holder::kRegister: a.Push({I::Register(RegisterOf(name))}); break;
    case Holder::kLocal:
    case Holder::kTimeline:
        a.Push({I::String(name)});
        a.GetVariable();
        break;
    case Holder::kMember:
        a.Push({I::Register(3), I::String(name)});
        a.GetMember();
        break;
    }
}

// name = (what `value` pushes).
template <class Value>
void Set(A& a, Holder holder, const char* name, Value&& value)
{
    switch (holder)
    {
    case Holder::kRegister:
        value(a);
        a.StoreRegister(RegisterOf(name));
        a.Pop();
        break;
    case Holder::kLocal:
    case Holder::kTimeline:
        a.Push({I::String(name)});
        value(a);
        a.SetVariable();
        break;
    case Holder::kMember:
        a.Push({I::Register(3), I::String(name)});
        value(a);
        a.SetMember();
        break;
    }
}

// name += (a text literal, or a number when `text` is null).
void Append(A& a, Holder holder, const char* name, const char* text, int32_t number = 0)
{
    Set(a, holder, name, [&](A& b) {
        Get(b, holder, name);
        b.Push({text ? I::String(text) : I::Int(number)});
        b.Action(kAdd2);
    });
}

void TraceOf(A& a, Holder holder, const char* name)
{
    Get(a, holder, name);
    a.Trace();
}

std::string Upper(std::string text)
{
    for (char& c : text)
        c = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return text;
}

// A text long enough to be built loose from its first append on.
const std::string kLong(VASAtomTable::kLooseFrom + 44, 'a');

TEST_F(VASAtomLooseTextTest, BuiltTextsReadAsInternedTextsWhereverTheyLive)
{
    struct Row
    {
        const char* name;
        Holder holder;
        uint8_t version;
    };
    const Row rows[] = {
        {"register", Holder::kRegister, 7}, {"local", Holder::kLocal, 7},
        {"member", Holder::kMember, 7},     {"timeline variable", Holder::kTimeline, 7},
        {"local, SWF 6", Holder::kLocal, 6}, {"member, SWF 6", Holder::kMember, 6},
    };
    const std::string b = kLong + "b";
    const std::string bc = b + "c";
    const std::string bd = b + "d";
    const std::string twice = bc + "5" + bc + "5";
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        level0->version = row.version;
        ctx.SetLookup(&Runtime(), row.version);
        const Holder h = row.holder;
        A body;
        if (h == Holder::kLocal)
            for (const char* name : {"s", "t"})
            {
                body.Push({I::String(name), I::Undefined()});
                body.DefineLocal();
            }
        for (uint8_t r : {3, 4})
        {
            body.Push({I::Int(0)});
            body.Action(kInitObject);
            body.StoreRegister(r);
            body.Pop();
        }
        Set(body, h, "s", [](A& a) { a.Push({I::String(kLong.c_str())}); });
        Append(body, h, "s", "b");
        // A copy taken before the text grows again keeps its text.
        Set(body, h, "t", [h](A& a) { Get(a, h, "s"); });
        Append(body, h, "s", "c");
        TraceOf(body, h, "t");
        TraceOf(body, h, "s");
        // Compared with equal atoms, and with each other.
        Get(body, h, "t");
        body.Push({I::String(b.c_str())});
        body.Action(kEquals2);
        body.Trace();
        Get(body, h, "s");
        body.Push({I::String(bc.c_str())});
        body.Action(kStrictEquals);
        body.Trace();
        Get(body, h, "s");
        Get(body, h, "t");
        body.Action(kEquals2);
        body.Trace();
        // The shorter copy grows on its own: s keeps its last byte.
        Append(body, h, "t", "d");
        TraceOf(body, h, "s");
        TraceOf(body, h, "t");
        // s names a member, read back through an equal literal and its upper case twin
        // (the same member only where names ignore case).
        body.Push({I::Register(4)});
        Get(body, h, "s");
        body.Push({I::Int(1)});
        body.SetMember();
        body.Push({I::Register(4), I::String(bc.c_str())});
        body.GetMember();
        body.Trace();
        body.Push({I::Register(4), I::String(Upper(bc).c_str())});
        body.GetMember();
        body.Trace();
        Get(body, h, "s");
        body.Action(kTypeOf);
        body.Trace();
        Get(body, h, "s");
        body.Action(kStringLength);
        body.Trace();
        // A number, then the text appended to itself; returned to the caller.
        Append(body, h, "s", nullptr, 5);
        Set(body, h, "s", [h](A& a) {
            Get(a, h, "s");
            Get(a, h, "s");
            a.Action(kAdd2);
        });
        Get(body, h, "s");
        body.Return();
        A a;
        a.DefineFunction2("g", 5, 0, {}, body);
        a.Push({I::Int(0), I::String("g")});
        a.CallFunction();
        a.Trace();
        VASActionBlock* block = MakeActionBlock(Runtime(), heap, a.Bytes());
        // The second run reads the block's decoded list.
        for (int run = 0; run < 2; ++run)
        {
            SCOPED_TRACE(run);
            block->Run(ctx);
            const std::vector<std::string> expected = {
                b + "\n", bc + "\n", "true\n", "true\n", "false\n", bc + "\n", bd + "\n", "1\n",
                row.version >= 7 ? "undefined\n" : "1\n", "string\n", std::to_string(bc.size()) + "\n",
                twice + "\n"};
            EXPECT_EQ(TakeLines(), expected);
            EXPECT_EQ(ctx.GetStack().GetTopIndex(), 0u);
        }
        block->Release();
    }
}

TEST_F(VASAtomLooseTextTest, AppendsShareTheBufferButNeverChangeAHeldText)
{
    // Loose nodes are no atoms: the table's count stays while texts grow; each held
    // node keeps its text, a node held once grows in place, and a node that no longer
    // ends its buffer's bytes is copied before it grows.
    const VASAtom base = Atom(kLong.c_str());
    VASVariant s(base);
    const uint32_t atomsBefore = atoms->GetNodeCount();
    ASSERT_TRUE(s.AppendLooseText("b", 1, nullptr));
    VASAtomNode* first = s.GetHeldAtomNode();
    ASSERT_TRUE(first->IsLoose());
    VASVariant t(s);
    uint64_t copied = 0;
    ASSERT_TRUE(s.AppendLooseText("c", 1, &copied));
    EXPECT_EQ(copied, 1u) << "the held node's buffer takes the byte";
    EXPECT_NE(s.GetHeldAtomNode(), first) << "t holds the shorter text";
    EXPECT_EQ(t.GetHeldAtomNode(), first);
    VASAtomNode* second = s.GetHeldAtomNode();
    ASSERT_TRUE(s.AppendLooseText("d", 1, &copied));
    EXPECT_EQ(s.GetHeldAtomNode(), second) << "held once: grown in place";
    EXPECT_EQ(atoms->GetNodeCount(), atomsBefore);
    ASSERT_TRUE(t.AppendLooseText("e", 1, &copied));
    EXPECT_EQ(copied, kLong.size() + 2) << "t no longer ends the buffer: copied";
    EXPECT_EQ(s.GetAtom(), Atom((kLong + "bcd").c_str()));
    EXPECT_EQ(t.GetAtom(), Atom((kLong + "be").c_str()));
    EXPECT_EQ(atoms->GetNodeCount(), atomsBefore + 2) << "read texts became atoms";
    // An atom's text is never grown, however often it is held: the append made a new
    // loose node.
    EXPECT_FALSE(base.GetNode()->IsLoose());
    EXPECT_EQ(std::string(base.GetText(), base.GetSize()), kLong);
}
}
