/*
 * Drives the cast, instanceof, implements and extends operators straight on a run context's value
 * stack and checks the value they leave, the stack height and the exact script error text. The
 * fixture makes a class by giving a native function a "prototype" member, and makes an instance by
 * creating an object on that prototype, so no constructor body has to run. Operands are pushed in
 * the order written, the last one ending on top, and their order differs between operators.
 */
#include "script/vm/VASClassOperators.h"

#include <gtest/gtest.h>

#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASProtoObject.h"
#include "script/vm/objects/VASScriptObject.h"
#include "tests/support/fakes/FakeScriptRoot.h"
#include "tests/script/vm/ScriptFixture.h"

namespace
{
// One body serves as every constructor here, because the tests tell classes apart by their
// prototype objects.
void Nothing(const VASCallInfo& info)
{
    (void)info;
}

class VASClassOperatorsTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        // Needs the runtime and the log, so the base fixture must be set up first; TearDown goes
        // the other way round.
        root = new FakeScriptRoot(&Runtime(), log);
    }
    void TearDown() override
    {
        delete root;
        ScriptTest::TearDown();
    }
    // A class: a native function whose "prototype" is a new prototype object.
    VASVariant MakeClass(VASScriptObject** prototypeOut = nullptr)
    {
        VASVariant function;
        EXPECT_TRUE(function.InitNativeFunction(ctx.GetLookup(), Nothing));
        VASProtoObject* prototype = VASProtoObject::Create(ctx.GetLookup(), nullptr);
        VASVariant value;
        value.SetObject(prototype);
        // The creator's reference is given up only after the variant holds the object; released
        // earlier, the prototype could die before it is stored.
        prototype->ReleaseChecked();
        function.GetObject()->SetMemberRaw(ctx.GetLookup(), Atom("prototype"), value, 0);
        // Hands out a borrowed pointer: the class's "prototype" member keeps the object alive, so
        // the caller must hold on to the returned function.
        if (prototypeOut)
            *prototypeOut = prototype;
        return function;
    }
    VASVariant InstanceOfPrototype(VASScriptObject* prototype)
    {
        // Links the object to the prototype directly, which is all the operators look at.
        VASScriptObject* object = VASScriptObject::Create(ctx.GetLookup(), prototype);
        VASVariant value;
        value.SetObject(object);
        object->ReleaseChecked();
        return value;
    }
    // Runs an operator over the pushed values and answers what it left on top.
    VASVariant Run(void (*op)(VASRunContext&), std::initializer_list<VASVariant> pushed, uint32_t left = 1)
    {
        uint32_t base = ctx.GetStack().GetTopIndex();
        for (const VASVariant& value : pushed)
            ctx.GetStack().Push(value);
        op(ctx);
        // An operator must consume all its operands, also when it logs an error; what remains
        // above the starting height is exactly its results.
        EXPECT_EQ(ctx.GetStack().GetTopIndex(), base + left);
        // The top is copied before it is popped, and not read when nothing is left, since it would
        // then belong to the caller or not exist.
        VASVariant top = left ? ctx.GetStack().Top() : VASVariant();
        ctx.GetStack().Pop(left);
        return top;
    }
    FakeScriptRoot* root = nullptr;
};

TEST_F(VASClassOperatorsTest, CastAndInstanceOfAnswerByPrototypeChainAndLogTheirErrors)
{
    VASScriptObject* prototype = nullptr;
    VASVariant cls = MakeClass(&prototype);
    VASVariant other = MakeClass();
    VASVariant instance = InstanceOfPrototype(prototype);
    VASVariant noPrototype;
    ASSERT_TRUE(noPrototype.InitNativeFunction(ctx.GetLookup(), Nothing));
    struct Row
    {
        // The same operand goes to both operators; the last row passes an instance, an object that
        // is not a function.
        const VASVariant* constructor;
        bool matches;
        const char* castError;
        const char* instanceOfError;
    };
    const Row rows[] = {
        {&cls, true, "", ""},
        {&other, false, "", ""},
        {&noPrototype, false, "Error: The constructor function in 'cast' should have 'prototype'.\n",
         "Error: The constructor function in InstanceOf should have 'prototype'.\n"},
        {&instance, false, "Error: The parameter of 'cast' should be a function.\n",
         "Error: The parameter of InstanceOf should be a function.\n"},
    };
    for (const Row& row : rows)
    {
        log->entries.clear();
        // Cast takes the constructor below the object, while InstanceOf further down takes the
        // object below the constructor.
        VASVariant cast = Run(VAS_Cast, {*row.constructor, instance});
        if (row.matches)
            EXPECT_EQ(cast.GetObject(), instance.GetObject());
        else
            EXPECT_TRUE(cast.IsNull());
        EXPECT_EQ(log->Text(kQvxLogScriptError), row.castError);
        log->entries.clear();
        VASVariant answer = Run(VAS_InstanceOf, {instance, *row.constructor});
        // Even the error rows must answer a real boolean false, not undefined or null.
        ASSERT_EQ(answer.GetType(), kVASTypeBoolean);
        EXPECT_EQ(answer.GetBool(), row.matches);
        EXPECT_EQ(log->Text(kQvxLogScriptError), row.instanceOfError);
    }
}

TEST_F(VASClassOperatorsTest, ImplementsListsInterfacesAndNeverPopsBelowTheStack)
{
    VASScriptObject* prototype = nullptr;
    VASVariant cls = MakeClass(&prototype);
    VASScriptObject* ifacePrototype = nullptr;
    VASVariant iface = MakeClass(&ifacePrototype);
    VASScriptObject* unrelatedPrototype = nullptr;
    VASVariant unrelated = MakeClass(&unrelatedPrototype);
    VASVariant instance = InstanceOfPrototype(prototype);
    // Borrowed from the instance variant, which outlives the checks below.
    VASScriptable* self = instance.ToScriptable(ctx);

    // A marker below the operands: if the operator took one value too many, the marker would be
    // gone.
    ctx.GetStack().Push(VASVariant(Atom("kept")));
    // From the bottom up: the interfaces, their count, then the class on top.
    Run(VAS_Implements, {iface, VASVariant(int32_t(1)), cls}, 0);
    EXPECT_EQ(log->Text(kQvxLogScriptError), "");
    EXPECT_TRUE(self->InstanceOf(ctx.GetLookup(), ifacePrototype, true));
    // With the last argument false the interface is not found, with true it is: it was listed
    // beside the prototype chain, not linked into it.
    EXPECT_FALSE(self->InstanceOf(ctx.GetLookup(), ifacePrototype, false));
    EXPECT_FALSE(self->InstanceOf(ctx.GetLookup(), unrelatedPrototype, true));
    EXPECT_STREQ(ctx.GetStack().Top().ToAtom(ctx).GetText(), "kept");
    ctx.GetStack().Pop(1);

    // A count beyond the stack takes what is there; a negative count takes nothing.
    Run(VAS_Implements, {iface, VASVariant(int32_t(1000)), cls}, 0);
    // Only one interface was there for the count of 1000, and the marker is already popped, so the
    // stack ends empty.
    EXPECT_EQ(ctx.GetStack().GetTopIndex(), 0u);
    // The class and the count of -3 are taken; the interface below them is the one value left.
    Run(VAS_Implements, {iface, VASVariant(int32_t(-3)), cls}, 1);

    VASVariant noPrototype;
    ASSERT_TRUE(noPrototype.InitNativeFunction(ctx.GetLookup(), Nothing));
    Run(VAS_Implements, {iface, VASVariant(int32_t(1)), noPrototype}, 0);
    Run(VAS_Implements, {iface, VASVariant(int32_t(1)), VASVariant(int32_t(4))}, 0);
    // The log is not cleared in this test, so this also shows that the out-of-range counts above
    // logged nothing.
    EXPECT_EQ(log->Text(kQvxLogScriptError),
              "Error: The constructor function in 'implements' should have 'prototype'.\n"
              "Error: The parameter of 'implements' should be a function.\n");
}

TEST_F(VASClassOperatorsTest, ExtendsLinksPrototypesAndRefusesUnknownClasses)
{
    VASScriptObject* superPrototype = nullptr;
    VASVariant superclass = MakeClass(&superPrototype);
    VASVariant subclass = MakeClass();
    Run(VAS_Extends, {subclass, superclass}, 0);
    EXPECT_EQ(log->Text(kQvxLogScriptError), "");
    VASVariant prototype;
    // Read back from the subclass after the operator ran, so the checks follow the object that is
    // its prototype now.
    ASSERT_TRUE(subclass.GetObject()->GetMember(ctx, Atom("prototype"), &prototype));
    ASSERT_NE(prototype.GetObject(), nullptr);
    EXPECT_EQ(prototype.GetObject()->GetPrototype(), superPrototype);
    VASVariant constructor;
    ASSERT_TRUE(prototype.GetObject()->FindMember(ctx.GetLookup(), Atom("__constructor__"), &constructor));
    EXPECT_EQ(constructor.GetObject(), superclass.GetObject());
    // The link back to the superclass must stay hidden from enumeration and survive a script's
    // delete.
    EXPECT_EQ(constructor.GetAttributes(), kVASAttrDontEnum | kVASAttrDontDelete);
    VASVariant instance = InstanceOfPrototype(prototype.GetObject());
    // The answer comes through two links: instance to subclass prototype, then to the superclass
    // prototype.
    EXPECT_TRUE(Run(VAS_InstanceOf, {instance, superclass}).GetBool());

    // A superclass whose prototype was deleted changes nothing.
    VASVariant bare = MakeClass();
    ASSERT_TRUE(superclass.GetObject()->DeleteMember(ctx.GetLookup(), Atom("prototype")));
    struct Row
    {
        VASVariant sub;
        VASVariant super;
        const char* error;
    };
    const Row rows[] = {
        {bare, superclass, "Error: can't extend by the class w/o prototype.\n"},
        {VASVariant(), subclass, "Error: can't extend the unknown class.\n"},
        {bare, VASVariant(Atom("Nothing")), "Error: can't extend with unknown super class.\n"},
    };
    // Identity, not content, is compared: a refused extends must not swap the prototype object of
    // the bare class.
    VASVariant before;
    ASSERT_TRUE(bare.GetObject()->GetMember(ctx, Atom("prototype"), &before));
    for (const Row& row : rows)
    {
        log->entries.clear();
        // Refused operands are still popped, hence nothing left on the stack.
        Run(VAS_Extends, {row.sub, row.super}, 0);
        EXPECT_EQ(log->Text(kQvxLogScriptError), row.error);
        VASVariant after;
        ASSERT_TRUE(bare.GetObject()->GetMember(ctx, Atom("prototype"), &after));
        EXPECT_EQ(after.GetObject(), before.GetObject());
    }
}
}
