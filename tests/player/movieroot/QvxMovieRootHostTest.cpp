// The host interface of the movie root, on movies written with the SWF writer and played
// in the headless host: variables and arrays by path, sticky values, calls by path and by
// alias, fscommand and ExternalInterface.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/QvxValue.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/values/VASVariant.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/headless/HeadlessHost.h"
#include "tests/support/recording/RecordingCallStats.h"
#include "tests/support/swf/ActionAssembler.h"
#include "tests/support/swf/SwfWriter.h"

namespace
{
using Item = ActionAssembler::Item;

// Takes the assembler by value, so the end action is added to a copy and callers pass a block that
// is not yet closed. Tag 12 carries the actions that run when the frame is shown.
void DoAction(SwfTags& tags, ActionAssembler a)
{
    a.End();
    tags.Add(12, a.Bytes());
}

// Expects sprite 1 to have been added to the movie earlier, and puts it at depth 1, where
// RemoveDepth1 looks for it.
void PlaceClip(SwfTags& tags, const std::string& name)
{
    tags.PlaceNamed(1, 1, name);
}

// Tag 28 names only a depth, as 16 bits, and removes whatever character is there.
void RemoveDepth1(SwfTags& tags)
{
    SwfWriter w;
    w.U16(1);
    tags.Add(28, w.Take());
}

void Stop(SwfTags& tags)
{
    ActionAssembler a;
    a.Action(0x07);
    DoAction(tags, a);
}

// Answers ExternalInterface calls with a value set during the callback, as a host does.
class AnsweringExternalInterface : public QvxExternalInterfaceHandler
{
public:
    // Numeric arguments are summed and others count as 0; adding 100 tells the answer from a plain
    // echo or an empty result. The answer goes back through the root, so it has to be set before
    // the callback returns.
    void Callback(QvxMovieRoot* root, const char* method, const QvxValue* args, uint32_t count) override
    {
        // A std::string must not be built from a null pointer, so a missing name is recorded as
        // empty.
        calls.push_back(method ? method : "");
        double sum = 0;
        for (uint32_t i = 0; i < count; ++i)
            sum += args[i].GetKind() == QvxValue::kNumber ? args[i].GetNumber() : 0;
        root->SetExternalInterfaceRetVal(QvxValue(sum + 100.0));
    }
    std::vector<std::string> calls;
};

class MovieRootHostTest : public KernelTest
{
protected:
    void TearDown() override
    {
        // Closing comes before the kernel is torn down, because the movie's heap belongs to it.
        // Tests that closed the host themselves pass here again, so a second Close has to report
        // nothing.
        EXPECT_EQ(host.Close(), "") << "the movie left memory or atoms behind";
        KernelTest::TearDown();
    }

    // Adds the end tag itself, so callers stop after their last ShowFrame. When it returns true
    // the first frame has already run its actions.
    bool Open(SwfMovie& movie)
    {
        movie.tags.End();
        if (!movie.WriteFile(dir / "test.swf"))
            return false;
        if (!host.Open(dir.Path(), "test.swf"))
        {
            ADD_FAILURE() << host.Error();
            return false;
        }
        return true;
    }

    // One frame that only stops.
    bool OpenStill()
    {
        SwfMovie movie;
        Stop(movie.tags);
        movie.tags.ShowFrame();
        return Open(movie);
    }

    QvxMovieRoot* Root() { return host.Root(); }
    // Looked up at each call rather than stored, since a test may close one movie and open
    // another.
    VASRunContext& Level0() { return *Root()->GetLevel0Sprite()->GetOwnRunContext(); }

    // The number at a path, or NaN-free -1 when it is missing or not a number.
    double Number(const char* path)
    {
        // Because -1 stands for a missing value, tests must not store -1 as a real one.
        QvxValue value;
        if (!Root()->GetVariable(&value, path) || value.GetKind() != QvxValue::kNumber)
            return -1;
        return value.GetNumber();
    }

    // Counts entries of any kind that contain the text, warnings included; an entry counts once
    // even if the text occurs in it twice.
    size_t ErrorCount(const std::string& text)
    {
        size_t n = 0;
        for (const CapturingLog::Entry& e : host.Log()->entries)
            if (e.text.find(text) != std::string::npos)
                ++n;
        return n;
    }

    TempDir dir;
    // Declared after the folder and therefore destroyed before it, so the movie's files outlast
    // the host that plays them.
    HeadlessHost host;
};
} // namespace

// A set on a clip that does not exist yet is kept until the clip appears. The sticky kind is used
// up by the first clip placed; the permanent kind is applied again to a later clip at the same
// path.
TEST_F(MovieRootHostTest, StickyValuesWaitForTheirTargetOnceOrForEveryNewCharacter)
{
    struct Row
    {
        uint32_t setType;
        double afterSecondPlacement;  // -1: gone
    };
    const Row rows[] = {{QvxMovieRoot::kSetSticky, -1}, {QvxMovieRoot::kSetPermanent, 5}};
    for (const Row& row : rows)
    {
        // Frame 2 places "a", frame 3 removes it, frame 4 places a new "a".
        SwfMovie movie;
        movie.frameCount = 4;
        SwfTags nested;
        nested.ShowFrame();
        movie.tags.AddSprite(1, 1, nested);
        movie.tags.ShowFrame();
        PlaceClip(movie.tags, "a");
        movie.tags.ShowFrame();
        RemoveDepth1(movie.tags);
        movie.tags.ShowFrame();
        PlaceClip(movie.tags, "a");
        Stop(movie.tags);
        movie.tags.ShowFrame();
        ASSERT_TRUE(Open(movie));

        // Frame 1 has no "a", so the call returns false although the value is remembered. A false
        // result therefore does not mean that nothing will happen later.
        EXPECT_FALSE(Root()->SetVariable("_root.a.b", QvxValue(5.0), row.setType))
            << "a set on a missing target reported success";
        host.Step();
        EXPECT_EQ(Number("_root.a.b"), 5) << "set type " << row.setType << ": not applied when placed";
        host.Step();
        // The first of these two steps removes the clip and the second places another. The new "a"
        // is a different character that inherits no variables, so a 5 found on it can come only
        // from the remembered value.
        host.Step();
        EXPECT_EQ(Number("_root.a.b"), row.afterSecondPlacement) << "set type " << row.setType;
        // The next row opens its own movie in the same host, so this one is closed here and its
        // leaks are charged to the right row.
        EXPECT_EQ(host.Close(), "");
    }
}

TEST_F(MovieRootHostTest, APlainSetOnAMissingTargetIsNotRemembered)
{
    SwfMovie movie;
    movie.frameCount = 2;
    SwfTags nested;
    nested.ShowFrame();
    movie.tags.AddSprite(1, 1, nested);
    movie.tags.ShowFrame();
    PlaceClip(movie.tags, "a");
    Stop(movie.tags);
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));
    EXPECT_FALSE(Root()->SetVariable("_root.a.b", QvxValue(5.0), QvxMovieRoot::kSetNormal));
    // Checked before the clip appears, so it shows that nothing was stored, not that a stored
    // value was used up.
    EXPECT_FALSE(Root()->HasStickyVariables());
    host.Step();
    EXPECT_EQ(Number("_root.a.b"), -1);
}

TEST_F(MovieRootHostTest, ArraysOfEveryElementTypeGoBothWays)
{
    ASSERT_TRUE(OpenStill());
    // 1.5 becomes 1 as an int, which tells the int path from the others, and it is exact in float
    // and double, so equality can be tested. -2 covers the sign and 300 does not fit in a byte.
    const double source[3] = {1.5, -2, 300};
    // The element type doubles as the index into data and out below, so both lists must follow the
    // order of the enum: int, double, float, UTF-8, UTF-16, value. A new type needs an entry in
    // each list and a case in the switch.
    for (uint32_t type = QvxMovieRoot::kArrayInt; type <= QvxMovieRoot::kArrayValue; ++type)
    {
        SCOPED_TRACE("element type " + std::to_string(type));
        const std::string path = "arr" + std::to_string(type);
        int32_t ints[3];
        double doubles[3];
        float floats[3];
        std::string texts[3];
        const char* utf8[3];
        std::u16string wides[3];
        const char16_t* utf16[3];
        QvxValue values[3];
        for (int i = 0; i < 3; ++i)
        {
            ints[i] = int32_t(source[i]);
            doubles[i] = source[i];
            floats[i] = float(source[i]);
            texts[i] = "t\xC3\xA9" + std::to_string(i);
            // Points into texts, which must stay unchanged until the last comparison; the same
            // holds for wides.
            utf8[i] = texts[i].c_str();
            wides[i] = u"w\u00E9" + std::u16string(1, char16_t(u'0' + i));
            utf16[i] = wides[i].c_str();
            values[i] = QvxValue(source[i]);
        }
        const void* data[] = {ints, doubles, floats, utf8, utf16, values};
        ASSERT_TRUE(Root()->SetVariableArray(type, path.c_str(), 0, data[type], 3, QvxMovieRoot::kSetNormal));
        EXPECT_EQ(Root()->GetVariableArraySize(path.c_str()), 3u);

        int32_t outInts[3] = {};
        double outDoubles[3] = {};
        float outFloats[3] = {};
        const char* outUtf8[3] = {};
        const char16_t* outUtf16[3] = {};
        QvxValue outValues[3];
        // For the two text types the caller's buffer receives pointers, not characters, and the
        // test does not free them.
        void* out[] = {outInts, outDoubles, outFloats, outUtf8, outUtf16, outValues};
        ASSERT_TRUE(Root()->GetVariableArray(type, path.c_str(), 0, out[type], 3));
        for (int i = 0; i < 3; ++i)
            switch (type)
            {
            case QvxMovieRoot::kArrayInt:
                EXPECT_EQ(outInts[i], ints[i]);
                break;
            case QvxMovieRoot::kArrayDouble:
                EXPECT_EQ(outDoubles[i], doubles[i]);
                break;
            case QvxMovieRoot::kArrayFloat:
                EXPECT_EQ(outFloats[i], floats[i]);
                break;
            case QvxMovieRoot::kArrayUtf8:
                ASSERT_NE(outUtf8[i], nullptr);
                EXPECT_STREQ(outUtf8[i], utf8[i]);
                break;
            case QvxMovieRoot::kArrayUtf16:
                ASSERT_NE(outUtf16[i], nullptr);
                EXPECT_EQ(std::u16string(outUtf16[i]), wides[i]);
                break;
            default:
                ASSERT_EQ(outValues[i].GetKind(), QvxValue::kNumber);
                EXPECT_EQ(outValues[i].GetNumber(), source[i]);
                break;
            }
    }
}

TEST_F(MovieRootHostTest, ArrayReadsFillMissingElementsAndStopAtTheLength)
{
    ASSERT_TRUE(OpenStill());
    // Gives the array a length of 3 without storing any element, so each index read below is a
    // hole.
    ASSERT_TRUE(Root()->SetVariableArraySize("holes", 3, QvxMovieRoot::kSetNormal));
    // Filled with 7 so that a 0 afterwards proves the read wrote the hole instead of skipping it.
    int32_t ints[3] = {7, 7, 7};
    ASSERT_TRUE(Root()->GetVariableArray(QvxMovieRoot::kArrayInt, "holes", 0, ints, 3));
    EXPECT_EQ(ints[0], 0);
    EXPECT_EQ(ints[2], 0);
    QvxValue values[3] = {QvxValue(1.0), QvxValue(1.0), QvxValue(1.0)};
    ASSERT_TRUE(Root()->GetVariableArray(QvxMovieRoot::kArrayValue, "holes", 0, values, 3));
    // A value array can express a hole, so it gets undefined where the int array gets 0.
    EXPECT_EQ(values[1].GetKind(), QvxValue::kUndefined);

    const char* words[] = {"one", "two", "three"};
    ASSERT_TRUE(Root()->SetVariableArray(QvxMovieRoot::kArrayUtf8, "words", 0, words, 3, QvxMovieRoot::kSetNormal));
    const char* out[10];
    for (const char*& p : out)
        p = "untouched";
    // Asking for 10 of 3 elements succeeds and writes only the first 3. The result does not tell
    // how many were filled; a caller learns that from GetVariableArraySize.
    ASSERT_TRUE(Root()->GetVariableArray(QvxMovieRoot::kArrayUtf8, "words", 0, out, 10));
    EXPECT_STREQ(out[2], "three");
    EXPECT_STREQ(out[3], "untouched") << "a read past the array's length wrote the host's buffer";

    // The texts stay valid while the script changes and collects until the next read.
    const char16_t* wide[3] = {};
    // The UTF-8 texts in out came from the read before this one and are compared again at the end,
    // so a UTF-16 read must not drop them.
    ASSERT_TRUE(Root()->GetVariableArray(QvxMovieRoot::kArrayUtf16, "words", 0, wide, 3));
    const char* others[] = {"x", "y", "z"};
    ASSERT_TRUE(Root()->SetVariableArray(QvxMovieRoot::kArrayUtf8, "words", 0, others, 3, QvxMovieRoot::kSetNormal));
    // The array now holds "x", "y" and "z", so the script has let go of the old words. Pointers
    // borrowed from script strings could dangle after this collection; the host's copies must not.
    Root()->ForceCollectGarbage();
    EXPECT_EQ(std::u16string(wide[1]), u"two");
    EXPECT_STREQ(out[0], "one");
}

TEST_F(MovieRootHostTest, ArrayOperationsOnANumberFail)
{
    ASSERT_TRUE(OpenStill());
    ASSERT_TRUE(Root()->SetVariable("n", QvxValue(5.0), QvxMovieRoot::kSetNormal));
    double out[2] = {};
    EXPECT_FALSE(Root()->GetVariableArray(QvxMovieRoot::kArrayDouble, "n", 0, out, 2));
    // An empty array also has size 0, so the size alone cannot tell a wrong type from an empty
    // array; GetVariableArray returning false can.
    EXPECT_EQ(Root()->GetVariableArraySize("n"), 0u);
    EXPECT_FALSE(Root()->GetVariableArray(QvxMovieRoot::kArrayDouble, "missing", 0, out, 2));
}

TEST_F(MovieRootHostTest, NullPathsAreRefusedByEveryEntryPointAndOnlySetVariableSaysSo)
{
    ASSERT_TRUE(OpenStill());
    const size_t before = host.Log()->entries.size();
    QvxValue value(1.0);
    double numbers[1] = {1};
    EXPECT_FALSE(Root()->SetVariable(nullptr, value, 0));
    EXPECT_FALSE(Root()->GetVariable(&value, nullptr));
    EXPECT_FALSE(Root()->SetVariableArray(QvxMovieRoot::kArrayDouble, nullptr, 0, numbers, 1, 0));
    EXPECT_FALSE(Root()->SetVariableArraySize(nullptr, 2, 0));
    EXPECT_EQ(Root()->GetVariableArraySize(nullptr), 0u);
    EXPECT_FALSE(Root()->GetVariableArray(QvxMovieRoot::kArrayDouble, nullptr, 0, numbers, 1));
    // Invoke has two forms, one with a format string and one with an array of values, and each has
    // to check the path itself.
    EXPECT_FALSE(Root()->Invoke(nullptr, &value, "%d", 1));
    EXPECT_FALSE(Root()->Invoke(nullptr, &value, &value, 1));
    EXPECT_FALSE(Root()->InvokeOnCharacter(Root()->GetLevel0Sprite(), nullptr, &value, &value, 1));
    EXPECT_EQ(ErrorCount("Error: NULL pathToVar passed to SetVariable/SetDouble()"), 1u);
    // The text count above finds the one expected message; the total rising by exactly one shows
    // that the other calls logged nothing at all.
    EXPECT_EQ(host.Log()->entries.size(), before + 1) << "an entry point other than SetVariable logged";
}

TEST_F(MovieRootHostTest, InvokeCallsAnAliasWithoutSuchAMethodOnLevelZero)
{
    // function twice(x) { return x * 2; }
    SwfMovie movie;
    ActionAssembler body;
    // Pushes the name "x", replaces it by its value, pushes 2 and multiplies, leaving the product
    // for the return: 21 gives 42.
    body.Push({Item::String("x")});
    body.GetVariable();
    body.Push({Item::Int(2)});
    body.Action(0x0C); // multiply
    body.Return();
    ActionAssembler a;
    a.DefineFunction("twice", {"x"}, body);
    a.Action(0x07);
    DoAction(movie.tags, a);
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));

    VASVariant function;
    VASVariableRequest request;
    request.name = VASAtom(Root()->GetAtomTable()->InternCStr("twice"));
    request.result = &function;
    ASSERT_TRUE(Level0().GetVariable(request));
    // The script defines only "twice", so a call to "hostTwice" can succeed only through the
    // alias, which holds the function value fetched above.
    ASSERT_TRUE(Root()->RegisterAlias(VASAtom(Root()->GetAtomTable()->InternCStr("hostTwice")), nullptr, nullptr,
                                      function));
    EXPECT_TRUE(Root()->HasAlias("hostTwice"));

    RecordingCallStats stats;
    Root()->SetCallStats(&stats, nullptr);
    QvxValue out;
    ASSERT_TRUE(Root()->Invoke("hostTwice", &out, "%d", 21));
    ASSERT_EQ(out.GetKind(), QvxValue::kNumber);
    EXPECT_EQ(out.GetNumber(), 42);

    const QvxValue args[] = {QvxValue(4.0)};
    QvxValue out2;
    ASSERT_TRUE(Root()->Invoke("hostTwice", &out2, args, 1));
    EXPECT_EQ(out2.GetNumber(), 8);
    // The stats object is local, so the root has to let go of it before the test returns. It also
    // keeps the calls below out of the counts.
    Root()->SetCallStats(nullptr, nullptr);
    // Each alias call times itself under its own id, inside the host call's.
    EXPECT_EQ(stats.Started(kCallInvokeAliasArgs), 1);
    EXPECT_EQ(stats.Started(kCallInvoke), 1);
    // Two alias calls ran, one for each form of Invoke. Each alias id started once, so the forms
    // do not share an id.
    EXPECT_EQ(stats.Started(kCallInvokeAlias), 1);
    // The plain path calls the script function itself.
    QvxValue out3;
    ASSERT_TRUE(Root()->Invoke("twice", &out3, args, 1));
    EXPECT_EQ(out3.GetNumber(), 8);
    EXPECT_FALSE(Root()->Invoke("nothingHere", &out3, args, 1));
}

TEST_F(MovieRootHostTest, FSCommandUrlsReachTheHandlerWithCommandAndTarget)
{
    SwfMovie movie;
    ActionAssembler a;
    // The part after the colon is the command and the target window's name is its argument. The
    // action is in frame 1 and has run by the time Open returns, so no Step is needed.
    a.GetUrl("FSCommand:quit", "now");
    a.Action(0x07);
    DoAction(movie.tags, a);
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));
    ASSERT_EQ(host.fsCommands.size(), 1u);
    EXPECT_EQ(host.fsCommands[0].command, "quit");
    EXPECT_EQ(host.fsCommands[0].argument, "now");
}

// GetURL's handler call is timed for the profiler (at every profile level); GetURL2's is
// not, and neither is a url that is no command.
TEST_F(MovieRootHostTest, GetUrlTimesTheFSCommandHandlerCallAndGetUrl2DoesNot)
{
    SwfMovie movie;
    movie.frameCount = 2;
    // Frame 1 is left empty because Open already plays it. The commands wait in frame 2 until the
    // stats are installed and Step runs them.
    movie.tags.ShowFrame();
    ActionAssembler a;
    a.GetUrl("FSCommand:first", "1");
    // GetUrl2 takes the url and the target from the stack, in this push order, where GetUrl
    // carries them in the action itself.
    a.Push({Item::String("FSCommand:second"), Item::String("2")});
    a.GetUrl2(0);
    a.GetUrl("", "");
    a.Action(0x07);
    DoAction(movie.tags, a);
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));
    RecordingCallStats stats;
    Root()->SetCallStats(&stats, nullptr);
    host.Step();
    Root()->SetCallStats(nullptr, nullptr);
    // Both commands reach the handler; only the timing differs, with one start for two calls.
    ASSERT_EQ(host.fsCommands.size(), 2u);
    EXPECT_EQ(host.fsCommands[0].command, "first");
    EXPECT_EQ(stats.Started(kCallFsCommandCallback), 1);
    // Started and ended around the handler: the call closes before anything else starts.
    const std::vector<std::pair<uint32_t, bool>> timed = {{kCallFsCommandCallback, true},
                                                          {kCallFsCommandCallback, false}};
    // The search matches only a start directly followed by its end, so another timed call between
    // the two would fail the test.
    auto at = std::search(stats.calls.begin(), stats.calls.end(), timed.begin(), timed.end());
    EXPECT_NE(at, stats.calls.end());
}

TEST_F(MovieRootHostTest, ExternalCallsReturnWhatTheHostSetOrWarnWithoutAHandler)
{
    ASSERT_TRUE(OpenStill());
    // The reference made by new belongs to the test and is given up with Release only after calls
    // has been read.
    AnsweringExternalInterface* handler = new AnsweringExternalInterface;
    Root()->PutState(kQvxStateExternalInterface, handler);
    VASVariant args[2];
    args[0].SetNumber(1);
    args[1].SetNumber(2);
    VASVariant result;
    Root()->CallExternalInterface(Level0(), "sum", args, 2, &result);
    ASSERT_EQ(handler->calls, std::vector<std::string>{"sum"});
    ASSERT_TRUE(result.IsNumber());
    // 1 + 2 from the arguments plus the handler's 100.
    EXPECT_EQ(result.ToNumber(Level0()), 103);
    handler->Release();

    // Without a handler anywhere the call answers undefined and warns.
    Root()->PutState(kQvxStateExternalInterface, nullptr);
    host.Definition()->PutState(kQvxStateExternalInterface, nullptr);
    Root()->CallExternalInterface(Level0(), "sum", args, 2, &result);
    // result still held 103 from the first call, so undefined here means that the call without a
    // handler overwrote it.
    EXPECT_TRUE(result.IsUndefined());
    EXPECT_EQ(ErrorCount("Warning: ExternalInterface.call - handler is not installed."), 1u);
}
