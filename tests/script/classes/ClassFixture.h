/*
 * Builds a small object world around a run context before a test and takes it apart afterwards,
 * with helpers that let test bodies work on script values without byte code. SetUp goes from the
 * bottom up, since later objects are created on earlier ones, and TearDown releases them in the
 * opposite order. The helpers share the global object and the run context: New and Call find a
 * function and hand it to CallClosure, while Text, Dump and Member turn results into something a
 * test can compare.
 */
#pragma once

#include <initializer_list>
#include <string>

#include "script/classes/VASArrayInstance.h"
#include "script/classes/VASBuiltinClasses.h"
#include "script/vm/VASClassServices.h"
#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASFunctionPrototype.h"
#include "script/vm/objects/VASProtoObject.h"
#include "tests/script/vm/ScriptFixture.h"
#include "tests/support/ScriptCall.h"

// A runtime set up as start-up leaves it for the built-in classes: Object.prototype and
// Function.prototype filed under their ids, a _global whose prototype is Object's, the
// classes of this library declared lazily on it, and the class services registered.
// Natives run through call records on the fixture's run context.
class ClassTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        // Read before the registration on the next line replaces it, so that TearDown can put back
        // the services that were in force.
        m_savedServices = VAS_GetClassServices();
        VAS_RegisterBuiltinClassServices();
        const VASLookupContext& lookup = ctx.GetLookup();
        objectPrototype = VASProtoObject::Create(lookup, nullptr);
        Runtime().RegisterPrototype(kVASBuiltinObject, objectPrototype);
        // Needs objectPrototype to exist already, because it becomes the prototype of this one.
        functionPrototype = VASProtoObject::Create(lookup, objectPrototype);
        VASScriptObject::InstallMethods(functionPrototype, lookup, kVASFunctionPrototypeMethods, kVASAttrDontEnum);
        Runtime().RegisterPrototype(kVASBuiltinFunction, functionPrototype);
        global = VASScriptObject::Create(lookup, objectPrototype);
        Runtime().SetGlobal(global);
        // A derived fixture that wants a bare global object has to clear the flag before SetUp
        // runs; later changes have no effect.
        if (declareClasses)
            for (uint32_t id : {uint32_t(kVASBuiltinArray), uint32_t(kVASBuiltinAsBroadcaster)})
                Runtime().DeclareLazyClass(lookup, global, id, VAS_GetBuiltinClassFactory(id));
    }
    void TearDown() override
    {
        // Reverse order of creation. The null test covers a SetUp that stopped before all three
        // were made.
        for (VASScriptObject* object : {global, static_cast<VASScriptObject*>(functionPrototype),
                                        static_cast<VASScriptObject*>(objectPrototype)})
            if (object)
                object->ReleaseChecked();
        VAS_SetClassServices(m_savedServices);
        ScriptTest::TearDown();
    }

public:
    using ScriptTest::Atom;
    using ScriptTest::ctx;

    // Num makes a double variant and Int an integer one, so Num(1) and Int(1) reach a native with
    // different types.
    static VASVariant Num(double value) { return VASVariant(value); }
    static VASVariant Int(int32_t value) { return VASVariant(value); }
    VASVariant Str(const char* text) { return VASVariant(Atom(text)); }
    static VASVariant Obj(VASScriptObject* object)
    {
        VASVariant value;
        value.SetObject(object);
        return value;
    }

    VASVariant Global(const char* name)
    {
        VASVariant out;
        global->GetMemberRaw(ctx.GetLookup(), Atom(name), &out);
        return out;
    }

    // Calls a closure with `this` and the arguments (argument 0 first in the list).
    VASVariant CallClosure(const VASClosureRef& closure, VASScriptable* self, std::initializer_list<VASVariant> args)
    {
        return CallWithArguments(ctx, closure, self, args);
    }

    // Calls a method found on the object (own members or its prototypes).
    VASVariant Call(VASScriptable* self, const char* method, std::initializer_list<VASVariant> args = {})
    {
        // The type check does not stop the test: after a mismatch the call below is still made,
        // and the failure message carries the method's name.
        VASVariant member;
        self->GetMember(ctx, Atom(method), &member);
        EXPECT_EQ(member.GetType(), kVASTypeFunction) << method;
        return CallClosure(member.GetClosure(), self, args);
    }
    VASVariant Call(const VASVariant& self, const char* method, std::initializer_list<VASVariant> args = {})
    {
        // The variant has to convert to an object, as the result is used directly.
        return Call(self.ToScriptable(ctx), method, args);
    }

    // `new Name(args)` as the machine runs it: CreateNewObject, then the constructor.
    VASVariant New(const char* className, std::initializer_list<VASVariant> args = {})
    {
        VASClosureRef closure = Global(className).ToClosure(ctx);
        VASCallable* function = static_cast<VASCallable*>(closure.GetFunction());
        // An undeclared class name or a value that is no function gives a default variant, not a
        // test failure, so callers should check what they get.
        if (!function)
            return VASVariant();
        VASScriptObject* object = function->CreateNewObject(ctx);
        if (!object)
            return VASVariant();
        // The constructor's own return value is dropped; the result of New is the object made
        // before it ran.
        CallClosure(closure, object, args);
        VASVariant value = Obj(object);
        // The creation reference is given up only after the variant has been filled; the other
        // order could free the object before it is returned.
        object->ReleaseChecked();
        return value;
    }

    // An array literal as InitArray builds it.
    VASVariant Literal(std::initializer_list<VASVariant> elements)
    {
        VASValueStack& stack = ctx.GetStack();
        uint32_t pushed = 0;
        // Walks from the last element to the first so that element 0 ends on top of the stack: {1,
        // 2, 3} is pushed as 3, 2, 1.
        for (auto it = elements.end(); it != elements.begin();)
            if (stack.Push(*--it))
                ++pushed;
        VASVariant result;
        VASCallInfo info(&result, nullptr, ctx, pushed, stack.GetTopIndex());
        VAS_NewArrayFromArgs(info);
        // Removes just the pushes that succeeded, which leaves the stack as it was before the call
        // even if a push was refused.
        stack.Pop(pushed);
        return result;
    }

    std::string Text(const VASVariant& value) { return value.ToAtom(ctx).GetText(); }

    // The elements as "a|b|-": holes shown as "-", other values by their text.
    std::string Dump(const VASVariant& array)
    {
        VASArrayElements* elements = VAS_GetArrayElements(array);
        if (!elements)
            return "<no array>";
        std::string out;
        for (uint32_t i = 0; i < elements->GetLength(); ++i)
        {
            // The index decides about the separator, so an empty first element keeps its place:
            // "", a hole and 5 give "|-|5".
            if (i)
                out += "|";
            VASVariant* value = elements->Get(i);
            out += value ? Text(*value) : "-";
        }
        return out;
    }

    VASVariant Member(const VASVariant& object, const char* name)
    {
        VASVariant out;
        object.ToScriptable(ctx)->GetMember(ctx, Atom(name), &out);
        return out;
    }
    void SetMember(const VASVariant& object, const char* name, const VASVariant& value)
    {
        object.ToScriptable(ctx)->SetMember(ctx, Atom(name), value, 0);
    }

    // Read once, by SetUp.
    bool declareClasses = true;
    VASProtoObject* objectPrototype = nullptr;
    VASProtoObject* functionPrototype = nullptr;
    VASScriptObject* global = nullptr;

private:
    VASClassServices m_savedServices;
};
