// ExternalInterface on the headless host with a fake host handler: available, call in
// every shape, nested calls from inside the handler, and addCallback.

#include <functional>

#include "kernel/QvxValue.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "tests/script/classes/MovieClassFixture.h"

namespace
{
// Answers each call with a value chosen by the test, after running the test's reaction.
class FakeHost : public QvxExternalInterfaceHandler
{
public:
    // One host call as the handler saw it. `count` excludes the method name, and `numbers` has one
    // entry per argument in order, with -1 for any argument that is not a number.
    struct Call
    {
        std::string method;  // "(null)" for a null name
        uint32_t count;
        std::vector<double> numbers;
    };
    // Records the call, then answers it. With `react` set, the default answer is skipped, so the
    // reaction must set the return value itself or the script gets undefined. The default is 100
    // plus the argument count, so two arguments give 102.
    void Callback(QvxMovieRoot* root, const char* method, const QvxValue* args, uint32_t count) override
    {
        Call call{method ? method : "(null)", count, {}};
        for (uint32_t i = 0; i < count; ++i)
            call.numbers.push_back(args[i].GetKind() == QvxValue::kNumber ? args[i].GetNumber() : -1);
        // Stored before the reaction runs, so an outer call precedes its nested ones. The reaction
        // gets the local `call`, not the element, because a nested call can grow the vector and
        // move its elements.
        calls.push_back(call);
        if (react)
            react(root, call);
        else
            root->SetExternalInterfaceRetVal(QvxValue(double(count) + 100.0));
    }
    std::vector<Call> calls;
    std::function<void(QvxMovieRoot*, const Call&)> react;
};

// Records `this` of an alias call as its target path and the character it is.
std::vector<std::pair<std::string, VASScriptTarget*>>& AliasCalls()
{
    // Static because RecordAliasThis is a plain function with no access to the fixture. It
    // outlives a single test, so TearDown empties it.
    static std::vector<std::pair<std::string, VASScriptTarget*>> calls;
    return calls;
}

// A missing `this`, or one that is not a character, is recorded as an empty path and a null
// target. The result 7 lets a test see that the return value travels back through Invoke.
void RecordAliasThis(const VASCallInfo& info)
{
    VASScriptTarget* target = info.thisObject ? info.thisObject->ToCharacter() : nullptr;
    const VASAtom path = target ? target->GetTargetPath() : VASAtom();
    AliasCalls().emplace_back(std::string(path.GetText(), path.GetSize()), target);
    info.result->SetInt(7);
}

class ExternalInterfaceTest : public MovieClassTest
{
protected:
    void TearDown() override
    {
        // The root lets go of the handler before the fixture gives up its own reference. Tests
        // that never call InstallFake leave `fake` null and skip this.
        if (fake)
        {
            Root()->PutState(kQvxStateExternalInterface, nullptr);
            fake->Release();
        }
        AliasCalls().clear();
        MovieClassTest::TearDown();
    }

    // The fake replaces the headless host's recorder.
    void InstallFake()
    {
        fake = new FakeHost;
        Root()->PutState(kQvxStateExternalInterface, fake);
    }
    // Clears the movie definition as well as the root, since InstallFake sets only the root.
    // `fake` keeps its value, so TearDown still releases it.
    void RemoveHandlers()
    {
        Root()->PutState(kQvxStateExternalInterface, nullptr);
        host.Definition()->PutState(kQvxStateExternalInterface, nullptr);
    }

    // The first argument is the host method's name and the rest go to the host. The closure is
    // called with no `this`.
    VASVariant ExternalCall(std::initializer_list<VASVariant> args)
    {
        return CallClosure(Get(Path("flash.external.ExternalInterface"), "call").ToClosure(Ctx()), nullptr, args);
    }

    FakeHost* fake = nullptr;
};
}  // namespace

TEST_F(ExternalInterfaceTest, AvailableFollowsTheHandlerAndCallWarnsOncePerCallWithoutOne)
{
    ASSERT_TRUE(OpenStill());
    const VASVariant cls = Path("flash.external.ExternalInterface");
    ASSERT_TRUE(cls.IsFunctionLike());
    // `cls` was fetched before the handler changes, so the two reads below show that `available`
    // is worked out at each read.
    InstallFake();
    EXPECT_EQ(Text(Get(cls, "available")), "true");
    RemoveHandlers();
    EXPECT_EQ(Text(Get(cls, "available")), "false");
    EXPECT_TRUE(ExternalCall({Str("f"), Num(1)}).IsUndefined());
    EXPECT_TRUE(ExternalCall({Str("f")}).IsUndefined());
    EXPECT_EQ(LogCount("Warning: ExternalInterface.call - handler is not installed."), 2u);
}

TEST_F(ExternalInterfaceTest, AvailableIsAnEnumerableMemberOfTheClass)
{
    ASSERT_TRUE(OpenStill(6));
    const VASVariant cls = Path("flash.external.ExternalInterface");
    struct Names : VASMemberVisitor
    {
        std::vector<std::string> seen;
        void Visit(const VASAtom& name, const VASVariant&, uint8_t) override { seen.push_back(name.GetText()); }
    } names;
    // Without kVASVisitPrototypes in the flags. `call` and `addCallback` must not show up, though
    // both can be read by name.
    cls.ToScriptable(Ctx())->VisitMembers(Ctx().GetLookup(), names, 0, nullptr);
    EXPECT_EQ(names.seen, std::vector<std::string>{"available"});
    // SWF 6 names are read without regard to case.
    EXPECT_EQ(Text(Get(cls, "AVAILABLE")), "true");
}

TEST_F(ExternalInterfaceTest, CallPassesTheArgumentsAfterTheNameAndAnswersTheHostsValue)
{
    ASSERT_TRUE(OpenStill());
    InstallFake();
    struct Row
    {
        uint32_t argCount;  // including the name
        const char* method;
        uint32_t hostValues;
    };
    // No arguments at all must give a null name and a count of 0, not 0 - 1 wrapped around. The
    // larger rows check that long argument lists arrive whole and in order.
    const Row rows[] = {{0, "(null)", 0}, {1, "m", 0}, {3, "m", 2}, {11, "m", 10}, {12, "m", 11}, {20, "m", 19}};
    for (const Row& row : rows)
    {
        fake->calls.clear();
        VASValueStack& stack = Ctx().GetStack();
        // Arguments are pushed last first, so that the name ends on top. With argCount 3 this
        // pushes 2, 1, then "m", and the host sees {1, 2}.
        for (uint32_t i = row.argCount; i > 1; --i)
            stack.Push(Num(double(i - 1)));
        if (row.argCount > 0)
            stack.Push(Str("m"));
        VASVariant result;
        VAS_InvokeClosure(Ctx(), Get(Path("flash.external.ExternalInterface"), "call").ToClosure(Ctx()), nullptr,
                          row.argCount, &result);
        // The invocation leaves its arguments on the stack, so the caller removes them before the
        // next row.
        stack.Pop(row.argCount);
        ASSERT_EQ(fake->calls.size(), 1u) << row.argCount << " arguments";
        EXPECT_EQ(fake->calls[0].method, row.method);
        EXPECT_EQ(fake->calls[0].count, row.hostValues) << row.argCount << " arguments";
        std::vector<double> expected;
        for (uint32_t i = 1; i <= row.hostValues; ++i)
            expected.push_back(double(i));
        EXPECT_EQ(fake->calls[0].numbers, expected) << row.argCount << " arguments";
        EXPECT_EQ(Text(result), std::to_string(100 + row.hostValues)) << row.argCount << " arguments";
    }
}

TEST_F(ExternalInterfaceTest, NestedCallFromTheHandlerDoesNotOverwriteTheOuterResult)
{
    ASSERT_TRUE(OpenStill());
    InstallFake();
    std::string innerSeen;
    // Runs twice for one outer call: ExternalCall below re-enters the handler with "inner", which
    // takes the else branch. The outer answer 1 is already set by then and must survive the inner
    // 2.
    fake->react = [&](QvxMovieRoot* root, const FakeHost::Call& call) {
        if (call.method == "outer")
        {
            // The host answers first, then runs a script that calls out again.
            root->SetExternalInterfaceRetVal(QvxValue(1.0));
            innerSeen = Text(ExternalCall({Str("inner")}));
        }
        else
            root->SetExternalInterfaceRetVal(QvxValue(2.0));
    };
    const VASVariant outer = ExternalCall({Str("outer")});
    EXPECT_EQ(innerSeen, "2");
    EXPECT_EQ(Text(outer), "1") << "the nested call took the outer call's result";
    // Nothing is left over for a call whose host sets nothing.
    fake->react = [](QvxMovieRoot*, const FakeHost::Call&) {};
    EXPECT_TRUE(ExternalCall({Str("quiet")}).IsUndefined());
}

TEST_F(ExternalInterfaceTest, AddCallbackNeedsThreeArgumentsAndFindsAClipAgainByPath)
{
    ASSERT_TRUE(OpenStill(8, true));
    SwfMovie child;
    child.tags.ShowFrame();
    child.tags.End();
    ASSERT_TRUE(child.WriteFile(dir / "child.swf"));
    const VASVariant cls = Path("flash.external.ExternalInterface");
    VASVariant function;
    function.InitNativeFunction(Ctx().GetLookup(), RecordAliasThis);
    EXPECT_TRUE(Call(cls, "addCallback", {Str("f"), Path("_level0.clip")}).IsUndefined());
    EXPECT_FALSE(Root()->HasAlias("f")) << "two arguments registered an alias";
    EXPECT_EQ(Text(Call(cls, "addCallback", {Str("f"), Path("_level0.clip"), function})), "true");
    ASSERT_TRUE(Root()->HasAlias("f"));

    VASScriptTarget* first = Path("_level0.clip").ToCharacter(Ctx());
    // The load is only queued here; the clip is replaced during the Step that follows.
    Root()->QueueLoadForCharacter(first, "child.swf", 0, nullptr);
    host.Step();
    VASScriptTarget* second = Path("_level0.clip").ToCharacter(Ctx());
    ASSERT_NE(second, nullptr);
    // Without a real replacement, the check that the alias finds the new clip would prove nothing.
    // From here on `first` is only compared, never dereferenced.
    ASSERT_NE(second, first) << "the clip was not replaced";
    QvxValue out;
    EXPECT_TRUE(Root()->Invoke("f", &out, nullptr, 0));
    ASSERT_EQ(AliasCalls().size(), 1u);
    EXPECT_EQ(AliasCalls()[0].first, "_level0.clip");
    EXPECT_EQ(AliasCalls()[0].second, second) << "the alias called the replaced clip";
    EXPECT_EQ(out.GetNumber(), 7);

    // A plain object as the instance, and a later registration replacing the first.
    VASVariant object = New("Object");
    EXPECT_EQ(Text(Call(cls, "addCallback", {Str("f"), object, function})), "true");
    // Emptied so that the single entry expected below can only come from the second registration.
    // A plain object is no character, so its recorded target is null.
    AliasCalls().clear();
    EXPECT_TRUE(Root()->Invoke("f", &out, nullptr, 0));
    ASSERT_EQ(AliasCalls().size(), 1u);
    EXPECT_EQ(AliasCalls()[0].second, nullptr) << "the replaced registration still called the clip";
}

TEST_F(ExternalInterfaceTest, NewGivesAnEmptyObjectAndACallAnswersUndefined)
{
    ASSERT_TRUE(OpenStill());
    VASVariant object = New("flash.external.ExternalInterface");
    ASSERT_EQ(object.GetType(), kVASTypeObject);
    struct Count : VASMemberVisitor
    {
        int n = 0;
        void Visit(const VASAtom&, const VASVariant&, uint8_t) override { ++n; }
    } count;
    // Prototypes are included here, so an inherited member that can be enumerated would also raise
    // the count.
    object.GetObject()->VisitMembers(Ctx().GetLookup(), count, kVASVisitPrototypes, nullptr);
    EXPECT_EQ(count.n, 0);
    EXPECT_TRUE(CallClosure(Path("flash.external.ExternalInterface").ToClosure(Ctx()), nullptr, {}).IsUndefined());
}
