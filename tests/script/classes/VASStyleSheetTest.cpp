// StyleSheet: styles parsed, read back, written from objects and removed; transform into
// TextFormat objects with its prefix keywords; loading CSS files in every encoding; and
// the class reached through the holder that declares it.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "loader/loading/QvxFileOpener.h"
#include "script/classes/VASStyleSheetConstructor.h"
#include "script/classes/VASStyleSheetInstance.h"
#include "script/classes/VASStyleSheetLoadTask.h"
#include "script/classes/VASStyleSheetPrototype.h"
#include "script/classes/VASTextFormatInstance.h"
#include "tests/player/MovieClipScript.h"
#include "tests/script/classes/ClassFixture.h"
#include "tests/support/TempDir.h"

namespace
{
// Arguments heard by onLoad handlers, in call order. It stands at file level because RecordOnLoad
// is a plain function with nowhere else to keep state. The entries are script values, so the tests
// and TearDown empty it while the runtime still exists.
std::vector<VASVariant> g_onLoad;

// Adds exactly one entry per call, an empty variant when no argument came, so the vector's size
// counts the calls even for a handler called with nothing.
void RecordOnLoad(const VASCallInfo& info)
{
    g_onLoad.push_back(info.argCount > 0 ? info.Arg(0) : VASVariant());
}

// StyleSheet declared on a stand-in for TextField's class object, TextFormat on _global.
class StyleSheetTest : public ClassTest
{
protected:
    // The base set-up comes first because it supplies ctx, global and objectPrototype. TextFormat
    // has to be declared for transform, which answers with a TextFormat object.
    void SetUp() override
    {
        ClassTest::SetUp();
        const VASLookupContext& lookup = ctx.GetLookup();
        Runtime().DeclareLazyClass(lookup, global, kVASBuiltinTextFormat,
                                   VAS_GetBuiltinClassFactory(kVASBuiltinTextFormat));
        textField = VASScriptObject::Create(lookup, objectPrototype);
        // A first declaration on a holder answers true and a repeated one false, which the first
        // test relies on.
        ASSERT_TRUE(VAS_DeclareStyleSheetClass(lookup, textField));
        g_onLoad.clear();
    }
    void TearDown() override
    {
        // Gives back the reference from Create before the base class takes the runtime down. The
        // check lets teardown run even when set-up produced no holder.
        if (textField)
            textField->ReleaseChecked();
        g_onLoad.clear();
        ClassTest::TearDown();
    }

    // Does by hand what a script's new does: read the class from its holder, let the class
    // function create the object, then run the function with that object as this. It answers an
    // empty variant if the member is no function or no object is made, so callers should check the
    // type first.
    VASVariant NewSheet()
    {
        VASVariant holder = Obj(textField);
        VASClosureRef closure = Member(holder, "StyleSheet").ToClosure(ctx);
        VASCallable* function = static_cast<VASCallable*>(closure.GetFunction());
        if (!function)
            return VASVariant();
        VASScriptObject* object = function->CreateNewObject(ctx);
        if (!object)
            return VASVariant();
        // What the caller gets is the call's return value, not the object passed in. The creation
        // reference is dropped only afterwards, so the object lives through the constructor and
        // then belongs to the result.
        VASVariant result = CallClosure(closure, object, {});
        object->ReleaseChecked();
        return result;
    }

    // An object literal of string members, in the order given.
    VASVariant Style(const std::vector<std::pair<const char*, VASVariant>>& members)
    {
        VASScriptObject* object = VASScriptObject::Create(ctx);
        for (const auto& m : members)
            object->SetMember(ctx, Atom(m.first), m.second, 0);
        // The variant is made before the creation reference is released; in the other order
        // nothing would keep the object alive.
        VASVariant value = Obj(object);
        object->ReleaseChecked();
        return value;
    }

    // The own members of an object as name=text, sorted by name: the member table visits
    // by hash, so the order they were set in does not show.
    std::string Describe(const VASVariant& object)
    {
        // Anything that is no object is given as plain text, so a missing style reads "null" while
        // a style with no readable members reads "". The tests depend on that difference.
        if (object.GetType() != kVASTypeObject)
            return Text(object);
        // Only names are gathered during the visit. The values are read afterwards through Member,
        // the way a script would read them.
        struct Names : VASMemberVisitor
        {
            std::vector<std::string> names;
            void Visit(const VASAtom& name, const VASVariant&, uint8_t) override { names.push_back(name.GetText()); }
        } names;
        object.ToScriptable(ctx)->VisitMembers(ctx.GetLookup(), names, kVASVisitNoPlaceholders, nullptr);
        std::sort(names.names.begin(), names.names.end());
        std::string out;
        // A style with size 12 and colour red becomes "color=#FF0000 fontSize=12": one space
        // between members and none at the ends.
        for (const std::string& name : names.names)
            out += (out.empty() ? "" : " ") + name + "=" + Text(Member(object, name.c_str()));
        return out;
    }

    // Reaches the native table behind a sheet, so a test can check its size and slot order without
    // going through the script methods under test.
    QvxStyleTable* Table(const VASVariant& sheet) { return VAS_GetStyleTable(sheet.ToScriptable(ctx)); }

    // The sheet's own onLoad records what it hears.
    void ListenOnLoad(const VASVariant& sheet)
    {
        // The sheet is the first entry in its own _listeners, so a member set on the sheet itself
        // is enough and no addListener call is needed. The function's creation reference goes once
        // the closure holds it.
        VASNativeFunction* function = VASNativeFunction::Create(ctx.GetLookup(), RecordOnLoad);
        VASVariant value;
        value.SetClosure(VASClosureRef(function, nullptr));
        function->ReleaseChecked();
        SetMember(sheet, "onLoad", value);
    }

    // Owned by the fixture from SetUp to TearDown; the tests only borrow it.
    VASScriptObject* textField = nullptr;
};
}  // namespace

TEST_F(StyleSheetTest, ClassIsReachedThroughItsHolderAndCallingItMakesAnInstance)
{
    EXPECT_EQ(Global("StyleSheet").GetType(), kVASTypeUndefined) << "StyleSheet is not a global class";
    VASVariant sheet = NewSheet();
    ASSERT_EQ(sheet.GetType(), kVASTypeObject);
    EXPECT_EQ(sheet.GetObject()->GetObjectType(), kVASObjectStyleSheet);
    // Asked again because NewSheet is the first to read the class from its holder, and that read
    // must not leave a global name behind.
    EXPECT_EQ(Global("StyleSheet").GetType(), kVASTypeUndefined) << "building the class put nothing on _global";
    EXPECT_EQ(Member(sheet, "_listeners").GetType(), kVASTypeObject) << "each sheet is a broadcaster";
    VASArrayElements* listeners = VAS_GetArrayElements(Member(sheet, "_listeners"));
    ASSERT_NE(listeners, nullptr);
    ASSERT_EQ(listeners->GetLength(), 1u);
    EXPECT_EQ(listeners->Get(0)->GetObject(), sheet.GetObject()) << "its own first listener";

    // A null this stands for calling the class without new. It must still make a StyleSheet, and a
    // fresh one rather than the sheet built above.
    VASVariant called = CallClosure(Member(Obj(textField), "StyleSheet").ToClosure(ctx), nullptr, {});
    ASSERT_EQ(called.GetType(), kVASTypeObject);
    EXPECT_EQ(called.GetObject()->GetObjectType(), kVASObjectStyleSheet);
    EXPECT_NE(called.GetObject(), sheet.GetObject());

    EXPECT_FALSE(VAS_DeclareStyleSheetClass(ctx.GetLookup(), textField)) << "declared once";
}

TEST_F(StyleSheetTest, ParsedStylesReadBackByClassOrTagName)
{
    VASVariant sheet = NewSheet();
    // Uses one word as class and as tag to show that they are separate styles. The values come
    // back normalised: the hex digits in upper case, and 12px as the bare number 12.
    EXPECT_EQ(Text(Call(sheet, "parseCSS", {Str(".note { color: #ff0000; } note { font-size: 12px; }")})), "true");
    struct Row
    {
        const char* name;
        const char* expected;
    };
    const Row rows[] = {
        {".note", "color=#FF0000"},
        {"note", "fontSize=12"},
        {"missing", "null"},
        {".missing", "null"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Describe(Call(sheet, "getStyle", {Str(row.name)})), row.expected) << row.name;
    // With no argument the answer is null, the same as for an unknown name.
    EXPECT_EQ(Call(sheet, "getStyle").GetType(), kVASTypeNull);

    // The names in the table's slot order, class styles with their '.'.
    std::string names;
    // The expected list comes from walking the table itself, because slot order depends on hashing
    // and a literal list would tie the test to it. The '|' matches the separator that Dump puts
    // between elements.
    for (QvxStyleTable::Iterator it = Table(sheet)->Begin(); !it.IsEnd(); ++it)
        names += std::string(names.empty() ? "" : "|") + (it.GetKey().kind == QvxStyleTable::kClassStyle ? "." : "") +
                 it.GetKey().name.ToCStr();
    VASVariant list = Call(sheet, "getStyleNames");
    EXPECT_EQ(Dump(list), names);
    // Comparing the two lists alone would also pass if both were empty or both had lost the dot.
    EXPECT_NE(names.find(".note"), std::string::npos);

    // A syntax error keeps what came before it.
    EXPECT_EQ(Text(Call(sheet, "parseCSS", {Str("h2 { color: #00ff00; } h3 { color #0000ff }")})), "false");
    EXPECT_EQ(Describe(Call(sheet, "getStyle", {Str("h2")})), "color=#00FF00");
    EXPECT_EQ(Text(Call(sheet, "parseCSS")), "false");
    Call(sheet, "clear");
    // Clearing has to drop class styles and tag styles alike, so the count covers both kinds.
    EXPECT_EQ(Table(sheet)->Size(), 0u);
}

TEST_F(StyleSheetTest, SetStyleWritesCssFromTheObjectsMembers)
{
    VASVariant sheet = NewSheet();
    struct Row
    {
        const char* name;
        std::vector<std::pair<const char*, VASVariant>> members;
        const char* expected;  // getStyle of the name afterwards
    };
    // The three h1 rows run on one sheet and show that setStyle replaces a style instead of
    // merging: the second leaves no trace of fontSize or fontWeight. A family name with spaces
    // comes back as its first word. The bad colour leaves an empty style, not a missing one, so it
    // reads "" and not "null". In the last row display is accepted but is not among the members
    // read back.
    const std::vector<Row> rows = {
        {"h1", {{"fontWeight", Str("bold")}, {"fontSize", Int(14)}}, "fontSize=14 fontWeight=bold"},
        {"h1", {{"fontFamily", Str("Times New Roman")}}, "fontFamily=Times"},
        {"h1", {{"color", Int(0xFF0000)}}, ""},  // 16711680 is no CSS colour
        {".c", {{"color", Str("#00ff00")}, {"textAlign", Str("center")}, {"marginLeft", Int(4)}},
         "color=#00FF00 marginLeft=4 textAlign=center"},
        {"p", {{"textDecoration", Str("underline")}, {"textIndent", Int(3)}, {"letterSpacing", Int(2)},
               {"fontStyle", Str("italic")}, {"kerning", Str("true")}, {"display", Str("block")}},
         "fontStyle=italic kerning=true letterSpacing=2 textDecoration=underline textIndent=3"},
    };
    for (const Row& row : rows)
    {
        Call(sheet, "setStyle", {Str(row.name), Style(row.members)});
        EXPECT_EQ(Describe(Call(sheet, "getStyle", {Str(row.name)})), row.expected) << row.name;
    }
}

TEST_F(StyleSheetTest, SetStyleWithoutAStyleRemovesIt)
{
    VASVariant sheet = NewSheet();
    ASSERT_EQ(Text(Call(sheet, "parseCSS", {Str(".note{color:#111111} note{color:#222222} h1{color:#333333}")})),
              "true");
    // An explicit null and a left-out second argument are separate cases; both remove the named
    // style.
    VASVariant nullValue;
    nullValue.SetNull();
    Call(sheet, "setStyle", {Str(".note"), nullValue});
    EXPECT_EQ(Call(sheet, "getStyle", {Str(".note")}).GetType(), kVASTypeNull);
    EXPECT_EQ(Describe(Call(sheet, "getStyle", {Str("note")})), "color=#222222") << "the tag style stays";
    Call(sheet, "setStyle", {Str("h1")});
    EXPECT_EQ(Call(sheet, "getStyle", {Str("h1")}).GetType(), kVASTypeNull);
    // Neither call may remove anything: the first has null but no name, the second a name but a
    // value that is neither object nor null.
    Call(sheet, "setStyle", {Str(""), nullValue});
    Call(sheet, "setStyle", {Str("note"), Int(5)});
    // Three styles were parsed; .note went by null and h1 by the missing argument, which leaves
    // the tag style note.
    EXPECT_EQ(Table(sheet)->Size(), 1u) << "an empty name and a number change nothing";
}

TEST_F(StyleSheetTest, TransformAppliesPrefixKeywordsAndColoursToANewTextFormat)
{
    VASVariant sheet = NewSheet();
    using Check = std::function<void(const QvxCharFormat&, const QvxParaFormat&)>;
    // Each row hands one style object to transform and inspects the native character and paragraph
    // formats of the result. This lets a row tell a property that was never stated from one stated
    // with its default value.
    struct Row
    {
        const char* what;
        std::vector<std::pair<const char*, VASVariant>> members;
        Check check;
    };
    // Keyword values match as prefixes, so "b" is enough for bold. An empty value is a prefix of
    // anything and takes the keyword tried first: left for textAlign, and for fontWeight the one
    // that is not bold, which sets the presence flag while IsBold stays false.
    const std::vector<Row> rows = {
        {"colour, centre, kerning",
         {{"color", Str("#00FF00")}, {"textAlign", Str("center")}, {"kerning", Str("true")}},
         [](const QvxCharFormat& c, const QvxParaFormat& p) {
             EXPECT_EQ(c.GetColor(), 0xFF00FF00u) << "the RGB part replaced, the alpha kept";
             EXPECT_TRUE(c.Has(QvxCharFormat::kHasColor));
             EXPECT_TRUE(p.IsCenterAligned());
             EXPECT_TRUE(c.IsKerning());
         }},
        {"a prefix of bold",
         {{"fontWeight", Str("b")}},
         [](const QvxCharFormat& c, const QvxParaFormat&) { EXPECT_TRUE(c.IsBold()); }},
        {"keywords are case-sensitive",
         {{"fontWeight", Str("BOLD")}},
         [](const QvxCharFormat& c, const QvxParaFormat&) { EXPECT_FALSE(c.Has(QvxCharFormat::kHasBold)); }},
        {"the empty value is a prefix of the first keyword",
         {{"textAlign", Str("")}, {"fontWeight", Str("")}},
         [](const QvxCharFormat& c, const QvxParaFormat& p) {
             EXPECT_TRUE(p.Has(QvxParaFormat::kHasAlignment));
             EXPECT_EQ(p.GetAlignment(), QvxParaFormat::kLeft);
             EXPECT_TRUE(c.Has(QvxCharFormat::kHasBold));
             EXPECT_FALSE(c.IsBold());
         }},
        {"an empty colour states none",
         {{"color", Str("")}},
         [](const QvxCharFormat& c, const QvxParaFormat&) { EXPECT_FALSE(c.Has(QvxCharFormat::kHasColor)); }},
        {"a lone # states none",
         {{"color", Str("#")}},
         [](const QvxCharFormat& c, const QvxParaFormat&) { EXPECT_FALSE(c.Has(QvxCharFormat::kHasColor)); }},
        {"hexadecimal read stops at the first non-digit",
         {{"color", Str("#12zz")}},
         [](const QvxCharFormat& c, const QvxParaFormat&) { EXPECT_EQ(c.GetColor() & 0xFFFFFFu, 0x12u); }},
        {"numbers",
         {{"fontSize", Str("14")}, {"marginLeft", Str("7.6")}, {"marginRight", Str("2.4")},
          {"textIndent", Str("-3.9")}, {"letterSpacing", Str("1.5")}, {"fontFamily", Str("Arial, Verdana")}},
         [](const QvxCharFormat& c, const QvxParaFormat& p) {
             // Font size and letter spacing are kept in twentieths: 14 * 20 = 280, and below 1.5 *
             // 20 = 30. The margins and the indent stay in whole units.
             EXPECT_EQ(c.GetFontSize(), 280);
             EXPECT_EQ(p.GetLeftMargin(), 8) << "margins round";
             EXPECT_EQ(p.GetRightMargin(), 2);
             // Toward zero: -3.9 gives -3, where the rounding used for the margins would give -4.
             EXPECT_EQ(p.GetIndent(), -3) << "the indent truncates";
             EXPECT_EQ(c.GetLetterSpacing(), 30);
             EXPECT_STREQ(c.GetFontName().ToCStr(), "Arial, Verdana");
         }},
        {"other names and unknown keywords change nothing",
         {{"display", Str("none")}, {"fontStyle", Str("oblique")}, {"Color", Str("#FFFFFF")}},
         [](const QvxCharFormat& c, const QvxParaFormat& p) {
             // No presence bit at all may be set. "Color" with a capital is a different name from
             // "color", and "oblique" is a prefix of no known keyword.
             EXPECT_EQ(c.Presence(), 0);
             EXPECT_EQ(p.Flags(), 0);
         }},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        VASVariant format = Call(sheet, "transform", {Style(row.members)});
        ASSERT_EQ(format.GetType(), kVASTypeObject);
        // The result is checked to be a real TextFormat before its two formats are used, as the
        // row checks dereference both pointers.
        VASTextFormats formats;
        ASSERT_TRUE(VAS_GetTextFormats(format.ToScriptable(ctx), &formats));
        row.check(*formats.charFormat, *formats.paraFormat);
    }
    // A string or a missing argument gives undefined, unlike getStyle, which answers null when it
    // has nothing.
    EXPECT_TRUE(Call(sheet, "transform", {Str("fontWeight")}).IsUndefined());
    EXPECT_TRUE(Call(sheet, "transform").IsUndefined());
}

TEST_F(StyleSheetTest, ColourReadIsBoundedByTheValue)
{
    struct Row
    {
        // A std::string and not a char pointer, so that a row can hold a zero byte in its middle.
        std::string value;
        bool stated;
        uint32_t rgb;
    };
    // Reading follows the usual rules for a base 16 number: leading space, a 0x and a sign are
    // accepted, and -1 keeps its low 24 bits as 0xFFFFFF. In the last row the literal is split so
    // that \0 does not absorb the digits after it, and the length 6 is given because the text
    // holds a zero; the read stops there with 0x12.
    const Row rows[] = {
        {"", false, 0},           {"#", false, 0},          {"x", false, 0},
        {"#ff8800", true, 0xFF8800}, {"# 0x1F", true, 0x1F}, {"#-1", true, 0xFFFFFF},
        {"#123456789", true, 0xFFFFFF},  // a 32-bit read saturates
        {std::string("#12\0" "34", 6), true, 0x12},
    };
    for (const Row& row : rows)
    {
        // The value sits at the end of a block of its own, so a read past it is caught.
        std::vector<char> block(row.value.begin(), row.value.end());
        // For the empty row the block has no elements and data() may be null, so the size must
        // decide before a byte is read.
        uint32_t rgb = 0;
        EXPECT_EQ(VAS_ReadStyleColor(block.data(), block.size(), &rgb), row.stated) << row.value;
        // Rows that state no colour carry 0 only to fill the field, so it is not compared.
        if (row.stated)
            EXPECT_EQ(rgb, row.rgb) << row.value;
    }
}

TEST_F(StyleSheetTest, WrongThisReportsTheStyleSheetClass)
{
    VASVariant sheet = NewSheet();
    VASVariant method = Member(sheet, "getStyleNames");
    VASScriptObject* plain = VASScriptObject::Create(ctx);
    // Drops whatever building the sheet may have logged, so the count below belongs to the one
    // call with the wrong this.
    log->entries.clear();
    // The method is taken from a real sheet but run on a plain object. It must log and answer
    // undefined rather than treat the object as a sheet.
    EXPECT_TRUE(CallClosure(method.GetClosure(), plain, {}).IsUndefined());
    plain->ReleaseChecked();
    ASSERT_EQ(log->entries.size(), 1u);
    EXPECT_EQ(log->entries[0].text, "Error: Null or invalid 'this' is used for a method of StyleSheet class.\n");
}

// The same CSS in each encoding a file may have, read by the load step through a file
// opener and parsed by the completion step.
TEST_F(StyleSheetTest, LoadedFilesInEveryEncodingGiveTheSameStyles)
{
    // The accented letter is the part that tells the encodings apart: it is the two bytes C3 A9 in
    // UTF-8 but the single unit 00E9 in UTF-16. All rows must end in the same UTF-8 text.
    const std::string css = "p { color: #123456; font-family: Caf\xC3\xA9; }";
    const std::u16string wide = u"p { color: #123456; font-family: Caf\u00E9; }";
    // The byte order marks, FF FE for low byte first and FE FF for high byte first.
    std::string le = "\xFF\xFE";
    std::string be = "\xFE\xFF";
    // Splits each unit into its two bytes in both orders: 'p' (0x0070) becomes 70 00 in le and 00
    // 70 in be.
    for (char16_t c : wide)
    {
        le += char(c & 0xFF);
        le += char(c >> 8);
        be += char(c >> 8);
        be += char(c & 0xFF);
    }
    struct Row
    {
        const char* what;
        std::string bytes;
    };
    const Row rows[] = {
        {"UTF-8", css},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + css},
        {"UTF-16 little-endian", le},
        {"UTF-16 big-endian", be},
        // A trailing odd byte is no unit: the terminator still lies in the buffer.
        {"UTF-16 of an odd size", le + "\x41"},
    };
    TempDir dir;
    // Shared by all the loads below; its creation reference is released at the end of the test.
    QvxFileOpener* opener = new QvxFileOpener;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        dir.WriteFile("style.css", row.bytes);
        VASVariant sheet = NewSheet();
        ListenOnLoad(sheet);
        VASStyleSheetLoadTask* task = new VASStyleSheetLoadTask;
        // Load only fetches the bytes and needs no script context. Apply then parses them into the
        // sheet and reports through onLoad, so the buffer is checked between the two.
        task->Load((dir / "style.css").c_str(), opener);
        EXPECT_TRUE(task->HasBuffer());
        task->Apply(ctx, sheet.GetObject());
        task->Release();
        EXPECT_EQ(Describe(Call(sheet, "getStyle", {Str("p")})), "color=#123456 fontFamily=Caf\xC3\xA9");
        ASSERT_EQ(g_onLoad.size(), 1u);
        EXPECT_EQ(Text(g_onLoad[0]), "true");
        // Keeps the count of one true for the next row, which uses a new sheet but the same list.
        g_onLoad.clear();
    }

    struct Failure
    {
        const char* what;
        const char* file;
        std::string bytes;
    };
    // Every kind of failure must still report once, with false. A listener would otherwise wait
    // for an answer that does not come.
    const Failure failures[] = {
        {"a missing file", "missing.css", ""},
        {"an empty file", "empty.css", ""},
        {"a syntax error", "broken.css", "p { color: #123456; } q { color #000000 }"},
    };
    for (const Failure& failure : failures)
    {
        SCOPED_TRACE(failure.what);
        // The missing file is the one that must not be written.
        if (std::string(failure.file) != "missing.css")
            dir.WriteFile(failure.file, failure.bytes);
        VASVariant sheet = NewSheet();
        ListenOnLoad(sheet);
        VASStyleSheetLoadTask* task = new VASStyleSheetLoadTask;
        task->Load((dir / failure.file).c_str(), opener);
        // Run even when Load had nothing to read, because the completion step is what reports the
        // failure.
        task->Apply(ctx, sheet.GetObject());
        task->Release();
        ASSERT_EQ(g_onLoad.size(), 1u);
        EXPECT_EQ(Text(g_onLoad[0]), "false");
        g_onLoad.clear();
    }
    opener->Release();
}

// The fixture's context has no movie, so load must refuse at once with false instead of queuing
// work.
TEST_F(StyleSheetTest, LoadWithoutAMovieOrAnArgumentAnswersFalse)
{
    VASVariant sheet = NewSheet();
    EXPECT_EQ(Text(Call(sheet, "load")), "false");
    EXPECT_EQ(Text(Call(sheet, "load", {Str("style.css")})), "false") << "nothing can read a file without a movie";
}

// StyleSheet.load in a playing movie: queued with the movie root, read through the
// host's file opener, and onLoad heard on a later frame.
namespace
{
using namespace clipscript;

// A fixture of its own because load needs a running host and a movie directory, which the bare
// context of StyleSheetTest lacks.
class StyleSheetMovieTest : public MovieClipFixture
{
};
}  // namespace

TEST_F(StyleSheetMovieTest, LoadIsQueuedAndReportsOnLoadAfterTheFrame)
{
    SwfMovie movie;
    movie.tags.ShowFrame();
    // Written beside the movie, since the script asks for it by the bare name "style.css".
    dir.WriteFile("style.css", "\xEF\xBB\xBFh1 { color: #ABCDEF; }");
    ASSERT_TRUE(Open(movie));
    QvxSprite* level0 = host.Root()->GetLevel0Sprite();
    VASRunContext& ctx = *level0->GetOwnRunContext();
    VASRuntime* runtime = ctx.GetRuntime();
    VASScriptObject* holder = VASScriptObject::Create(ctx);
    ASSERT_NE(holder, nullptr);
    ASSERT_TRUE(runtime->DeclareStyleSheetClass(ctx.GetLookup(), holder)) << "the root gives the factory";
    VASVariant classValue;
    holder->GetMember(ctx, ctx.GetLookup().Intern("StyleSheet"), &classValue);
    VASClosureRef closure = classValue.ToClosure(ctx);
    ASSERT_FALSE(closure.IsEmpty());
    VASVariant sheet;
    ASSERT_TRUE(ctx.ConstructObject(closure, 0, -1, &sheet));
    // Borrowed from sheet, so it may be used only until sheet is set to undefined below.
    VASScriptObject* object = sheet.GetObject();
    ASSERT_NE(object, nullptr);
    VASNativeFunction* onLoad = VASNativeFunction::Create(ctx.GetLookup(), RecordOnLoad);
    VASVariant handler;
    handler.SetClosure(VASClosureRef(onLoad, nullptr));
    onLoad->ReleaseChecked();
    object->SetMember(ctx, ctx.GetLookup().Intern("onLoad"), handler, 0);
    g_onLoad.clear();

    VASVariant method;
    object->GetMember(ctx, ctx.GetLookup().Intern("load"), &method);
    VASValueStack& stack = ctx.GetStack();
    // Arguments travel on the context's value stack: push first, tell the call how many there are,
    // and pop the same number afterwards.
    ASSERT_TRUE(stack.Push(VASVariant(ctx.GetLookup().Intern("style.css"))));
    VASVariant result;
    VAS_InvokeClosure(ctx, method.GetClosure(), object, 1, &result);
    stack.Pop(1);
    EXPECT_EQ(result.GetType(), kVASTypeBoolean);
    // True only says that the load was accepted; whether it worked comes later through onLoad.
    EXPECT_TRUE(result.GetBool());
    EXPECT_TRUE(g_onLoad.empty()) << "nothing is read while the script runs";

    // The load is completed as frames advance, and after two steps the report must have arrived
    // exactly once.
    host.Step();
    host.Step();
    ASSERT_EQ(g_onLoad.size(), 1u);
    EXPECT_TRUE(g_onLoad[0].GetBool());
    QvxStyleTable* table = VAS_GetStyleTable(object);
    ASSERT_NE(table, nullptr);
    const QvxCssStyle* style = table->GetStyle(QvxStyleTable::kTagStyle, "h1");
    ASSERT_NE(style, nullptr);
    // The mask leaves out the alpha byte, which the CSS colour does not state.
    EXPECT_EQ(style->charFormat.GetColor() & 0xFFFFFFu, 0xABCDEFu);
    g_onLoad.clear();
    // The script values are let go here, before the fixture closes the movie that owns their
    // runtime.
    sheet.SetUndefined();
    holder->ReleaseChecked();
}
