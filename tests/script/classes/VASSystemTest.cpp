// System.capabilities in a playing movie (the host services and the viewport it reports,
// the server string, refused writes) and System.IME against a recording movie root
// standing in for the IME handler.

#include <gtest/gtest.h>

#include "loader/sound/QvxSoundSupportState.h"
#include "player/input/QvxImeHandler.h"
#include "script/classes/VAScapabilitiesConstructor.h"
#include "tests/script/classes/ClassFixture.h"
#include "tests/script/classes/NativeClassFixture.h"
#include "tests/support/fakes/FakeScriptRoot.h"
#include "tests/support/fakes/FakeSoundRenderer.h"

using namespace clipscript;

namespace
{
// An IME handler that does nothing: capabilities only asks whether there is one, but the
// movie root talks to whatever sits under the handler's id.
class ImeHandlerDouble : public QvxImeHandler
{
public:

protected:
    // Protected, so a test cannot delete the double or put it on the stack; its life ends through
    // Release.
    ~ImeHandlerDouble() override = default;
};

// Opens a one-frame movie with no sound support and keeps the System.capabilities object. A test
// then installs only the services whose effect it wants to see.
class CapabilitiesTest : public NativeClassTest
{
protected:
    void SetUp() override
    {
        NativeClassTest::SetUp();
        SwfMovie movie;
        movie.tags.ShowFrame();
        host.sound = false; // each test installs the sound support it needs
        ASSERT_TRUE(Open(movie));
        capabilities = Member(Global("System"), "capabilities");
        ASSERT_EQ(capabilities.GetType(), kVASTypeFunction);
    }
    // The order matters. The script value goes first, or Close would report it as left behind. The
    // states are released after the movie that uses them is closed, and the renderer after the
    // sound state built on it.
    void TearDown() override
    {
        capabilities = VASVariant();
        EXPECT_EQ(host.Close(), "") << "the movie left memory or atoms behind";
        for (QvxState* state : states)
            state->Release();
        if (renderer)
            renderer->Release();
        NativeClassTest::TearDown();
    }

    // Changes only the buffer size and writes the rest of the viewport back as it was. These two
    // numbers are what the screen resolution members report.
    void SetViewport(int32_t width, int32_t height)
    {
        QvxViewport viewport = host.Root()->GetViewport();
        viewport.bufferWidth = width;
        viewport.bufferHeight = height;
        host.Root()->SetViewport(viewport);
    }
    // Keeps the pointer to the renderer, so that a test can change its capability word after it is
    // installed.
    void InstallRenderer(uint32_t flags)
    {
        renderer = new FakeSoundRenderer();
        renderer->capabilities = flags;
        Install(new QvxSoundSupportState(renderer, 0.1f, 15, 1));
    }
    // Files the state under the id it reports itself, and remembers it so that TearDown can
    // release the creation reference.
    void Install(QvxState* state)
    {
        states.push_back(state);
        host.Root()->PutState(state->GetStateId(), state);
    }
    std::string Read(const char* name) { return Text(Member(capabilities, name)); }

    VASVariant capabilities;
    // Stays null unless a test calls InstallRenderer.
    FakeSoundRenderer* renderer = nullptr;
    std::vector<QvxState*> states;
};
} // namespace

// The A field reads t here even though hasAudio is false, so the two must not be taken for the
// same value. Texts are percent-encoded in the string: "WIN 8,0,0,0" becomes WIN%208%2C0%2C0%2C0.
TEST_F(CapabilitiesTest, ServerStringWithoutRendererOrImeAt1280By720)
{
    SetViewport(1280, 720);
    EXPECT_EQ(Read("serverString"),
              "A=t&MP3=f&SA=f&SV=f&EV=f&IME=f&AE=f&VE=f&ACC=f&PR=f&SP=f&SB=f&DEB=f&V=WIN%208%2C0%2C0%2C0"
              "&M=Quillmark%20Windows&R=1280x720&DP=72&COL=color&AR=1.0&OS=Windows&L=en&PT=External&AVD=f&LFD=f&WD=f");
    for (const char* name : {"hasAudio", "hasMP3", "hasStreamingAudio", "hasIME"})
        EXPECT_EQ(Read(name), "false") << name;
    EXPECT_EQ(Read("screenResolutionX"), "1280");
    EXPECT_EQ(Read("screenResolutionY"), "720");
}

// A capability word of zero means full support, because its bits take abilities away; MP3 and SA
// therefore turn to t as soon as a renderer is present.
TEST_F(CapabilitiesTest, ServerStringWithRendererWordZeroAndImeAt640By480)
{
    SetViewport(640, 480);
    InstallRenderer(0);
    Install(new ImeHandlerDouble());
    EXPECT_EQ(Read("serverString"),
              "A=t&MP3=t&SA=t&SV=f&EV=f&IME=t&AE=f&VE=f&ACC=f&PR=f&SP=f&SB=f&DEB=f&V=WIN%208%2C0%2C0%2C0"
              "&M=Quillmark%20Windows&R=640x480&DP=72&COL=color&AR=1.0&OS=Windows&L=en&PT=External&AVD=f&LFD=f&WD=f");
    for (const char* name : {"hasAudio", "hasMP3", "hasStreamingAudio", "hasIME"})
        EXPECT_EQ(Read(name), "true") << name;
    EXPECT_EQ(Read("screenResolutionX"), "640");
}

TEST_F(CapabilitiesTest, RendererCapabilityWordDecidesMp3AndStreaming)
{
    struct Case
    {
        uint32_t flags;
        const char* mp3;
        const char* streaming;
        const char* serverPart;
    };
    // Each named bit switches off its own ability and leaves the other alone. The last row adds
    // bit 0x2, and audio as such is still reported.
    const Case cases[] = {
        {kQvxSoundRendererNoMp3, "false", "true", "A=t&MP3=f&SA=t&"},
        {kQvxSoundRendererNoStreams, "true", "false", "A=t&MP3=t&SA=f&"},
        {kQvxSoundRendererNoMp3 | kQvxSoundRendererNoStreams | 0x2, "false", "false", "A=t&MP3=f&SA=f&"},
    };
    InstallRenderer(0);
    for (const Case& c : cases)
    {
        // Changed on the installed renderer without building a new state, so the members must ask
        // for the word on each read and not keep an earlier answer.
        renderer->capabilities = c.flags;
        EXPECT_EQ(Read("hasAudio"), "true") << c.flags;
        EXPECT_EQ(Read("hasMP3"), c.mp3) << c.flags;
        EXPECT_EQ(Read("hasStreamingAudio"), c.streaming) << c.flags;
        // rfind with position 0 matches only at the start, so this tests for a prefix.
        EXPECT_EQ(Read("serverString").rfind(c.serverPart, 0), 0u) << c.flags;
    }
}

TEST_F(CapabilitiesTest, IdentityMembersAreFixedTexts)
{
    // These hold with no viewport, renderer or IME installed. The aspect ratio is the number 1
    // here, while the server string spells it 1.0.
    const std::pair<const char*, const char*> members[] = {
        {"os", "Windows"},       {"version", "WIN 8,0,0,0"}, {"manufacturer", "Quillmark Windows"},
        {"playerType", "External"}, {"language", "en"},     {"screenColor", "color"},
        {"screenDPI", "72"},     {"pixelAspectRatio", "1"},  {"isDebugger", "false"},
        {"hasPrinting", "false"}, {"windowlessDisable", "false"},
    };
    for (const auto& member : members)
        EXPECT_EQ(Read(member.first), member.second) << member.first;
}

TEST_F(CapabilitiesTest, WritesAndDeletesChangeNothing)
{
    SetViewport(800, 600);
    VASScriptable* face = capabilities.ToScriptable(Ctx());
    ASSERT_NE(face, nullptr);
    // The last name does not exist, which shows that a write cannot add a member either.
    const char* names[] = {"os", "version", "serverString", "screenResolutionX", "hasAudio", "newMember"};
    std::vector<std::string> before;
    for (const char* name : names)
        before.push_back(Read(name));
    for (const char* name : names)
    {
        const VASAtom atom = Ctx().GetLookup().Intern(name);
        // Tries the script write, the raw write and the delete in turn, since blocking one route
        // would not block the others.
        face->SetMember(Ctx(), atom, Str("changed"), 0);
        face->SetMemberRaw(Ctx().GetLookup(), atom, Str("changed"), 0);
        face->DeleteMember(Ctx().GetLookup(), atom);
    }
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(Read(names[i]), before[i]) << names[i];
    EXPECT_EQ(before.back(), "undefined");
}

// The count is set while the extensions are off and must stay hidden. State 1 then shows it
// without setting it again, and state 2 hides it once more.
TEST_F(CapabilitiesTest, NumControllersIsComputedOnlyWithTheExtensionsOn)
{
    host.Root()->SetControllerCount(3);
    EXPECT_TRUE(Member(capabilities, "numControllers").IsUndefined());
    Ctx().GetRuntime()->SetExtensionState(1);
    EXPECT_EQ(Read("numControllers"), "3");
    Ctx().GetRuntime()->SetExtensionState(2);
    EXPECT_TRUE(Member(capabilities, "numControllers").IsUndefined());
}

namespace
{
// A movie root whose IME handler is a recording double (or absent).
class ImeRoot : public FakeScriptRoot
{
public:
    using FakeScriptRoot::FakeScriptRoot;

    // Leaves out untouched when there is no handler, so the caller has to supply its own default;
    // the test expects "UNKNOWN". Otherwise the mode is cut to fit size and terminated.
    bool GetImeConversionMode(char* out, uint32_t size) override
    {
        requests.push_back("get mode");
        if (!handler)
            return false;
        std::snprintf(out, size, "%s", mode.c_str());
        return true;
    }
    // Two answers: the return value says whether a handler exists, and accepted carries what that
    // handler replied. The request is logged in both cases.
    bool SetImeConversionMode(int32_t value, bool* accepted) override
    {
        requests.push_back("set mode " + std::to_string(value));
        *accepted = answer;
        return handler;
    }
    // Fills enabled even without a handler, so a caller that ignored the return value would be
    // caught by the test that expects undefined.
    bool GetImeEnabled(bool* enabled) override
    {
        requests.push_back("get enabled");
        *enabled = enabledFlag;
        return handler;
    }
    bool SetImeEnabled(bool value, bool* accepted) override
    {
        requests.push_back(std::string("set enabled ") + (value ? "true" : "false"));
        *accepted = answer;
        return handler;
    }
    bool SetImeCompositionString(const char* text, bool* accepted) override
    {
        requests.push_back(std::string("compose ") + text);
        *accepted = answer;
        return handler;
    }

    // Off by default, while answer and enabledFlag start as true. A false or undefined result in
    // the first test can therefore come only from the missing handler.
    bool handler = false;
    bool answer = true;
    bool enabledFlag = true;
    std::string mode = "KOREAN";
    // Calls in the order they arrived, with arguments as they were after conversion from script
    // values.
    std::vector<std::string> requests;
};

class ImeTest : public ClassTest
{
protected:
    void SetUp() override
    {
        ClassTest::SetUp();
        root = new ImeRoot(&Runtime(), log);
        const VASLookupContext& lookup = ctx.GetLookup();
        // IME is declared on a System package and not on the global object, matching the path
        // scripts use.
        VASScriptObject* system = Runtime().MakePackage(global, lookup, objectPrototype, "System");
        ASSERT_NE(system, nullptr);
        Runtime().DeclareLazyClass(lookup, system, kVASBuiltinIME, VAS_GetBuiltinClassFactory(kVASBuiltinIME));
        ctx.GetMemberResolved(system, Atom("IME"), &ime);
        ASSERT_EQ(ime.GetType(), kVASTypeFunction);
    }
    void TearDown() override
    {
        // The script value is dropped and the root deleted before the base class takes down the
        // runtime that the root was built with.
        ime = VASVariant();
        delete root;
        ClassTest::TearDown();
    }

    ImeRoot* root = nullptr;
    VASVariant ime;
};
} // namespace

TEST_F(ImeTest, WithoutAHandlerQueriesAnswerDefaultsAndSettersFalse)
{
    EXPECT_EQ(Text(Call(ime, "getConversionMode")), "UNKNOWN");
    EXPECT_EQ(Call(ime, "getEnabled").GetType(), kVASTypeUndefined);
    for (const char* setter : {"setConversionMode", "setEnabled", "setCompositionString"})
    {
        const VASVariant result = Call(ime, setter, {Int(1)});
        // The type is checked as well, because undefined would also convert to false.
        EXPECT_EQ(result.GetType(), kVASTypeBoolean) << setter;
        EXPECT_FALSE(result.ToBoolean(ctx)) << setter;
    }
    EXPECT_TRUE(Call(ime, "doConversion", {Int(1)}).IsUndefined());
}

TEST_F(ImeTest, WithAHandlerEveryMethodForwardsItsArgument)
{
    root->handler = true;
    // The constant is read from the class, so this call also ties KOREAN to the 50 expected in the
    // request list.
    const VASVariant korean = Member(ime, "KOREAN");
    EXPECT_TRUE(Call(ime, "setConversionMode", {korean}).ToBoolean(ctx));
    EXPECT_TRUE(Call(ime, "setEnabled", {Str("yes")}).ToBoolean(ctx));
    EXPECT_TRUE(Call(ime, "setCompositionString", {Num(2.5)}).ToBoolean(ctx));
    root->answer = false;
    // The mode is cut toward zero, so -8.9 reaches the root as -8. With answer now false, the
    // refusal must come back to the script.
    EXPECT_FALSE(Call(ime, "setConversionMode", {Num(-8.9)}).ToBoolean(ctx));
    // A missing argument counts as false and is still forwarded.
    EXPECT_FALSE(Call(ime, "setEnabled", {}).ToBoolean(ctx));
    EXPECT_EQ(Text(Call(ime, "getConversionMode")), "KOREAN");
    root->enabledFlag = false;
    const VASVariant enabled = Call(ime, "getEnabled");
    EXPECT_EQ(enabled.GetType(), kVASTypeBoolean);
    EXPECT_FALSE(enabled.ToBoolean(ctx));
    EXPECT_TRUE(Call(ime, "doConversion").IsUndefined());
    // The list is exact and in order, so it also proves that doConversion, called just before,
    // sends nothing to the root.
    EXPECT_EQ(root->requests, (std::vector<std::string>{"set mode 50", "set enabled true", "compose 2.5",
                                                        "set mode -8", "set enabled false", "get mode",
                                                        "get enabled"}));
}

TEST_F(ImeTest, ConstantsAreFixedAndDoNotEnumerate)
{
    const std::pair<const char*, int32_t> constants[] = {
        {"ALPHANUMERIC_FULL", 0},      {"ALPHANUMERIC_HALF", 1},      {"CHINESE", 2}, {"JAPANESE_HIRAGANA", 4},
        {"JAPANESE_KATAKANA_FULL", 8}, {"JAPANESE_KATAKANA_HALF", 22}, {"KOREAN", 50}, {"UNKNOWN", 100},
    };
    VASScriptable* face = ime.ToScriptable(ctx);
    for (const auto& constant : constants)
    {
        // Tries to overwrite and then delete each constant; the value read afterwards must still
        // be the original one.
        face->SetMember(ctx, Atom(constant.first), Int(-1), 0);
        face->DeleteMember(ctx.GetLookup(), Atom(constant.first));
        EXPECT_EQ(Member(ime, constant.first).ToInt32(ctx), constant.second) << constant.first;
    }
    struct Names : VASMemberVisitor
    {
        void Visit(const VASAtom& name, const VASVariant&, uint8_t) override { seen.push_back(name.GetText()); }
        std::vector<std::string> seen;
    } visitor;
    face->VisitMembers(ctx.GetLookup(), visitor, 0, face);
    // The message is built only when the check fails, so front() is not reached on an empty list.
    EXPECT_TRUE(visitor.seen.empty()) << visitor.seen.front();
    // A broadcaster: listeners can be added.
    EXPECT_EQ(Member(ime, "addListener").GetType(), kVASTypeFunction);
    // Calling the class behaves as calling Object.
    const VASVariant made = CallClosure(ime.ToClosure(ctx), nullptr, {});
    EXPECT_EQ(made.GetType(), kVASTypeObject);
}
