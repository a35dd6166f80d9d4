/*
 * Checks how script values cross to a host program and back through a bridge object, and who keeps
 * the data alive meanwhile. The fixture builds a small runtime with one level and one clip beneath
 * it, and takes it apart in a fixed order so that leftover arrays and strings show up as failures.
 * Values are compared as short texts: one helper prints the host side's type word and payload,
 * another the script side's type number and text. The later tests cover reference counts,
 * characters found by path, objects built from dotted class names, and host functions called by
 * scripts.
 */
#include "player/QvxHostValueBridge.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "kernel/text/VUTF8.h"
#include "player/QvxEventDispatch.h"
#include "script/vm/QvxCharacterPathRef.h"
#include "script/vm/VASClassServices.h"
#include "script/vm/objects/VASScriptObject.h"
#include "script/vm/objects/VASSuperProxy.h"
#include "tests/script/vm/ScriptFixture.h"
#include "tests/support/fakes/EventTestTarget.h"
#include "tests/support/fakes/FakeArguments.h"
#include "tests/support/fakes/FakeScriptRoot.h"

namespace
{
// A log that keeps its text in the test, so what a dying atom table reports can be read
// after the table and the log are gone.
class SinkLog : public QvxLogState
{
public:
    // Keeps only the pointer, so the string must outlive the log; the fixture's member does, as it
    // is destroyed after TearDown.
    explicit SinkLog(std::string* sink) : m_sink(sink) {}
    // Appends each formatted message without a separator and ignores the message kind, so a single
    // message of any kind makes the sink non-empty.
    void LogMessageVarg(uint32_t, const char* format, va_list args) override
    {
        char buffer[kMessageBufferSize];
        FormatMessage(buffer, format, args);
        *m_sink += buffer;
    }

private:
    std::string* m_sink;
};

// The Array class as far as host values need it: object type 7, counted while alive.
class TestArray : public VASScriptObject
{
public:
    // Hands the object to the runtime's collector, which is what lets a later Collect free arrays
    // that refer to themselves.
    explicit TestArray(const VASLookupContext& lookup) : VASScriptObject(lookup.runtime->GetCollector(), nullptr)
    {
        ++live;
    }
    // The bridge tells arrays from plain objects by this answer: with it a value arrives as 0x47
    // instead of 0x46.
    int GetObjectType() const override { return kVASObjectArray; }
    static int live;

protected:
    // Protected, so a test cannot delete an array directly; it has to drop its references or run
    // the collector, and the count then falls here.
    ~TestArray() override { --live; }
};
int TestArray::live = 0;

// The caller owns the reference it gets back and must release it once something else holds the
// array. Also installed as the class service through which the bridge makes its arrays.
VASScriptObject* NewTestArray(VASRunContext& ctx)
{
    return new (ctx.GetRuntime()->GetHeap()) TestArray(ctx.GetLookup());
}

// Leaves the result untouched; it only gives a test some native function to wrap in a value.
void Nothing(const VASCallInfo&) {}

std::string Utf8(const char16_t* text)
{
    if (!text)
        return "<null>";
    // One byte more than the encoded length leaves room for the terminator, which the resize below
    // cuts off again so that comparisons see the text alone.
    std::string out(VUTF8::GetEncodedLengthOfWide(text) + 1, '\0');
    VUTF8::EncodeWide(&out[0], text);
    out.resize(out.size() - 1);
    return out;
}

// "type payload": the type word in hex and what the payload shows of its kind.
std::string Describe(const QvxValue& v)
{
    // Sixteen characters are enough: "0x", at most eight hex digits and the terminator make
    // eleven.
    char head[16];
    std::snprintf(head, sizeof head, "0x%x", v.GetType());
    std::string out = head;
    // A preset value names the kind that is wanted but carries no payload yet, so reading one
    // below would be meaningless. Preset kind 7 prints just "0x87".
    if (v.IsPreset())
        return out;
    // Switches on the kind and not on the whole type word, so a managed string (0x44) and a host's
    // own string take the same branch.
    switch (v.GetKind())
    {
    case QvxValue::kBoolean: return out + (v.GetBoolean() ? " true" : " false");
    case QvxValue::kNumber:
    {
        char number[32];
        std::snprintf(number, sizeof number, " %g", v.GetNumber());
        return out + number;
    }
    case QvxValue::kString: return out + " " + (v.GetString() ? v.GetString() : "<null>");
    case QvxValue::kWideString: return out + " " + Utf8(v.GetWideString());
    case QvxValue::kObject:
    case QvxValue::kArray:
    {
        // The payload is an untyped pointer to the VASScriptable part of the object, so it has to
        // be cast back to exactly that type. A null pointer prints as " object".
        auto* face = static_cast<VASScriptable*>(v.GetPointer());
        int type = face ? face->GetObjectType() : -1;
        return out + (type == kVASObjectFunction ? " function" : type == kVASObjectArray ? " array" : " object");
    }
    // The payload is a path reference and not the character itself, so the text shown is the
    // target path.
    case QvxValue::kDisplayObject:
        return out + " " + static_cast<QvxCharacterPathRef*>(v.GetPointer())->MakeTargetPath().GetText();
    default: return out;
    }
}

// A host function that records its calls and answers a set result.
class RecordingHandler : public QvxHostFunctionHandler
{
public:
    // Writes one line per call, in a fixed format that the tests compare literally. "at 1" means
    // the arguments start right behind the first slot of call.values; "null" means no argument
    // pointer was passed.
    void Call(const QvxHostFunctionCall& call) override
    {
        std::string line = "this " + (call.thisValue ? Describe(*call.thisValue) : "<none>");
        line += " first " + std::string(call.args ? (call.args == call.values + 1 ? "at 1" : "elsewhere") : "null");
        line += " count " + std::to_string(call.argCount) + " user " + std::to_string(call.userData);
        for (uint32_t i = 0; i < call.argCount; ++i)
            line += " | " + Describe(call.args[i]);
        line += call.movieRoot == root ? " root" : " other root";
        calls.push_back(line);
        // Without an answer the result is left as it came, which is how the tests see what an
        // unanswered call does to the script's result.
        if (answer)
            answer(call.result);
    }
    // Only compared by address with the movie root of the call, hence the untyped pointer.
    void* root = nullptr;
    std::vector<std::string> calls;
    std::function<void(QvxValue*)> answer;
};

class QvxHostValueBridgeTest : public ScriptTest
{
protected:
    // The base class goes first because the atom table, the runtime and the context used here come
    // from it. The class services are in place before the runtime is initialised.
    void SetUp() override
    {
        ScriptTest::SetUp();
        SinkLog* leakLog = new SinkLog(&m_leaks);
        atoms->SetLogAndMovieName(leakLog, "bridge");
        // Gives up the creating reference; the atom table keeps the log from here on and writes to
        // it when it dies in the base TearDown.
        leakLog->Release();
        VASClassServices services;
        services.newArrayFromArgs = MakeFakeArguments;
        services.newArray = NewTestArray;
        VAS_SetClassServices(services);
        root = new FakeScriptRoot(&Runtime(), log);
        ASSERT_TRUE(Runtime().Init(root));
        level0 = new EventTestTarget(root, "_level0");
        level0->environment = &ctx;
        root->levels.push_back(level0);
        clip = new EventTestTarget(root, "_level0.clip");
        level0->AddChild(clip, "clip");
        clip->environment = &ctx;
        ctx.Init(level0);
        bridge = new QvxHostValueBridge(root);
        // The counter is static and shared by all tests of the process, so each one starts it
        // afresh.
        TestArray::live = 0;
    }
    // The order matters: everything that can hold a script object (bridge, stack, target, clips,
    // global object) lets go before the collector runs, and only then does the array count mean
    // anything. The atom table's report can be read only after the base class has torn the table
    // down.
    void TearDown() override
    {
        delete bridge;
        // Empties the whole stack, so that values left there by a failed test do not keep objects
        // alive through the collection.
        ctx.GetStack().Pop(ctx.GetStack().GetTopIndex());
        ctx.SetTarget(nullptr);
        delete clip;
        delete level0;
        Runtime().SetGlobal(nullptr);
        Runtime().Clear(false);
        collector->Collect(nullptr);
        EXPECT_EQ(TestArray::live, 0) << "arrays the collector never freed";
        // The services are global, so they go back to their defaults before another test runs.
        VAS_SetClassServices(VASClassServices());
        delete root;
        ScriptTest::TearDown();
        // Every string the host held went back with its value.
        EXPECT_EQ(m_leaks, "");
    }

    VASScriptObject* Global() { return Runtime().GetGlobal(); }
    // Reads the member raw and turns a missing one into undefined, so callers need no separate
    // check for absence.
    VASVariant Member(VASScriptable* on, const char* name)
    {
        VASVariant value;
        if (!on->GetMemberRaw(ctx.GetLookup(), Atom(name), &value))
            value.SetUndefined();
        return value;
    }
    // "type text" of a script value.
    std::string Script(const VASVariant& v)
    {
        // The number 42 reads "3 42" and the string "back" reads "5 back".
        return std::to_string(int(v.GetType())) + " " + v.ToDebugAtom(ctx).GetText();
    }

    // Raw pointers, because TearDown has to delete these at particular points between the other
    // steps and not when the fixture itself dies.
    QvxHostValueBridge* bridge = nullptr;
    FakeScriptRoot* root = nullptr;
    EventTestTarget* level0 = nullptr;
    EventTestTarget* clip = nullptr;

private:
    std::string m_leaks;
};

TEST_F(QvxHostValueBridgeTest, ScriptValuesArriveAsTheirKindOrThePresetOne)
{
    VASScriptObject* object = VASScriptObject::Create(ctx.GetLookup(), nullptr);
    VASVariant objectValue;
    objectValue.SetObject(object);
    // The variant holds its own reference by now, so the creating one can go. The array below is
    // handled the same way, and its raw pointer stays usable while arrayValue lives.
    object->ReleaseChecked();
    VASScriptObject* array = NewTestArray(ctx);
    VASVariant arrayValue;
    arrayValue.SetObject(array);
    array->ReleaseChecked();
    VASVariant function;
    function.InitNativeFunction(ctx.GetLookup(), Nothing);
    VASVariant character;
    character.SetCharacter(clip);
    VASVariant unset;
    unset.SetUnset();
    VASVariant null;
    null.SetNull();

    struct Row
    {
        const char* name;
        VASVariant value;
        // Zero is also the kind of undefined, so this number alone cannot tell "no preset" from
        // "preset undefined"; the row's name does.
        uint32_t preset;  // 0: none
        const char* expected;
    };
    // The expected type word is the kind plus flags: 0x40 for managed and 0x80 for still preset. A
    // managed string is 0x40 + 4 = 0x44. "preset array" ends as 0x87 because a string cannot
    // become an array, so the request stays unanswered. An object request given an array yields
    // the array's own kind, 0x47.
    const Row rows[] = {
        {"undefined", VASVariant(), 0, "0x0"},
        {"unset", unset, 0, "0x0"},
        {"null", null, 0, "0x1"},
        {"boolean", VASVariant(true), 0, "0x2 true"},
        {"number", VASVariant(2.5), 0, "0x3 2.5"},
        {"integer", VASVariant(int32_t(7)), 0, "0x3 7"},
        {"string", VASVariant(Atom("abc")), 0, "0x44 abc"},
        {"object", objectValue, 0, "0x46 object"},
        {"array", arrayValue, 0, "0x47 array"},
        {"function", function, 0, "0x46 function"},
        {"character", character, 0, "0x48 _level0.clip"},
        {"preset wide string", VASVariant(Atom("h\xC3\xA9llo \xE2\x82\xAC")), 5, "0x45 h\xC3\xA9llo \xE2\x82\xAC"},
        {"preset wide number", VASVariant(12.0), 5, "0x45 12"},
        {"preset number", VASVariant(Atom("12")), 3, "0x3 12"},
        {"preset boolean", VASVariant(Atom("abc")), 2, "0x2 true"},
        {"preset undefined", VASVariant(Atom("abc")), 0, "0x0"},
        {"preset null", VASVariant(Atom("abc")), 1, "0x1"},
        {"preset string", VASVariant(3.0), 4, "0x44 3"},
        {"preset object", arrayValue, 6, "0x47 array"},
        {"preset display object", character, 8, "0x48 _level0.clip"},
        {"preset array", VASVariant(Atom("abc")), 7, "0x87"},
        {"preset 9", VASVariant(1.0), 9, "0x89"},
        {"preset 15", VASVariant(1.0), 15, "0x8f"},
    };
    for (const Row& row : rows)
    {
        QvxValue host;
        // Rows whose name starts with "p" are the preset ones, so a new row without a preset must
        // not be named with that letter first.
        if (row.name[0] == 'p')
            host.Preset(QvxValue::Kind(row.preset));
        bridge->ConvertToQvxValue(ctx, row.value, &host);
        EXPECT_EQ(Describe(host), row.expected) << row.name;
        // The flag in the type word, IsManaged and the interface pointer must agree: a managed
        // value needs the bridge to release its data, and an unmanaged one must not point to it.
        bool managed = (host.GetType() & QvxValue::kManaged) != 0;
        EXPECT_EQ(host.IsManaged(), managed) << row.name;
        EXPECT_EQ(host.GetInterface(), managed ? bridge : nullptr) << row.name;
    }
    // A managed host value converted again lets go of what it held first.
    QvxValue host;
    bridge->ConvertToQvxValue(ctx, arrayValue, &host);
    // Counts arrayValue's reference and the host's; the number that replaces the array must take
    // away exactly the host's one.
    uint32_t held = array->GetCount();
    bridge->ConvertToQvxValue(ctx, VASVariant(1.0), &host);
    EXPECT_EQ(array->GetCount(), held - 1);
}

TEST_F(QvxHostValueBridgeTest, HostValuesArriveAsScriptValues)
{
    QvxValue managedString, managedWide, managedObject, managedArray, managedCharacter;
    bridge->MakeStringValue(ctx, &managedString, "managed");
    bridge->MakeWideStringValue(ctx, &managedWide, u"wide \u20AC");
    bridge->MakeObjectValue(ctx, &managedObject, nullptr, nullptr, 0);
    bridge->MakeArrayValue(ctx, &managedArray);
    VASVariant character;
    character.SetCharacter(clip);
    bridge->ConvertToQvxValue(ctx, character, &managedCharacter);

    struct Row
    {
        const char* name;
        const QvxValue* value;
        std::string expected;
    };
    // These own no managed data, unlike the five values made through the bridge above, so both
    // sorts of string go through the conversion.
    QvxValue undefined, null, boolean(true), number(0.25), text("host text"), wide(u"w\u00EFde");
    null.SetNull();
    // The literal with "\xAF" is split in two because the letters "d" and "e" after it would
    // otherwise be read as more hex digits.
    const Row rows[] = {
        {"undefined", &undefined, "0 undefined"},
        {"null", &null, "1 null"},
        {"boolean", &boolean, "2 true"},
        {"number", &number, "3 0.25"},
        {"host string", &text, "5 host text"},
        {"host wide string", &wide, "5 w\xC3\xAF" "de"},
        {"managed string", &managedString, "5 managed"},
        {"managed wide string", &managedWide, "5 wide \xE2\x82\xAC"},
        {"managed object", &managedObject, "6 [object Object]"},
        {"managed array", &managedArray, "6 [object Object]"},
        {"display object", &managedCharacter, "7 _level0.clip"},
    };
    for (const Row& row : rows)
    {
        // Starts as 42 so that a conversion that writes nothing shows up as "3 42" instead of
        // passing for undefined.
        VASVariant out(42.0);
        bridge->ConvertFromQvxValue(*row.value, &out);
        EXPECT_EQ(Script(out), row.expected) << row.name;
    }
    // The managed kinds hand over the very data they hold.
    VASVariant out;
    bridge->ConvertFromQvxValue(managedString, &out);
    // Compares the nodes and not the text: the script string must be the same interned atom, not a
    // copy.
    EXPECT_EQ(out.GetAtomNode(), Atom("managed").GetNode());
    bridge->ConvertFromQvxValue(managedArray, &out);
    // The cast comes first because the host stores the VASScriptable address, which may differ
    // from the address of the object pointer.
    EXPECT_EQ(static_cast<VASScriptable*>(out.GetObject()), managedArray.GetPointer());
    bridge->ConvertFromQvxValue(managedCharacter, &out);
    EXPECT_EQ(out.ToCharacter(ctx), clip);

    // Kinds past the list, and values still preset, leave the target as it was.
    for (uint32_t kind = 9; kind <= 15; ++kind)
        for (bool preset : {false, true})
        {
            QvxValue odd;
            if (preset)
                odd.Preset(QvxValue::Kind(kind));
            else
                odd.SetManaged(nullptr, kind, nullptr);  // no interface: an unmanaged value of that kind
            VASVariant target(42.0);
            bridge->ConvertFromQvxValue(odd, &target);
            EXPECT_EQ(Script(target), "3 42") << kind << (preset ? " preset" : "");
        }
    // Kinds the bridge does know are skipped as well while they are only preset, since there is no
    // payload to convert.
    for (QvxValue::Kind kind : {QvxValue::kNumber, QvxValue::kString})
    {
        QvxValue presetOnly;
        presetOnly.Preset(kind);
        VASVariant target(42.0);
        bridge->ConvertFromQvxValue(presetOnly, &target);
        EXPECT_EQ(Script(target), "3 42") << "preset " << kind;
    }
}

TEST_F(QvxHostValueBridgeTest, DestroyedHostValuesReleaseStringsAndLetTheCollectorFreeObjects)
{
    // Interned before the nodes are counted, so that the member name does not appear in the
    // difference.
    VASAtom self = Atom("self");
    uint32_t nodes = atoms->GetNodeCount();
    {
        QvxValueArray values;
        values.Resize(4);
        bridge->MakeStringValue(ctx, &values[0], "only the host holds this text");
        bridge->MakeWideStringValue(ctx, &values[1], u"only the host holds this wide text");
        bridge->MakeArrayValue(ctx, &values[2]);
        ASSERT_EQ(values[2].GetKind(), QvxValue::kArray);
        // The array refers to itself: only the collector can free it once the host lets go.
        VASVariant array;
        bridge->ConvertFromQvxValue(values[2], &array);
        array.GetObject()->SetMemberRaw(ctx.GetLookup(), self, array, 0);
        // From here only the host value and the array's own member refer to the array.
        array.SetUndefined();
        values[3] = values[1];
        // The holder is reached from the character pointer the host sees; its count is 2 for
        // elements 1 and 3, which share one text.
        QvxWideStringHolder* holder = QvxWideStringHolder::FromChars(values[1].GetWideString());
        EXPECT_EQ(holder->GetCount(), 2);
        // One new node for each of the two texts; the copy in element 3 adds none.
        EXPECT_EQ(atoms->GetNodeCount(), nodes + 2);
        // Growing the array copies the elements: the references follow.
        for (int i = 0; i < 30; ++i)
            values.PushBack(values[i % 4]);
        // Elements 1 and 3 both hold the wide text. Among i = 0 to 29, the remainder 1 comes up 8
        // times and 3 comes up 7 times, so 15 references join the first 2.
        EXPECT_EQ(holder->GetCount(), 2 + 15);

        collector->Collect(nullptr);
        EXPECT_EQ(TestArray::live, 1) << "the collector freed an array the host holds";
        QvxValue::DestructRange(values.Data(), values.Size());
    }
    // Checked before the next collection: strings go back as soon as their last host value does,
    // while the array in its cycle has to wait for the collector.
    EXPECT_EQ(atoms->GetNodeCount(), nodes);
    collector->Collect(nullptr);
    EXPECT_EQ(TestArray::live, 0);
}

TEST_F(QvxHostValueBridgeTest, DisplayObjectFindsItsCharacterAgainByPath)
{
    QvxValue host;
    VASVariant character;
    character.SetCharacter(clip);
    bridge->ConvertToQvxValue(ctx, character, &host);
    // Leaves the host's path reference as the only link, so the lookups below cannot succeed
    // through the old variant.
    character.SetUndefined();

    // Once the clip is unloaded its path leads nowhere and the conversion yields no character,
    // until another one appears under the same path.
    clip->Unload();
    VASVariant out;
    bridge->ConvertFromQvxValue(host, &out);
    EXPECT_EQ(out.ToCharacter(ctx), nullptr);

    EventTestTarget* again = new EventTestTarget(root, "_level0.clip");
    bridge->ConvertFromQvxValue(host, &out);
    EXPECT_EQ(out.ToCharacter(ctx), again);
    // Both values let go of the new character before it is deleted.
    out.SetUndefined();
    host.SetUndefined();
    delete again;
}

TEST_F(QvxHostValueBridgeTest, ObjectOfADottedClassPathIsBuiltThroughThePackages)
{
    // Creates the nested packages and returns the innermost, "sub", which is where the class is
    // then stored.
    VASScriptObject* package =
        Runtime().MakePackage(Global(), ctx.GetLookup(), Runtime().GetPrototype(kVASBuiltinObject), "pkg.sub");
    ASSERT_NE(package, nullptr);
    // A constructor that stores its first argument as "x" and its second as "y", so the test can
    // see that arguments arrive, and in which order.
    VASVariant keeper = level0->DefineKeeper("Keeper", {"x", "y"});
    package->SetMemberRaw(ctx.GetLookup(), Atom("Point"), keeper, 0);
    Global()->SetMemberRaw(ctx.GetLookup(), Atom("Point"), keeper, 0);
    Member(Global(), "pkg").GetObject()->SetMemberRaw(ctx.GetLookup(), Atom("number"), VASVariant(5.0), 0);
    std::string longName(300, 'p');
    // The package is stored under the first 255 of the 300 characters, while the row below asks
    // with all 300; it is found only because the lookup cuts the name at the same length.
    Runtime().MakePackage(Global(), ctx.GetLookup(), nullptr, longName.substr(0, 255).c_str())
        ->SetMemberRaw(ctx.GetLookup(), Atom("Point"), keeper, 0);

    QvxValue args[2] = {QvxValue(3.0), QvxValue("four")};
    struct Row
    {
        std::string path;
        bool made;
    };
    const Row rows[] = {
        {"pkg.sub.Point", true},
        {"Point", true},
        {longName + ".Point", true},  // a package name is cut at 255 characters
        {"pkg.missing.Point", false},
        {"nopkg.sub.Point", false},
        {"pkg.sub.Missing", false},
        {"pkg.number.Point", false},  // not an object
    };
    // Building an object puts arguments on the script stack, and every row must leave its height
    // unchanged, the failing ones included.
    uint32_t top = ctx.GetStack().GetTopIndex();
    for (const Row& row : rows)
    {
        QvxValue out;
        // Gives the target something to lose: a failed build must leave undefined and not the old
        // string.
        bridge->MakeStringValue(ctx, &out, "replaced");
        bridge->MakeObjectValue(ctx, &out, row.path.c_str(), args, 2);
        EXPECT_EQ(ctx.GetStack().GetTopIndex(), top) << row.path;
        if (!row.made)
        {
            EXPECT_EQ(Describe(out), "0x0") << row.path;
            continue;
        }
        ASSERT_EQ(Describe(out), "0x46 object") << row.path;
        VASVariant made;
        bridge->ConvertFromQvxValue(out, &made);
        EXPECT_EQ(Script(Member(made.GetObject(), "x")), "3 3") << row.path;
        EXPECT_EQ(Script(Member(made.GetObject(), "y")), "5 four") << row.path;
    }

    // No class path: a plain Object.
    QvxValue plain;
    // The arguments are passed although there is no constructor to take them; the result is still
    // an object with the built-in Object prototype.
    bridge->MakeObjectValue(ctx, &plain, nullptr, args, 2);
    ASSERT_EQ(Describe(plain), "0x46 object");
    EXPECT_EQ(static_cast<VASScriptable*>(plain.GetPointer())->GetPrototype(),
              Runtime().GetPrototype(kVASBuiltinObject));
}

TEST_F(QvxHostValueBridgeTest, HostFunctionsReceiveThisAndArgumentsAndAnswerTheScript)
{
    // Starts with one reference, which belongs to the test and is released near the end.
    auto* handler = new RecordingHandler();
    handler->root = root;
    QvxValue hostFunction;
    bridge->MakeFunctionValue(ctx, &hostFunction, handler, 77);
    ASSERT_EQ(Describe(hostFunction), "0x46 function");
    VASVariant function;
    bridge->ConvertFromQvxValue(hostFunction, &function);
    ASSERT_EQ(function.GetType(), kVASTypeFunction);
    auto* callable = static_cast<VASCallable*>(function.GetClosure().GetFunction());
    EXPECT_EQ(callable->GetParamCount(), -1);

    // Calls the function with `this` and arguments; the result starts as 42.
    auto call = [&](VASScriptable* self, std::vector<VASVariant> args) {
        // Pushes the last argument first, so the first one ends on top, where the call info's
        // index points. The decrement inside the condition keeps the unsigned counter from
        // wrapping when there are no arguments.
        for (size_t i = args.size(); i-- > 0;)
            ctx.GetStack().Push(args[i]);
        VASVariant result(42.0);
        VASCallInfo info(&result, self, ctx, uint32_t(args.size()), ctx.GetStack().GetTopIndex());
        callable->Invoke(info, nullptr, nullptr);
        // The caller removes the arguments; the invoked function leaves them on the stack.
        ctx.GetStack().Pop(uint32_t(args.size()));
        return Script(result);
    };

    // Without arguments: a null first-argument pointer; an undefined result changes nothing.
    EXPECT_EQ(call(clip, {}), "3 42");
    // A missing `this` reaches the handler as null (0x1), not as an absent value.
    EXPECT_EQ(call(nullptr, {VASVariant(1.0), VASVariant(Atom("two"))}), "3 42");
    handler->answer = [](QvxValue* result) { result->SetString("back"); };
    // A super proxy standing for the clip: the handler must be told of the clip itself, as the
    // third expected line shows.
    VASSuperProxy* proxy = VASSuperProxy::Create(ctx.GetLookup(), Runtime().GetPrototype(kVASBuiltinObject), clip,
                                                 VASClosureRef());
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(call(proxy, {VASVariant(true)}), "5 back");
    proxy->ReleaseChecked();
    EXPECT_EQ(handler->calls,
              (std::vector<std::string>{"this 0x48 _level0.clip first null count 0 user 77 root",
                                        "this 0x1 first at 1 count 2 user 77 | 0x3 1 | 0x44 two root",
                                        "this 0x48 _level0.clip first at 1 count 1 user 77 | 0x2 true root"}));

    // Called by a script through the dispatch, with the character as `this`.
    VASVariant args[1] = {VASVariant(Atom("from script"))};
    // The dispatch takes the arguments as an array, so this path does its own stacking and must
    // still hand the handler the same layout.
    EXPECT_TRUE(QvxEventDispatch::CallFunction(clip, function, args, 1));
    EXPECT_EQ(handler->calls.back(), "this 0x48 _level0.clip first at 1 count 1 user 77 | 0x44 from script root");

    // The function object holds the handler until the collector frees it.
    EXPECT_EQ(handler->GetRefCount(), 2);
    // Both the script variant and the host value must let go, or the collection would keep the
    // function and its handler. After it `callable` points to a freed object until it is set again
    // below.
    function.SetUndefined();
    hostFunction.SetUndefined();
    collector->Collect(nullptr);
    EXPECT_EQ(handler->GetRefCount(), 1);
    handler->Release();

    // A function without a handler does nothing.
    bridge->MakeFunctionValue(ctx, &hostFunction, nullptr, 0);
    bridge->ConvertFromQvxValue(hostFunction, &function);
    // The helper captured this pointer by reference, so assigning it here makes the next call go
    // to the function without a handler.
    callable = static_cast<VASCallable*>(function.GetClosure().GetFunction());
    EXPECT_EQ(call(clip, {VASVariant(1.0)}), "3 42");
}
} // namespace
