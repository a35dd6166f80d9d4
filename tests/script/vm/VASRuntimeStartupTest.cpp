/*
 * Starts the runtime against a fake movie root and checks what start-up leaves behind: hidden
 * members on _global, lazy classes on their holders, linked Object and Function prototypes, and a
 * MovieClip class from the root or a fallback. The fixture prepares the root first and leaves the
 * start to the test, so factories and services can still be changed in between. Factories count
 * their runs in file-level arrays, which is how the tests tell a declared class from a built one.
 * Further tests cover class registration by name, packages, class names for messages, conversions
 * of lazy values and clearing the runtime.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "script/vm/VASClassServices.h"
#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASProtoObject.h"
#include "tests/script/vm/ScriptFixture.h"
#include "tests/support/fakes/FakeScriptRoot.h"

namespace
{
// Counting factories of the fake root: each builds its class the way the built-in
// classes do and publishes the constructor on the holder it was declared on.
int g_runs[kVASBuiltinCount];
// Where a factory publishes its constructor; null means _global. A factory receives only the
// runtime and cannot tell on which object its class was declared, so a test that builds a class
// living elsewhere must fill in the slot first.
VASScriptObject* g_holder[kVASBuiltinCount];

void NoMethod(const VASCallInfo&) {}

// Each id gets its own plain function with the id built in, so the root's factory table can hold
// it and the run is counted in the slot of that class.
template <VASBuiltin kId>
VASClosureRef CountingFactory(VASRuntime* runtime)
{
    ++g_runs[kId];
    VASLookupContext lookup{runtime, 8};
    VASNativeFunction* constructor = VASNativeFunction::Create(lookup, NoMethod);
    VASProtoObject* prototype = VASProtoObject::Create(lookup, runtime->GetPrototype(kVASBuiltinObject));
    VASClosureRef closure(constructor, nullptr);
    VASProtoObject::LinkConstructor(lookup, prototype, closure);
    runtime->RegisterPrototype(kId, prototype);
    VASVariant value;
    value.SetClosure(closure);
    VASScriptObject* holder = g_holder[kId] ? g_holder[kId] : runtime->GetGlobal();
    holder->SetMemberRaw(lookup, runtime->GetBuiltin(kId), value, 0);
    prototype->ReleaseChecked();
    constructor->ReleaseChecked();
    return closure;
}

// The MovieClip class a movie root gives.
VASClosureRef MovieClipMaker(VASRuntime* runtime)
{
    VASLookupContext lookup{runtime, 8};
    VASNativeFunction* constructor = VASNativeFunction::Create(lookup, NoMethod);
    VASProtoObject* prototype = VASProtoObject::Create(lookup, runtime->GetPrototype(kVASBuiltinObject));
    VASClosureRef closure(constructor, nullptr);
    VASProtoObject::LinkConstructor(lookup, prototype, closure);
    // The marker tells this prototype from the one start-up makes when the root gives no MovieClip
    // class.
    VASVariant marker(true);
    prototype->SetMemberRaw(lookup, lookup.Intern("fromRoot"), marker, 0);
    runtime->RegisterPrototype(kVASBuiltinMovieClip, prototype);
    prototype->ReleaseChecked();
    constructor->ReleaseChecked();
    return closure;
}

// Keeps the names in visiting order and ignores values and attributes; which members arrive here
// is decided by the flags given to VisitMembers.
class NameCollector : public VASMemberVisitor
{
public:
    void Visit(const VASAtom& name, const VASVariant&, uint8_t) override { names.push_back(name.GetText()); }
    std::vector<std::string> names;
};

class VASRuntimeStartupTest : public ScriptTest
{
protected:
    // Prepares the root without starting the runtime, so a test can still change factories, the
    // MovieClip maker or the class services before it calls Start.
    void SetUp() override
    {
        ScriptTest::SetUp();
        // The arrays outlive a single test. Counts would add up across tests, and a holder left
        // over from an earlier one would point to an object that is gone.
        for (uint32_t i = 0; i < kVASBuiltinCount; ++i)
        {
            g_runs[i] = 0;
            g_holder[i] = nullptr;
        }
        root = std::make_unique<FakeScriptRoot>(&Runtime(), log);
        // Only these three classes get a factory here. The others are declared all the same but
        // resolve to nothing, which the checks on String rely on.
        root->classFactories[kVASBuiltinMath] = CountingFactory<kVASBuiltinMath>;
        root->classFactories[kVASBuiltinArray] = CountingFactory<kVASBuiltinArray>;
        root->classFactories[kVASBuiltinPoint] = CountingFactory<kVASBuiltinPoint>;
        root->characterMembers = {"_x", "_y", "tabEnabled"};
    }
    void TearDown() override
    {
        // The runtime lets go of its global object while the root still exists, and the root goes
        // before the base class tears down, because it was given a pointer to the runtime.
        Runtime().SetGlobal(nullptr);
        root.reset();
        ScriptTest::TearDown();
    }
    // A failed assertion in here returns from this helper only, and the calling test goes on. The
    // pointer kept in global is borrowed: the fixture takes no reference, so it must not be used
    // after the runtime has replaced its global object.
    void Start()
    {
        ASSERT_TRUE(Runtime().Init(root.get()));
        global = Runtime().GetGlobal();
        ASSERT_NE(global, nullptr);
    }
    // Reads without building a lazy class. A name that is not there gives an undefined value, so a
    // test can check for absence by type.
    VASVariant Member(VASScriptable* object, const char* name)
    {
        VASVariant out;
        if (!object->GetMemberRaw(ctx.GetLookup(), Atom(name), &out))
            out.SetUndefined();
        return out;
    }
    // Follows a dotted path from _global, one member for each part. For "flash.geom" the first dot
    // is at 5, so "flash" is read and start moves to 6; no further dot is found, so the rest,
    // "geom", is read and the loop ends. It stops early when a part yields no object.
    VASScriptObject* Package(const char* name)
    {
        VASScriptObject* object = global;
        std::string path = name;
        size_t start = 0;
        while (object && start <= path.size())
        {
            size_t dot = path.find('.', start);
            std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
            object = Member(object, part.c_str()).GetObject();
            if (dot == std::string::npos)
                break;
            start = dot + 1;
        }
        return object;
    }
    // Flags of 0 give the enumerable members, and kVASVisitDontEnum adds the hidden ones. The flag
    // added here does not drop lazy classes: Math is listed before it has been built.
    std::vector<std::string> Names(VASScriptable* object, uint32_t flags)
    {
        NameCollector names;
        object->VisitMembers(ctx.GetLookup(), names, flags | kVASVisitNoPlaceholders, object);
        return names.names;
    }

    std::unique_ptr<FakeScriptRoot> root;
    VASScriptObject* global = nullptr;
};
}  // namespace

TEST_F(VASRuntimeStartupTest, StartupPutsNothingEnumerableOnGlobal)
{
    Start();
    EXPECT_TRUE(Names(global, 0).empty());
    // With hidden members included the same object lists its classes, functions and packages, so
    // the empty list above comes from their attributes and not from an empty global.
    std::vector<std::string> all = Names(global, kVASVisitDontEnum);
    for (const char* name : {"Object", "Function", "MovieClip", "trace", "parseInt", "ASnative", "screenToWorld",
                             "imecommand", "Math", "Kly", "flash", "System"})
        EXPECT_NE(std::find(all.begin(), all.end(), name), all.end()) << name;
    // Set once more, still one member each.
    EXPECT_EQ(std::count(all.begin(), all.end(), "getInputLanguage"), 1);
    // Only _global's own members are made DontEnum: a package's classes enumerate.
    EXPECT_EQ(Names(Package("flash.geom"), 0).size(), 5u);
}

TEST_F(VASRuntimeStartupTest, EveryDeclaredClassIsALazyMemberOfItsHolder)
{
    Start();
    // An empty holder means _global; any other text is a dotted package path for Package.
    struct Row
    {
        const char* holder;
        VASBuiltin id;
    } rows[] = {
        {"", kVASBuiltinMath},
        {"", kVASBuiltinArray},
        {"", kVASBuiltinNumber},
        {"", kVASBuiltinString},
        {"", kVASBuiltinBoolean},
        {"", kVASBuiltinColor},
        {"", kVASBuiltinButton},
        {"", kVASBuiltinMovieClipLoader},
        {"", kVASBuiltinLoadVars},
        {"", kVASBuiltinStage},
        {"", kVASBuiltinSelection},
        {"", kVASBuiltinAsBroadcaster},
        {"", kVASBuiltinMouse},
        {"", kVASBuiltinTextField},
        {"", kVASBuiltinTextFormat},
        {"", kVASBuiltinTextSnapshot},
        {"", kVASBuiltinDate},
        {"", kVASBuiltinSharedObject},
        {"", kVASBuiltinKly},
        {"flash.geom", kVASBuiltinTransform},
        {"flash.geom", kVASBuiltinMatrix},
        {"flash.geom", kVASBuiltinPoint},
        {"flash.geom", kVASBuiltinRectangle},
        {"flash.geom", kVASBuiltinColorTransform},
        {"System", kVASBuiltinCapabilities},
        {"System", kVASBuiltinIME},
        {"flash.external", kVASBuiltinExternalInterface},
        {"flash.display", kVASBuiltinBitmapData},
        {"flash.filters", kVASBuiltinBitmapFilter},
        {"flash.filters", kVASBuiltinDropShadowFilter},
        {"flash.filters", kVASBuiltinGlowFilter},
        {"flash.filters", kVASBuiltinBlurFilter},
        {"flash.filters", kVASBuiltinBevelFilter},
        {"flash.filters", kVASBuiltinColorMatrixFilter},
    };
    for (const Row& row : rows)
    {
        const char* name = VASBuiltinAtoms::GetText(row.id);
        VASScriptObject* holder = *row.holder ? Package(row.holder) : global;
        ASSERT_NE(holder, nullptr) << row.holder;
        VASVariant value = Member(holder, name);
        EXPECT_EQ(value.GetType(), kVASTypeLazyClass) << name;
        EXPECT_TRUE(Runtime().IsLazyClassDeclared(Runtime().GetBuiltin(row.id))) << name;
        // The root was asked for each factory; nothing was built.
        EXPECT_EQ(g_runs[row.id], 0) << name;
    }
    // The table has 34 rows and the root must have been asked exactly 34 times. A class that
    // start-up declares without a row here, or asks for twice, breaks the equality, so a new
    // start-up class needs a row as well.
    EXPECT_EQ(root->factoryQueries, int(sizeof rows / sizeof rows[0]));
    // The packages share their first component.
    EXPECT_EQ(Names(Package("flash"), kVASVisitDontEnum).size(), 4u);
    // Sound and StyleSheet are declared by others, not at start-up.
    EXPECT_FALSE(Runtime().IsLazyClassDeclared(Runtime().GetBuiltin(kVASBuiltinSound)));
    EXPECT_FALSE(Runtime().IsLazyClassDeclared(Runtime().GetBuiltin(kVASBuiltinStyleSheet)));
}

TEST_F(VASRuntimeStartupTest, LazyClassIsBuiltOnceOnFirstUseAndAClassWithoutFactoryIsUndefined)
{
    Start();
    EXPECT_EQ(Member(global, "Math").GetType(), kVASTypeLazyClass);
    // Declaring again keeps the one entry.
    EXPECT_FALSE(Runtime().DeclareLazyClass(ctx.GetLookup(), global, kVASBuiltinMath, CountingFactory<kVASBuiltinMath>));

    // Looking up the prototype by id counts as first use and runs the factory; the second lookup
    // has to find what the first one filed.
    VASScriptObject* prototype = Runtime().GetPrototype(kVASBuiltinMath);
    ASSERT_NE(prototype, nullptr);
    EXPECT_EQ(Runtime().GetPrototype(kVASBuiltinMath), prototype);
    EXPECT_EQ(g_runs[kVASBuiltinMath], 1);
    // No holder was set for Math, so its factory wrote the constructor over the lazy value on
    // _global.
    EXPECT_EQ(Member(global, "Math").GetType(), kVASTypeFunction);
    EXPECT_EQ(prototype->GetPrototype(), Runtime().GetPrototype(kVASBuiltinObject));

    // A package class resolves when its value is converted, and lands on its package.
    g_holder[kVASBuiltinPoint] = Package("flash.geom");
    // This is the value from before the build. Converting it builds the class, but the member on
    // the package has to be read again to see the constructor that took its place.
    VASVariant point = Member(Package("flash.geom"), "Point");
    ASSERT_NE(point.ToObject(ctx), nullptr);
    EXPECT_EQ(Member(Package("flash.geom"), "Point").GetType(), kVASTypeFunction);
    EXPECT_EQ(g_runs[kVASBuiltinPoint], 1);

    // String has no factory on this root: declared, resolving to nothing.
    VASVariant string = Member(global, "String");
    EXPECT_EQ(string.GetType(), kVASTypeLazyClass);
    EXPECT_EQ(string.ToObject(ctx), nullptr);
    EXPECT_EQ(Runtime().GetPrototype(kVASBuiltinString), nullptr);
    EXPECT_TRUE(string.ToClosure(ctx).IsEmpty());
}

TEST_F(VASRuntimeStartupTest, ObjectAndFunctionPrototypesAreLinked)
{
    Start();
    VASScriptObject* objectPrototype = Runtime().GetPrototype(kVASBuiltinObject);
    VASScriptObject* functionPrototype = Runtime().GetPrototype(kVASBuiltinFunction);
    ASSERT_NE(objectPrototype, nullptr);
    ASSERT_NE(functionPrototype, nullptr);
    // The prototype chain runs from Function.prototype to Object.prototype and ends there with
    // null.
    EXPECT_EQ(objectPrototype->GetPrototype(), nullptr);
    EXPECT_EQ(functionPrototype->GetPrototype(), objectPrototype);

    VASScriptObject* objectFunction = Member(global, "Object").GetObject();
    VASScriptObject* functionFunction = Member(global, "Function").GetObject();
    ASSERT_NE(objectFunction, nullptr);
    ASSERT_NE(functionFunction, nullptr);
    // A constructor and its prototype point at each other, through "constructor" one way and
    // "prototype" the other, so the links are checked from both ends.
    EXPECT_EQ(Member(objectPrototype, "constructor").GetObject(), objectFunction);
    EXPECT_EQ(Member(functionPrototype, "constructor").GetObject(), functionFunction);
    EXPECT_EQ(Member(objectFunction, "prototype").GetObject(), objectPrototype);
    // Constructors are functions too and inherit from Function.prototype, and that includes
    // Function itself.
    EXPECT_EQ(objectFunction->GetPrototype(), functionPrototype);
    EXPECT_EQ(functionFunction->GetPrototype(), functionPrototype);

    // Methods sit where they belong, DontEnum, and link to Function.prototype.
    VASVariant registerClass;
    ASSERT_TRUE(objectFunction->FindMember(ctx.GetLookup(), Atom("registerClass"), &registerClass));
    // registerClass is locked as well as hidden, while apply below is only hidden, so a script can
    // replace or delete apply but not registerClass.
    EXPECT_EQ(registerClass.GetAttributes(), kVASAttrDontEnum | kVASAttrDontDelete | kVASAttrReadOnly);
    EXPECT_EQ(registerClass.GetObject()->GetPrototype(), functionPrototype);
    VASVariant apply;
    ASSERT_TRUE(functionPrototype->FindMember(ctx.GetLookup(), Atom("apply"), &apply));
    EXPECT_EQ(apply.GetAttributes(), kVASAttrDontEnum);
    EXPECT_TRUE(Member(objectPrototype, "hasOwnProperty").IsFunctionLike());
    EXPECT_EQ(Member(global, "parseInt").GetObject()->GetPrototype(), functionPrototype);

    // new Object() starts from a plain object of Object.prototype.
    VASScriptObject* made = static_cast<VASCallable*>(objectFunction)->CreateNewObject(ctx);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetPrototype(), objectPrototype);
    // CreateNewObject hands its caller a reference, which has to be given back.
    made->ReleaseChecked();
}

TEST_F(VASRuntimeStartupTest, MovieClipClassComesFromTheRootOrAStandIn)
{
    // Has to be set before Start, because start-up is when the root is asked for its MovieClip
    // class.
    root->movieClipMaker = MovieClipMaker;
    Start();
    EXPECT_EQ(root->movieClipClassesMade, 1);
    VASScriptObject* prototype = Runtime().GetPrototype(kVASBuiltinMovieClip);
    ASSERT_NE(prototype, nullptr);
    EXPECT_TRUE(Member(prototype, "fromRoot").GetBool());
    // MovieClipMaker does not write to _global itself, so the constructor found there was put in
    // place by the start.
    EXPECT_EQ(Member(Member(global, "MovieClip").GetObject(), "prototype").GetObject(), prototype);

    // The character member table is the root's.
    EXPECT_EQ(root->memberTableFills, 1);
    VASCharacterMemberTable* members = Runtime().GetCharacterMemberTable();
    ASSERT_NE(members, nullptr);
    ASSERT_NE(members->Find(Atom("tabEnabled")), nullptr);
    // Members are numbered from 0 in the order the fixture listed them: _x is 0, _y is 1 and
    // tabEnabled is 2. Find answers a pointer to the number, which keeps index 0 apart from an
    // unknown name.
    EXPECT_EQ(*members->Find(Atom("tabEnabled")), 2);
}

TEST_F(VASRuntimeStartupTest, MovieClipStandInWithoutARootClass)
{
    // The test programs start the SDK, whose classes provide the Key object: take that
    // service away for this start.
    const VASClassServices saved = VAS_GetClassServices();
    // The services are shared by the whole program, so a changed copy is installed for the start
    // and the saved one is kept to restore.
    VASClassServices withoutKey = saved;
    withoutKey.makeKeyObject = nullptr;
    VAS_SetClassServices(withoutKey);
    Start();
    // Restored before the first assertion that could leave this test, so later tests find the Key
    // service again. A failed assertion inside Start only leaves Start, so this line still runs
    // then.
    VAS_SetClassServices(saved);
    VASScriptObject* prototype = Runtime().GetPrototype(kVASBuiltinMovieClip);
    ASSERT_NE(prototype, nullptr);
    EXPECT_EQ(prototype->GetPrototype(), Runtime().GetPrototype(kVASBuiltinObject));
    VASScriptObject* constructor = Member(global, "MovieClip").GetObject();
    ASSERT_NE(constructor, nullptr);
    EXPECT_EQ(Member(prototype, "constructor").GetObject(), constructor);
    // Without class services there is no Key object: the name stays free.
    EXPECT_EQ(Member(global, "Key").GetType(), kVASTypeUndefined);
}

TEST_F(VASRuntimeStartupTest, CurrentPrototypeFollowsAReplacedPrototypeMember)
{
    Start();
    VASScriptObject* builtin = Runtime().GetPrototype(kVASBuiltinArray);
    ASSERT_NE(builtin, nullptr);
    // GetPrototype answers what was filed under the id, while GetCurrentPrototype goes by the
    // "prototype" member of the class on _global. The two agree until a script assigns that
    // member.
    EXPECT_EQ(Runtime().GetCurrentPrototype(ctx, kVASBuiltinArray), builtin);

    VASScriptObject* replacement = VASScriptObject::Create(ctx.GetLookup(), nullptr);
    VASVariant value;
    value.SetObject(replacement);
    // The test gives up its own reference; from here on value keeps the replacement alive.
    replacement->ReleaseChecked();
    VASScriptObject* array = Member(global, "Array").GetObject();
    ASSERT_NE(array, nullptr);
    array->SetMember(ctx, Atom("prototype"), value, 0);
    EXPECT_EQ(Runtime().GetCurrentPrototype(ctx, kVASBuiltinArray), replacement);
    // The filed prototype does not follow the assignment, so code that goes by id keeps the
    // built-in one.
    EXPECT_EQ(Runtime().GetPrototype(kVASBuiltinArray), builtin);

    // A prototype member that is not an object falls back to the filed prototype.
    array->SetMember(ctx, Atom("prototype"), VASVariant(3.0), 0);
    EXPECT_EQ(Runtime().GetCurrentPrototype(ctx, kVASBuiltinArray), builtin);
    // So does a class _global no longer holds.
    global->DeleteMember(ctx.GetLookup(), Atom("Array"));
    EXPECT_EQ(Runtime().GetCurrentPrototype(ctx, kVASBuiltinArray), builtin);
    // Neither the replaced member nor the deleted class caused a second build.
    EXPECT_EQ(g_runs[kVASBuiltinArray], 1);
}

TEST_F(VASRuntimeStartupTest, RegisteredClassNamesFoldCaseUpToSwf6Only)
{
    Start();
    // Any function would do as the registered class; this one exists right after the start.
    VASScriptObject* constructor = Member(global, "Function").GetObject();
    VASClosureRef closure(constructor, nullptr);
    // The flag says whether a class registered as "Foo" also answers to "foo" for that version.
    struct Row
    {
        uint8_t version;
        bool foundAsLowerCase;
    } rows[] = {{5, true}, {6, true}, {7, false}, {8, false}};
    for (const Row& row : rows)
    {
        VASLookupContext lookup{&Runtime(), row.version};
        ASSERT_TRUE(Runtime().RegisterClass(lookup, Atom("Foo"), closure));
        // Made anew for each row, so after a failed search it is still empty and GetFunction
        // answers null.
        VASClosureRef found;
        EXPECT_EQ(Runtime().FindRegisteredClass(lookup, Atom("foo"), &found), row.foundAsLowerCase)
            << int(row.version);
        EXPECT_EQ(found.GetFunction(), row.foundAsLowerCase ? closure.GetFunction() : nullptr);
        // Registering under the other case replaces the entry where names fold.
        ASSERT_TRUE(Runtime().RegisterClass(lookup, Atom("FOO"), closure));
        // The overload without a lookup context compares the exact spelling. In version 6,
        // registering "FOO" reuses the entry spelled "Foo", so "FOO" is not found and both sides
        // are true. In version 7 "FOO" has an entry of its own, so both sides are false.
        EXPECT_EQ(Runtime().FindRegisteredClass(Atom("FOO")) == nullptr, row.foundAsLowerCase) << int(row.version);
        // Where names fold, "foo" removes the one entry. In versions 7 and 8 it matches neither
        // "Foo" nor "FOO", and both stay registered.
        EXPECT_EQ(Runtime().UnregisterClass(lookup, Atom("foo")), row.foundAsLowerCase);
        // Version 7 tells the spellings apart, so the two calls remove whatever the row has left
        // under either one and the next row starts without these names. After a folding row there
        // is nothing left for them to remove.
        VASLookupContext exact{&Runtime(), 7};
        Runtime().UnregisterClass(exact, Atom("Foo"));
        Runtime().UnregisterClass(exact, Atom("FOO"));
        EXPECT_FALSE(Runtime().FindRegisteredClass(exact, Atom("Foo"), &found));
    }
}

TEST_F(VASRuntimeStartupTest, MakePackageReusesExistingComponents)
{
    Start();
    VASScriptObject* objectPrototype = Runtime().GetPrototype(kVASBuiltinObject);
    // MakePackage walks the path below the given object and creates only the parts that are not
    // there yet. flash.geom exists since start-up, and a new object in its place would hide the
    // classes declared on it.
    VASScriptObject* geom = Runtime().MakePackage(global, ctx.GetLookup(), objectPrototype, "flash.geom");
    ASSERT_NE(geom, nullptr);
    EXPECT_EQ(geom, Package("flash.geom"));
    EXPECT_EQ(Runtime().MakePackage(global, ctx.GetLookup(), objectPrototype, "flash.geom"), geom);

    VASScriptObject* deep = Runtime().MakePackage(global, ctx.GetLookup(), objectPrototype, "com.acme.ui");
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(Package("com.acme.ui"), deep);
    EXPECT_EQ(deep->GetPrototype(), objectPrototype);
    // com.acme was made on the way to com.acme.ui, so asking for the shorter path finds that
    // object.
    EXPECT_EQ(Runtime().MakePackage(global, ctx.GetLookup(), objectPrototype, "com.acme"), Package("com.acme"));

    // A component that is not an object is replaced; an overlong one is cut at 255 bytes.
    global->SetMember(ctx, Atom("num"), VASVariant(4.0), 0);
    VASScriptObject* num = Runtime().MakePackage(global, ctx.GetLookup(), nullptr, "num");
    ASSERT_NE(num, nullptr);
    EXPECT_EQ(Member(global, "num").GetObject(), num);
    // Of the 300 bytes the first 255 become the member name and the other 45 are lost, so two
    // names that differ only after byte 255 would lead to the same package.
    std::string longName(300, 'p');
    VASScriptObject* cut = Runtime().MakePackage(global, ctx.GetLookup(), nullptr, longName.c_str());
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(Member(global, std::string(255, 'p').c_str()).GetObject(), cut);
}

TEST_F(VASRuntimeStartupTest, ClassNamesForMessages)
{
    Start();
    VASScriptObject* objectFunction = Member(global, "Object").GetObject();
    // Nothing on _global refers to this object, so no name can be found for it.
    VASScriptObject* stray = VASScriptObject::Create(ctx.GetLookup(), nullptr);
    // Covers the forms a name can take: a constructor gives its class name, a prototype adds
    // ".prototype", a package gives its own name, and an object that cannot be found gives a fixed
    // text instead of null.
    struct Row
    {
        VASScriptObject* object;
        const char* name;
    } rows[] = {
        {objectFunction, "Object"},
        {Runtime().GetPrototype(kVASBuiltinObject), "Object.prototype"},
        {Runtime().GetPrototype(kVASBuiltinFunction), "Function.prototype"},
        {Package("flash"), "flash"},
        {stray, "<unknown>"},
    };
    for (const Row& row : rows)
        EXPECT_STREQ(Runtime().FindClassName(row.object).GetText(), row.name);
    stray->ReleaseChecked();
}

TEST_F(VASRuntimeStartupTest, ClearKeepingHostGlobalsLeavesExactlyTheThree)
{
    Start();
    global->SetMember(ctx, Atom("qvxPlayer"), VASVariant(Atom("host")), 0);
    global->SetMember(ctx, Atom("qvxArg"), VASVariant(7.0), 0);
    global->SetMember(ctx, Atom("other"), VASVariant(1.0), 0);
    // Builds Math first, so the clear has a built class to drop as well as lazy ones.
    Runtime().GetPrototype(kVASBuiltinMath);
    // Shows that a collector is attached before the clear; otherwise the null answer further down
    // would prove nothing.
    EXPECT_EQ(Runtime().GetCycleCollector(), collector);

    Runtime().Clear(true);
    VASScriptObject* fresh = Runtime().GetGlobal();
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, global);
    std::vector<std::string> names = Names(fresh, kVASVisitDontEnum);
    // Sorted because only the set of names matters here, not the order in which members are
    // visited.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"qvxArg", "qvxLanguage", "qvxPlayer"}));
    EXPECT_STREQ(Member(fresh, "qvxPlayer").ToAtom(ctx).GetText(), "host");
    EXPECT_EQ(Member(fresh, "qvxArg").ToNumber(ctx), 7.0);
    // The test did not set this member, yet its name is among the three: the clear creates it with
    // an undefined value.
    EXPECT_EQ(Member(fresh, "qvxLanguage").GetType(), kVASTypeUndefined);
    // The class tables are empty and the movie root is forgotten.
    EXPECT_EQ(Runtime().GetPrototype(kVASBuiltinObject), nullptr);
    EXPECT_EQ(Runtime().GetPrototype(kVASBuiltinMath), nullptr);
    EXPECT_FALSE(Runtime().IsLazyClassDeclared(Runtime().GetBuiltin(kVASBuiltinMath)));
    EXPECT_EQ(Runtime().GetRoot(), nullptr);
    EXPECT_EQ(Runtime().GetCycleCollector(), nullptr);

    Runtime().Clear(false);
    EXPECT_EQ(Runtime().GetGlobal(), nullptr);
    // The object this pointed to belonged to the runtime before the clears, so the fixture forgets
    // it too.
    global = nullptr;
}

TEST_F(VASRuntimeStartupTest, InstallMethodsAnswersFunctionPrototype)
{
    Start();
    // The pair of nulls marks the end of the table; InstallMethods gets no count, so leaving it
    // out would let the loop run past the array.
    static const VASMethodEntry methods[] = {{"one", NoMethod}, {"two", NoMethod}, {nullptr, nullptr}};
    VASScriptObject* object = VASScriptObject::Create(ctx.GetLookup(), nullptr);
    // The result is the prototype the new functions were linked to, as the check on "two" shows.
    EXPECT_EQ(VASScriptObject::InstallMethods(object, ctx.GetLookup(), methods, kVASAttrReadOnly),
              Runtime().GetPrototype(kVASBuiltinFunction));
    VASVariant two;
    ASSERT_TRUE(object->FindMember(ctx.GetLookup(), Atom("two"), &two));
    EXPECT_EQ(two.GetAttributes(), kVASAttrReadOnly);
    EXPECT_EQ(two.GetObject()->GetPrototype(), Runtime().GetPrototype(kVASBuiltinFunction));
    object->ReleaseChecked();
}

TEST_F(VASRuntimeStartupTest, LazyClassValuesConvertThroughTheRegistry)
{
    Start();
    VASVariant math = Member(global, "Math");      // has a factory
    VASVariant string = Member(global, "String");  // has none
    ASSERT_EQ(math.GetType(), kVASTypeLazyClass);
    ASSERT_EQ(string.GetType(), kVASTypeLazyClass);
    // Goes through pointers and not copies, because the comparison below tells by address which of
    // the two values it has and picks the other.
    for (const VASVariant* value : {&math, &string})
    {
        const char* name = value->GetAtom().GetText();
        // Conversions to number, boolean and text give fixed answers without building the class.
        // That is why String, which has no factory, answers the same as Math, and why the run
        // count is still 0 after the loop.
        EXPECT_EQ(value->ToNumber(ctx), 0.0) << name;
        EXPECT_TRUE(value->ToBoolean(ctx)) << name;
        EXPECT_STREQ(value->ToAtom(ctx).GetText(), "[type Function]") << name;
        // Two lazy values are loosely equal whatever class they name.
        EXPECT_TRUE(value->LooseEquals(value == &math ? string : math, ctx)) << name;
        // The value converts to 0 but is not loosely equal to 0, so the comparison does not go
        // through ToNumber.
        EXPECT_FALSE(value->LooseEquals(VASVariant(0.0), ctx)) << name;
    }
    EXPECT_EQ(g_runs[kVASBuiltinMath], 0);

    // Conversions to an object or a primitive build the class; one that cannot be
    // built stays as it is.
    VASVariant primitive;
    math.ToPrimitive(&primitive, ctx);
    EXPECT_EQ(primitive.GetType(), kVASTypeFunction);
    EXPECT_EQ(primitive.GetObject(), Member(global, "Math").GetObject());
    EXPECT_EQ(g_runs[kVASBuiltinMath], 1);
    string.ToPrimitive(&primitive, ctx);
    EXPECT_EQ(primitive.GetType(), kVASTypeLazyClass);
    // math still holds the lazy value read before the build, so this conversion finds the
    // constructor through the registry, and the count stays at 1.
    EXPECT_EQ(math.ToObject(ctx), Member(global, "Math").GetObject());
    EXPECT_EQ(g_runs[kVASBuiltinMath], 1);
}

TEST_F(VASRuntimeStartupTest, StyleSheetIsDeclaredOnTheTextFieldClassWithTheRootFactory)
{
    root->classFactories[kVASBuiltinStyleSheet] = CountingFactory<kVASBuiltinStyleSheet>;
    Start();
    // A plain object is enough to play the TextField class. It is also set as the holder, so that
    // the factory replaces the lazy value on this object and not on _global.
    VASScriptObject* textField = VASScriptObject::Create(ctx.GetLookup(), nullptr);
    g_holder[kVASBuiltinStyleSheet] = textField;
    EXPECT_TRUE(Runtime().DeclareStyleSheetClass(ctx.GetLookup(), textField));
    EXPECT_FALSE(Runtime().DeclareStyleSheetClass(ctx.GetLookup(), textField));
    VASVariant styleSheet = Member(textField, "StyleSheet");
    EXPECT_EQ(styleSheet.GetType(), kVASTypeLazyClass);
    // The class must be reachable through the text field object only, so the name on _global stays
    // undefined.
    EXPECT_EQ(Member(global, "StyleSheet").GetType(), kVASTypeUndefined);
    ASSERT_NE(styleSheet.ToObject(ctx), nullptr);
    EXPECT_EQ(Member(textField, "StyleSheet").GetType(), kVASTypeFunction);
    EXPECT_EQ(g_runs[kVASBuiltinStyleSheet], 1);
    textField->ReleaseChecked();
}
