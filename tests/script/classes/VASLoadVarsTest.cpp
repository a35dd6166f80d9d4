// LoadVars on the headless host: loads of files beside the movie, the default and a
// script's onData, byte counts, decode, toString and the unsupported sending methods.

#include "tests/script/classes/MovieClassFixture.h"

namespace
{
using LoadVarsTest = MovieClassTest;
using Events = std::vector<std::string>;
}  // namespace

// The loaded count is replaced by each load while the total grows: 10 bytes and then 20 give 20
// loaded but a total of 10 + 20 = 30. Before a first load both counts are undefined, not 0.
TEST_F(LoadVarsTest, ByteCountsAfterTwoLoadsAreTheLastSizeAndTheSum)
{
    ASSERT_TRUE(OpenStill());
    Write("ten.txt", "a=12345678");
    Write("twenty.txt", "b=123456789012345678");
    VASVariant lv = New("LoadVars");
    EXPECT_TRUE(Call(lv, "getBytesTotal").IsUndefined()) << "a fresh object knows a total";
    EXPECT_TRUE(Call(lv, "getBytesLoaded").IsUndefined());
    EXPECT_EQ(Text(Call(lv, "load", {Str("ten.txt")})), "true");
    // The call to load only queues the file, so the count read here is still the 0 that load
    // itself put in place of undefined. The 10 bytes arrive with the next Step.
    EXPECT_EQ(Text(Call(lv, "getBytesLoaded")), "0") << "load does not reset the loaded count";
    host.Step();
    EXPECT_EQ(Text(Call(lv, "getBytesLoaded")), "10");
    EXPECT_EQ(Text(Call(lv, "getBytesTotal")), "10");
    Call(lv, "load", {Str("twenty.txt")});
    host.Step();
    EXPECT_EQ(Text(Call(lv, "getBytesLoaded")), "20");
    EXPECT_EQ(Text(Call(lv, "getBytesTotal")), "30");
    // The second load adds b and leaves a in place, so one object can gather variables from
    // several files.
    EXPECT_EQ(Text(Get(lv, "a")), "12345678");
    EXPECT_EQ(Text(Get(lv, "b")), "123456789012345678");
}

// The chain is load, Step, the built-in onData, decoding, then onLoad. The handler is set before
// load, and it must not run until Step, so a script can finish its own setup first.
TEST_F(LoadVarsTest, DefaultOnDataDecodesAndThenSendsOnLoadTrue)
{
    ASSERT_TRUE(OpenStill());
    Write("vars.txt", "x=1&msg=Hello%20you");
    VASVariant lv = New("LoadVars");
    Set(lv, "onLoad", Handler<1>());
    Call(lv, "load", {Str("vars.txt")});
    EXPECT_TRUE(HeardEvents().empty()) << "the load ran while the script did";
    host.Step();
    EXPECT_EQ(HeardEvents(), Events{"onLoad(true)"});
    const VASVariant x = Get(lv, "x");
    // The type is checked apart from the text, because a number 1 would print as "1" too. Loaded
    // values are not converted to numbers.
    EXPECT_TRUE(x.IsString()) << "a loaded value is not a string";
    EXPECT_EQ(Text(x), "1");
    EXPECT_EQ(Text(Get(lv, "msg")), "Hello you");
}

// A failed load still reports back through the same handlers. The built-in onData turns the
// missing text into onLoad(false), and a script's own onData is called with nothing to show
// between its parentheses.
TEST_F(LoadVarsTest, MissingFileGivesEmptyOnDataAndOnLoadFalse)
{
    ASSERT_TRUE(OpenStill());
    // The default handler, and a script's own onData.
    VASVariant lv = New("LoadVars");
    Set(lv, "onLoad", Handler<1>());
    Call(lv, "load", {Str("missing.txt")});
    host.Step();
    EXPECT_EQ(HeardEvents(), Events{"onLoad(false)"});
    // After the failure the count is 0 and not undefined, since load had already started it.
    EXPECT_EQ(Text(Call(lv, "getBytesLoaded")), "0");

    // The event list is shared by both objects in this test, so the first object's onLoad(false)
    // has to go before the second is judged.
    HeardEvents().clear();
    VASVariant raw = New("LoadVars");
    Set(raw, "onData", Handler<0>());
    Call(raw, "load", {Str("missing.txt")});
    host.Step();
    // The size is asserted first because the next line indexes the list, which would read out of
    // bounds if no event had come.
    ASSERT_EQ(HeardEvents().size(), 1u);
    EXPECT_EQ(HeardEvents()[0], "onData()");
    EXPECT_TRUE(Get(raw, "onData").GetType() == kVASTypeFunction);
}

// A script's onData replaces the built-in one, and with it both the creation of members and the
// call of onLoad.
TEST_F(LoadVarsTest, ScriptOnDataGetsTheRawTextAndNoOnLoad)
{
    ASSERT_TRUE(OpenStill());
    Write("raw.txt", "a=%41&b=2");
    VASVariant lv = New("LoadVars");
    Set(lv, "onData", Handler<0>());
    Set(lv, "onLoad", Handler<1>());
    Call(lv, "load", {Str("raw.txt")});
    host.Step();
    // The escape %41 has already become A here, so unescaping comes before onData, while splitting
    // at & and = belongs to the built-in handler that was replaced.
    EXPECT_EQ(HeardEvents(), Events{"onData(a=A&b=2)"});
    EXPECT_TRUE(Get(lv, "a").IsUndefined()) << "the text was decoded although the script took onData";
}

// The listener is registered before load and hears the same argument as the object. The two
// handlers record under different labels, onLoad and handler, which is how the order of calls can
// be read from the list.
TEST_F(LoadVarsTest, ListenersHearTheObjectsEventsAfterTheObjectItself)
{
    ASSERT_TRUE(OpenStill());
    Write("v.txt", "k=v");
    VASVariant lv = New("LoadVars");
    VASVariant listener = New("Object");
    Set(listener, "onLoad", Handler<7>());
    Set(lv, "onLoad", Handler<1>());
    EXPECT_EQ(Text(Call(lv, "addListener", {listener})), "true");
    Call(lv, "load", {Str("v.txt")});
    host.Step();
    EXPECT_EQ(HeardEvents(), (Events{"onLoad(true)", "handler(true)"}));
}

TEST_F(LoadVarsTest, DecodeAddsStringMembersAndNeedsAnArgument)
{
    ASSERT_TRUE(OpenStill());
    VASVariant lv = New("LoadVars");
    EXPECT_TRUE(Call(lv, "decode").IsUndefined());
    // Escapes are resolved inside values: %61 is the letter a, so b%61r becomes bar.
    Call(lv, "decode", {Str("test=foo&test2=b%61r")});
    EXPECT_EQ(Text(Get(lv, "test")), "foo");
    EXPECT_EQ(Text(Get(lv, "test2")), "bar");
}

TEST_F(LoadVarsTest, ToStringEncodesOnlyEnumerableMembers)
{
    ASSERT_TRUE(OpenStill());
    VASVariant lv = New("LoadVars");
    EXPECT_EQ(Text(Call(lv, "toString")), "") << "contentType, loaded or the listener list showed";
    Set(lv, "first name", Str("A&B"));
    // Names are escaped as well as values, and a space becomes %20 rather than a plus sign; & must
    // become %26 or it would read as a separator.
    EXPECT_EQ(Text(Call(lv, "toString")), "first%20name=A%26B");
    EXPECT_EQ(Text(Get(lv, "contentType")), "application/x-www-form-urlencoded");
    // An assignment makes a DontEnum member enumerable.
    VASVariant fresh = New("LoadVars");
    Set(fresh, "contentType", Str("text/plain"));
    // The slash is escaped to %2F, and the member that was hidden on the untouched object now
    // shows.
    EXPECT_EQ(Text(Call(fresh, "toString")), "contentType=text%2Fplain");
}

// The argument count is tested before `this`. With no argument even a plain Object gets false, and
// with one argument the same object gets undefined and a log line.
TEST_F(LoadVarsTest, LoadWithoutArgumentIsFalseWhateverThis)
{
    ASSERT_TRUE(OpenStill());
    VASVariant lv = New("LoadVars");
    EXPECT_EQ(Text(Call(lv, "load")), "false");
    const VASVariant load = Get(lv, "load");
    VASVariant plain = New("Object");
    EXPECT_EQ(Text(CallClosure(load.ToClosure(Ctx()), plain.ToScriptable(Ctx()), {})), "false");
    // Pending loads and running tasks are added together so that a request is noticed whichever
    // stage it has reached.
    EXPECT_EQ(Root()->GetPendingLoadCount() + Root()->GetLoadTaskCount(), 0u);
    // With an argument a foreign `this` is refused.
    EXPECT_TRUE(CallClosure(load.ToClosure(Ctx()), plain.ToScriptable(Ctx()), {Str("x.txt")}).IsUndefined());
    // Exactly one message after both foreign calls shows that the earlier call without an argument
    // returned before `this` was examined.
    EXPECT_EQ(LogCount("invalid 'this' is used for a method of LoadVars class"), 1u);
}

TEST_F(LoadVarsTest, SendingMethodsLogThatTheyAreNotImplemented)
{
    ASSERT_TRUE(OpenStill());
    VASVariant lv = New("LoadVars");
    for (const char* method : {"send", "sendAndLoad", "addRequestHeader"})
    {
        const std::string message = std::string("LoadVars.") + method + " is not implemented.";
        // An argument is passed so that the undefined result cannot be put down to a missing one.
        EXPECT_TRUE(Call(lv, method, {Str("x.txt")}).IsUndefined()) << method;
        EXPECT_EQ(LogCount(message), 1u) << method;
    }
    EXPECT_EQ(Root()->GetPendingLoadCount() + Root()->GetLoadTaskCount(), 0u) << "a send queued a load";
}

TEST_F(LoadVarsTest, CalledAsAFunctionTheClassAnswersNull)
{
    ASSERT_TRUE(OpenStill());
    const VASVariant cls = Path("LoadVars");
    EXPECT_TRUE(CallClosure(cls.ToClosure(Ctx()), nullptr, {}).IsNull());
    VASVariant lv = New("LoadVars");
    // Construction with New gives the real object type, in contrast to the plain call above.
    EXPECT_EQ(lv.GetObject()->GetObjectType(), kVASObjectLoadVars);
}

// A character above U+FFFF in a variables file, UTF-8 or UTF-16 of either order, is one
// character of the loaded text, and stays whole through a text field, which holds it as
// its surrogate pair: the field's text gives back its four bytes.
TEST_F(LoadVarsTest, ACharacterAboveU16BitsSurvivesTheFileAndATextField)
{
    const std::string smile = "\xF0\x9F\x98\x80";
    const struct
    {
        const char* what;
        // The UTF-16 rows give an explicit length of 18, because their zero bytes would otherwise
        // end the string: 2 for the byte order mark, 12 for "word=a" and 4 for the surrogate pair
        // D83D DE00.
        std::string file;
    } rows[] = {
        {"UTF-8", "word=a" + smile},
        {"UTF-8 escaped", "word=a%F0%9F%98%80"},
        {"UTF-16", std::string("\xFF\xFEw\0o\0r\0d\0=\0a\0\x3D\xD8\x00\xDE", 18)},
        {"UTF-16 big-endian", std::string("\xFE\xFF\0w\0o\0r\0d\0=\0a\xD8\x3D\xDE\x00", 18)},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        Write("vars.txt", row.file);
        ASSERT_TRUE(OpenStill());
        VASVariant lv = New("LoadVars");
        Call(lv, "load", {Str("vars.txt")});
        host.Step();
        EXPECT_EQ(Text(Get(lv, "word")), "a" + smile);
        const VASVariant level0 = Path("_level0");
        Call(level0, "createTextField", {Str("field"), Num(1), Num(0), Num(0), Num(100), Num(20)});
        const VASVariant field = Get(level0, "field");
        Set(field, "text", Get(lv, "word"));
        EXPECT_EQ(Text(Get(field, "text")), "a" + smile);
        // The HTML form wraps the text in markup, so the characters are searched for instead of
        // compared with the whole.
        EXPECT_NE(Text(Get(field, "htmlText")).find("a" + smile), std::string::npos) << Text(Get(field, "htmlText"));
    }
}

TEST_F(LoadVarsTest, LoadVariablesIntoAClipUsesTheSameDecoder)
{
    ASSERT_TRUE(OpenStill(8, true));
    // The file begins with a UTF-8 byte order mark. If it were kept, it would become part of the
    // first name and the member "name" would not be found.
    Write("clipvars.txt", "\xEF\xBB\xBFname=Clip%20One&n=5");
    Root()->QueueLoadVariablesForCharacter(Path("_level0.clip").ToCharacter(Ctx()), "clipvars.txt", 0);
    host.Step();
    EXPECT_EQ(Text(Get(Path("_level0.clip"), "name")), "Clip One");
    EXPECT_EQ(Text(Get(Path("_level0.clip"), "n")), "5");
}

// Each row is read by both LoadVars and loadVariables, and both must yield the same valid UTF-8.
// Bytes that are not UTF-8 are taken as code page text, so a lone E9 becomes C3 A9.
TEST_F(LoadVarsTest, CodePageFilesMustNotPutInvalidUtf8IntoStrings)
{
    using I = ActionAssembler::Item;
    const std::string cafe = "caf\xC3\xA9";
    // In the Windows-1252 row the literal is split after \x93 because c, a and f are hex digits
    // and would be swallowed by the escape.
    const struct
    {
        const char* what;
        std::string file;
        std::string word;
    } rows[] = {
        {"Latin-1", "word=caf\xE9&n=1", cafe},
        {"Latin-1 with escapes", "word=%22caf\xE9%22", "\"" + cafe + "\""},
        // Written on Windows: quotes, a dash, the euro sign and an ellipsis are in 0x80-0x9F.
        {"Windows-1252", "word=\x93" "caf\xE9\x94 \x96 5\x80\x85&n=1",
         "\xE2\x80\x9C" + cafe + "\xE2\x80\x9D \xE2\x80\x93 5\xE2\x82\xAC\xE2\x80\xA6"},
        {"UTF-8", "word=caf\xC3\xA9&n=1", cafe},
        {"UTF-8 escaped", "word=caf%C3%A9", cafe},
        {"UTF-8 with its mark", "\xEF\xBB\xBFword=caf\xC3\xA9", cafe},
    };
    // lv = new LoadVars(); lv.load("vars.txt"); loadVariables("vars.txt", "_level0.clip");
    ActionAssembler a;
    // The name "lv" is pushed first and stays beneath the constructor's operands, so it is still
    // there as the target name when SetVariable takes the new object.
    a.Push({I::String("lv"), I::Int(0), I::String("LoadVars")});
    a.Action(0x40);  // NewObject
    a.SetVariable();
    // CallMethod takes its operands from the top down: method name, object, argument count,
    // arguments. They are therefore pushed in the reverse order.
    a.Push({I::String("vars.txt"), I::Int(1)});
    a.GetVariableNamed("lv");
    a.Push({I::String("load")});
    a.CallMethod();
    // The result of load is dropped so that the stack is empty before the next statement.
    a.Pop();
    a.Push({I::String("vars.txt"), I::String("_level0.clip")});
    a.GetUrl2(0xC0);  // variables, into a target
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        // The file has to exist before the movie opens and steps, because its script requests it
        // at once. The assembled script stays the same for all rows and just the file changes.
        Write("vars.txt", row.file);
        ASSERT_TRUE(OpenScript(a, 8, true));
        host.Step();
        EXPECT_EQ(Text(Get(Get(Path("_level0"), "lv"), "word")), row.word) << "LoadVars";
        EXPECT_EQ(Text(Get(Path("_level0.clip"), "word")), row.word) << "loadVariables";
    }
}
