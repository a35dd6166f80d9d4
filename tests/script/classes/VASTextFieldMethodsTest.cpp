// TextField: the class and its prototype, the standard methods on fields of a played
// movie, objects of `new TextField()` refused by every method, removeTextField by depth
// and getFontList over the movie's fonts, a font library and the system fonts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "fonts/QvxFontSources.h"
#include "fonts/QvxSystemFontProvider.h"
#include "script/classes/VASArrayInstance.h"
#include "script/classes/VASStyleSheetInstance.h"
#include "script/classes/VASTextFieldPrototype.h"
#include "script/vm/values/VASBuiltinAtoms.h"
#include "tests/script/classes/TextFieldClassFixture.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/swf/SwfFontWriter.h"
#include "text/QvxFormatPool.h"
#include "text/edit/QvxTextEditor.h"
#include "text/field/VASTextFieldInstance.h"

namespace
{
using FieldStep = std::function<void(TextFieldClassTest& test, QvxTextFieldInstance* field, const VASVariant& self)>;

// One step on a fresh field "abcdef" whose character 2 is bold. The two flags go to PlayField, and
// setting both leaves the field without an editor. A step may make checks of its own; text and
// bold map are compared after it in any case, so a row that expects a refusal states the unchanged
// "abcdef" and "001000".
struct MethodRow
{
    const char* fault;  // what a wrong answer would mean
    bool readOnly;
    bool noSelect;
    FieldStep act;
    std::string wantText;
    std::string wantBold;  // BoldMap after the step
};

class TextFieldMethodsTest : public TextFieldClassTest
{
protected:
    // Character 2 of the field becomes bold, every other character states "not bold".
    static void MarkSecondBold(QvxTextFieldInstance* field)
    {
        // Works on the view directly and not through setTextFormat, so the starting state does not
        // rest on the method under test. The plain format goes over the whole text first and the
        // bold one over [2, 3) after it; the other order would wipe the bold out.
        QvxTextView* view = field->GetTextView();
        VMemoryHeap* heap = view->GetDocument()->GetFormatPool()->Heap();
        QvxCharFormat plain(heap);
        plain.SetBold(false);
        view->SetCharFormat(plain, 0, -1);
        QvxCharFormat bold(heap);
        bold.SetBold(true);
        view->SetCharFormat(bold, 2, 3);
    }

public:
    // Gives the field a new StyleSheet, as `field.styleSheet = new TextField.StyleSheet()`.
    static void UseStyleSheet(TextFieldClassTest& t, QvxTextFieldInstance* field)
    {
        // An ASSERT that fails in here leaves this helper only, not the test that called it. The
        // sheet's creating reference is given up once the field has the sheet, and the last check
        // makes sure it is still set.
        VASStyleSheetInstance* sheet = VASStyleSheetInstance::Create(t.Ctx());
        ASSERT_NE(sheet, nullptr);
        field->SetStyleSheet(sheet);
        sheet->ReleaseChecked();
        ASSERT_NE(field->GetStyleSheet(), nullptr);
    }

protected:
    // The names of an Array's elements.
    std::vector<std::string> Elements(const VASVariant& array)
    {
        std::vector<std::string> names;
        // A value that is no array has no elements and yields an empty list, which makes a later
        // count of a name fail instead of crashing.
        VASArrayElements* elements = VAS_GetArrayElements(array);
        if (!elements)
            return names;
        for (uint32_t i = 0; i < elements->GetLength(); ++i)
        {
            // An index without a stored element is skipped, so the list can be shorter than the
            // array's length.
            if (VASVariant* element = elements->Get(i))
                names.push_back(TextOf(*element));
        }
        return names;
    }
};

TEST_F(TextFieldMethodsTest, StandardMethodsTakeTheirRangesAndRefuseWhatTheyMust)
{
    const std::vector<MethodRow> rows = {
        {"getTextFormat(5, 2) is an empty range turned backwards: undefined", false, false,
         [](TextFieldClassTest& t, QvxTextFieldInstance*, const VASVariant& self) {
             EXPECT_EQ(t.Call(self, "getTextFormat", {Num(5), Num(2)}).GetType(), kVASTypeUndefined);
         },
         "abcdef", "001000"},
        {"getTextFormat reads the attributes common to the range only", false, false,
         [](TextFieldClassTest& t, QvxTextFieldInstance*, const VASVariant& self) {
             const VASVariant single = t.Call(self, "getTextFormat", {Num(2)});
             ASSERT_EQ(single.GetType(), kVASTypeObject);
             EXPECT_TRUE(t.Get(single, "bold").ToBoolean(t.Ctx())) << "one argument is the character there";
             // The range [1, 3) holds b, which is not bold, and c, which is. With no common value
             // the member is null, which is different from false.
             const VASVariant mixed = t.Call(self, "getTextFormat", {Num(1), Num(3)});
             EXPECT_EQ(t.Get(mixed, "bold").GetType(), kVASTypeNull) << "bold differs over [1, 3)";
             const VASVariant whole = t.Call(self, "getTextFormat");
             EXPECT_EQ(t.Get(whole, "bold").GetType(), kVASTypeNull);
             // With the begin taken as 0 the range is [0, 2), that is a and b, neither of them
             // bold.
             const VASVariant clamped = t.Call(self, "getTextFormat", {Num(-4), Num(2)});
             EXPECT_FALSE(t.Get(clamped, "bold").ToBoolean(t.Ctx())) << "a negative begin counts as 0";
             // The range becomes [3, 6), all of it not bold, so the member is a Boolean. Were NaN
             // taken as 0, the range would be turned backwards and there would be no format to
             // read.
             const VASVariant nanEnd = t.Call(self, "getTextFormat", {Num(3), Num(std::nan(""))});
             EXPECT_EQ(t.Get(nanEnd, "bold").GetType(), kVASTypeBoolean) << "a NaN end is the end of the text";
         },
         "abcdef", "001000"},
        {"setTextFormat(index, format) changes that one character", false, false,
         [](TextFieldClassTest& t, QvxTextFieldInstance*, const VASVariant& self) {
             t.Call(self, "setTextFormat", {Num(4), t.NewFormat({{"bold", VASVariant(true)}})});
         },
         "abcdef", "001010"},
        {"setTextFormat(3, 1, format) is a range turned backwards: nothing changes", false, false,
         [](TextFieldClassTest& t, QvxTextFieldInstance*, const VASVariant& self) {
             t.Call(self, "setTextFormat", {Num(3), Num(1), t.NewFormat({{"bold", VASVariant(true)}})});
         },
         "abcdef", "001000"},
        {"setTextFormat(begin, end, format) takes negative ends as 0", false, false,
         [](TextFieldClassTest& t, QvxTextFieldInstance*, const VASVariant& self) {
             // The range becomes [0, 2); together with c, which was bold before, the first three
             // characters are bold.
             t.Call(self, "setTextFormat", {Num(-3), Num(2), t.NewFormat({{"bold", VASVariant(true)}})});
         },
         "abcdef", "111000"},
        {"setTextFormat(-1, format) and a format that is no TextFormat are refused", false, false,
         [](TextFieldClassTest& t, QvxTextFieldInstance*, const VASVariant& self) {
             // A negative single index is refused, while a negative begin of a range counts as 0
             // in the row before. The second call passes a plain object with the right member
             // name, which is not enough to be taken as a format.
             t.Call(self, "setTextFormat", {Num(-1), t.NewFormat({{"bold", VASVariant(true)}})});
             t.Call(self, "setTextFormat", {t.NewObject({{"bold", VASVariant(true)}})});
         },
         "abcdef", "001000"},
        {"ranges past the text change nothing there and read no format of a character", false, false,
         [](TextFieldClassTest& t, QvxTextFieldInstance*, const VASVariant& self) {
             t.Call(self, "setTextFormat", {Num(50), Num(60), t.NewFormat({{"bold", VASVariant(true)}})});
             // 1e12 does not fit into 32 bits. A conversion that wrapped round could land on a
             // real character, which the unchanged bold map would show.
             t.Call(self, "setTextFormat", {Num(1e12), t.NewFormat({{"bold", VASVariant(true)}})});
             // No character lies in the range, so there is no definite answer for bold. The check
             // leaves open whether the member is null or missing and excludes a Boolean alone.
             const VASVariant past = t.Call(self, "getTextFormat", {Num(50), Num(60)});
             EXPECT_NE(t.Get(past, "bold").GetType(), kVASTypeBoolean);
         },
         "abcdef", "001000"},
        {"setTextFormat(format) changes the whole text", false, false,
         [](TextFieldClassTest& t, QvxTextFieldInstance*, const VASVariant& self) {
             t.Call(self, "setTextFormat", {t.NewFormat({{"bold", VASVariant(false)}})});
         },
         "abcdef", "000000"},
        {"replaceText(2, 2, t) inserts with the formats of the character at 2", false, false,
         [](TextFieldClassTest& t, QvxTextFieldInstance*, const VASVariant& self) {
             // An empty range replaces nothing. X and Y take over the bold of c, which stood at 2,
             // so the map grows from "001000" to "00111000".
             t.Call(self, "replaceText", {Num(2), Num(2), t.Str("XY")});
         },
         "abXYcdef", "00111000"},
        {"replaceText(2, 1, t) is a range turned backwards: nothing changes", false, false,
         [](TextFieldClassTest& t, QvxTextFieldInstance*, const VASVariant& self) {
             // Three ways to be refused: an end before the begin, a negative begin and a missing
             // text. A negative begin is not taken as 0 here, unlike in getTextFormat and
             // setTextFormat with a range.
             t.Call(self, "replaceText", {Num(2), Num(1), t.Str("XY")});
             t.Call(self, "replaceText", {Num(-1), Num(2), t.Str("XY")});
             t.Call(self, "replaceText", {Num(1), Num(2)});
         },
         "abcdef", "001000"},
        {"replaceText(1, 4, t) replaces the range and a caret behind the new text comes back into it", false, false,
         [](TextFieldClassTest& t, QvxTextFieldInstance* field, const VASVariant& self) {
             // The editor is created on demand so that there is a caret to place, here at 6 behind
             // the last character. Afterwards "aZef" has four characters and a caret left at 6
             // would point outside the text. The bold c was within the replaced range, so no bold
             // is left.
             field->GetOrCreateEditor()->SetCaretPosition(6, false);
             t.Call(self, "replaceText", {Num(1), Num(4), t.Str("Z")});
             EXPECT_LE(field->GetEditor()->GetCaretIndex(), 4) << "the caret stays within the text";
         },
         "aZef", "0000"},
        {"replaceText past the text adds at its end with the default formats", false, false,
         [](TextFieldClassTest& t, QvxTextFieldInstance*, const VASVariant& self) {
             // Both ends lie past the six characters and come down to the end of the text, so Z is
             // added there and nothing is removed.
             t.Call(self, "replaceText", {Num(40), Num(90), t.Str("Z")});
         },
         "abcdefZ", "0010000"},
        {"replaceSel without editor (read-only, not selectable) does nothing", true, true,
         [](TextFieldClassTest& t, QvxTextFieldInstance* field, const VASVariant& self) {
             // Makes sure the row tests what it claims: the refusal must come from the missing
             // editor.
             ASSERT_EQ(field->GetEditor(), nullptr);
             t.Call(self, "replaceSel", {t.Str("XY")});
         },
         "abcdef", "001000"},
        {"replaceSel replaces the selection with the default formats and puts the caret behind it", false, false,
         [](TextFieldClassTest& t, QvxTextFieldInstance* field, const VASVariant& self) {
             // The selection is given backwards and still covers [1, 4), "bcd". The default format
             // has to become bold before replaceSel, since the new text takes it: X and Y are
             // bold, although b in front of the old range was not. The caret ends at 1 + 2 = 3.
             field->SetSelection(4, 1);
             t.Call(self, "setNewTextFormat", {t.NewFormat({{"bold", VASVariant(true)}})});
             t.Call(self, "replaceSel", {t.Str("XY")});
             EXPECT_EQ(field->GetCaretIndex(), 3);
             EXPECT_EQ(field->GetSelectionBegin(), field->GetSelectionEnd()) << "the selection collapsed";
         },
         "aXYef", "01100"},
        {"setTextFormat must be refused while a style sheet is set", false, false,
         [](TextFieldClassTest& t, QvxTextFieldInstance* field, const VASVariant& self) {
             // The sheet is set after the bold was put on character 2, so the field starts with
             // the same map as in the other rows. Both the whole-text form and the single-index
             // form have to be refused.
             UseStyleSheet(t, field);
             t.Call(self, "setTextFormat", {t.NewFormat({{"bold", VASVariant(true)}})});
             t.Call(self, "setTextFormat", {Num(0), t.NewFormat({{"bold", VASVariant(true)}})});
         },
         "abcdef", "001000"},
        {"setNewTextFormat must be refused while a style sheet is set", false, false,
         [](TextFieldClassTest& t, QvxTextFieldInstance* field, const VASVariant& self) {
             UseStyleSheet(t, field);
             t.Call(self, "setNewTextFormat", {t.NewFormat({{"italic", VASVariant(true)}})});
             // Reading the default format still works with a sheet set, which lets the test see
             // that the italic did not get in.
             EXPECT_FALSE(t.Get(t.Call(self, "getNewTextFormat"), "italic").ToBoolean(t.Ctx()));
         },
         "abcdef", "001000"},
        {"replaceSel must be refused while a style sheet is set, editor or not", false, false,
         [](TextFieldClassTest& t, QvxTextFieldInstance* field, const VASVariant& self) {
             // The selection is made before the sheet is set, and the check for an editor follows.
             // With both in place nothing but the sheet can be the reason why "bcd" is not
             // replaced.
             field->SetSelection(1, 4);
             UseStyleSheet(t, field);
             ASSERT_NE(field->GetEditor(), nullptr);
             t.Call(self, "replaceSel", {t.Str("XY")});
         },
         "abcdef", "001000"},
        {"replaceText must be refused while a style sheet is set", false, false,
         [](TextFieldClassTest& t, QvxTextFieldInstance* field, const VASVariant& self) {
             UseStyleSheet(t, field);
             t.Call(self, "replaceText", {Num(2), Num(2), t.Str("XY")});
         },
         "abcdef", "001000"},
        {"setNewTextFormat merges into the defaults and leaves the text", false, false,
         [](TextFieldClassTest& t, QvxTextFieldInstance*, const VASVariant& self) {
             // The size is remembered as an attribute that the new format leaves out. Had the
             // format replaced the defaults instead of merging into them, the size would not
             // survive.
             const double before = t.Get(t.Call(self, "getNewTextFormat"), "size").ToNumber(t.Ctx());
             t.Call(self, "setNewTextFormat", {t.NewFormat({{"italic", VASVariant(true)}})});
             const VASVariant now = t.Call(self, "getNewTextFormat");
             EXPECT_TRUE(t.Get(now, "italic").ToBoolean(t.Ctx()));
             EXPECT_EQ(t.Get(now, "size").ToNumber(t.Ctx()), before) << "attributes not given stay";
             t.Call(self, "setNewTextFormat", {t.NewObject({{"italic", VASVariant(false)}})});
             EXPECT_TRUE(t.Get(t.Call(self, "getNewTextFormat"), "italic").ToBoolean(t.Ctx()))
                 << "a plain object is no TextFormat";
         },
         "abcdef", "001000"},
    };
    for (const MethodRow& row : rows)
    {
        SCOPED_TRACE(row.fault);
        // Each row begins with a newly played movie, so default formats, selections and style
        // sheets from the row before cannot reach the next one.
        host.Close();
        QvxTextFieldInstance* field = PlayField("abcdef", row.readOnly, row.noSelect);
        ASSERT_NE(field, nullptr);
        MarkSecondBold(field);
        row.act(*this, field, Of(field));
        EXPECT_EQ(Text(field), row.wantText);
        EXPECT_EQ(BoldMap(field), row.wantBold);
    }
}

TEST_F(TextFieldMethodsTest, ClassIsBuiltUnderItsIdAndItsPrototypeCarriesEveryTableAndPlaceholder)
{
    QvxTextFieldInstance* field = PlayField("abc");
    ASSERT_NE(field, nullptr);
    VASRuntime* runtime = Ctx().GetRuntime();
    VASScriptObject* prototype = runtime->GetPrototype(kVASBuiltinTextField);
    ASSERT_NE(prototype, nullptr);
    EXPECT_EQ(prototype->GetObjectType(), kVASObjectTextFieldClass);
    EXPECT_TRUE(prototype->IsPrototypeObject());
    // All methods looked up on a field further down are found through this link, since the field's
    // object inherits them from the class prototype.
    EXPECT_EQ(field->GetOwnObject()->GetPrototype(), prototype) << "a field's object links to the class prototype";

    const VASVariant textField = Global("TextField");
    ASSERT_EQ(textField.GetType(), kVASTypeFunction);
    EXPECT_EQ(Get(textField, "prototype").GetObject(), prototype);
    EXPECT_EQ(Get(textField, "getFontList").GetType(), kVASTypeFunction);
    // Called as a plain function without an object, StyleSheet still hands back a new sheet.
    // TextField called in the same way gives undefined, as the last check of this test shows.
    const VASVariant sheet = CallClosure(Get(textField, "StyleSheet").ToClosure(Ctx()), nullptr, {});
    ASSERT_EQ(sheet.GetType(), kVASTypeObject) << "StyleSheet lives on the class";
    EXPECT_EQ(sheet.GetObject()->GetObjectType(), kVASObjectStyleSheet);

    const VASVariant proto = Of(prototype);
    for (const char* method : {"addListener", "broadcastMessage", "removeListener", "getDepth", "getTextFormat",
                               "getNewTextFormat", "setTextFormat", "setNewTextFormat", "replaceSel", "replaceText",
                               "removeTextField", "appendText", "appendHtml", "copyToClipboard", "getCharBoundaries",
                               "getLineMetrics", "getIMECompositionStringStyle", "setIMECompositionStringStyle"})
    {
        EXPECT_EQ(Get(proto, method).GetType(), kVASTypeFunction) << method;
        EXPECT_EQ(Get(Of(field), method).GetType(), kVASTypeFunction) << "a field finds " << method;
    }
    const VASLookupContext lookup = Ctx().GetLookup();
    VASVariant raw;
    // Asks for the value as it is stored in the prototype itself. That tells the two kinds of
    // placeholder apart: restrict holds null, while the five names in the loop below hold the
    // unset marker.
    ASSERT_TRUE(prototype->GetMemberRaw(lookup, lookup.Intern("restrict"), &raw));
    EXPECT_EQ(raw.GetType(), kVASTypeNull) << "restrict's placeholder holds null";
    for (const char* placeholder : {"scroll", "htmlText", "text", "variable", "wordWrap"})
    {
        ASSERT_TRUE(prototype->GetMemberRaw(lookup, lookup.Intern(placeholder), &raw)) << placeholder;
        EXPECT_EQ(raw.GetType(), kVASTypeUnset) << placeholder;
    }
    // Calling the class as a function makes nothing.
    EXPECT_EQ(CallClosure(textField.ToClosure(Ctx()), nullptr, {}).GetType(), kVASTypeUndefined);
}

TEST_F(TextFieldMethodsTest, NewTextFieldObjectIsNoFieldAndEveryMethodRefusesIt)
{
    QvxTextFieldInstance* field = PlayField("abcdef");
    ASSERT_NE(field, nullptr);
    const VASClosureRef closure = Global("TextField").ToClosure(Ctx());
    VASCallable* function = static_cast<VASCallable*>(closure.GetFunction());
    ASSERT_NE(function, nullptr);
    // Builds the object through the class function, as the script's new operator does. The result
    // has the object type of the class and its prototype, but no text field of the movie stands
    // behind it.
    VASScriptObject* made = function->CreateNewObject(Ctx());
    ASSERT_NE(made, nullptr);
    // The variant must hold the object before the creating reference is given up in the next line.
    // The raw pointer is used until the end of the test and stays valid because this variant lives
    // that long.
    VASVariant object = Of(made);
    made->ReleaseChecked();
    EXPECT_EQ(made->GetObjectType(), kVASObjectTextFieldClass);
    EXPECT_EQ(made->GetPrototype(), Ctx().GetRuntime()->GetPrototype(kVASBuiltinTextField));

    // A real TextFormat, so that setTextFormat and setNewTextFormat cannot turn the call down
    // because of their argument and have only the object itself to refuse.
    const VASVariant format = NewFormat({{"bold", VASVariant(true)}});
    const std::vector<std::pair<const char*, std::vector<VASVariant>>> calls = {
        {"getDepth", {}},
        {"getTextFormat", {}},
        {"getTextFormat", {Num(0), Num(2)}},
        {"getNewTextFormat", {}},
        {"setTextFormat", {format}},
        {"setNewTextFormat", {format}},
        {"replaceSel", {Str("x")}},
        {"replaceText", {Num(0), Num(1), Str("x")}},
        {"removeTextField", {}},
        {"appendText", {Str("x")}},
        {"appendHtml", {Str("<b>x</b>")}},
        {"copyToClipboard", {}},
        {"getCharBoundaries", {Num(0)}},
        {"getExactCharBoundaries", {Num(0)}},
        {"getCharIndexAtPoint", {Num(1), Num(1)}},
        {"getLineIndexAtPoint", {Num(1), Num(1)}},
        {"getLineOffset", {Num(0)}},
        {"getLineLength", {Num(0)}},
        {"getLineText", {Num(0)}},
        {"getFirstCharInParagraph", {Num(0)}},
        {"getLineIndexOfChar", {Num(0)}},
        {"getLineMetrics", {Num(0)}},
        {"getIMECompositionStringStyle", {Str("clauseSegment")}},
        {"setIMECompositionStringStyle", {Str("clauseSegment"), NewObject({{"underlineStyle", Str("single")}})}},
        {"setImageSubstitutions", {VASVariant()}},
        {"updateImageSubstitution", {Str("id"), VASVariant()}},
    };
    for (const auto& call : calls)
    {
        SCOPED_TRACE(call.first);
        const VASVariant member = Get(object, call.first);
        // The method is found on the object through the prototype, so the call below does reach it
        // and an undefined result is its answer, not that of a missing member.
        ASSERT_EQ(member.GetType(), kVASTypeFunction);
        VASValueStack& stack = Ctx().GetStack();
        uint32_t pushed = 0;
        // Pushed from the last argument to the first, so the first is on top for the callee; the
        // count of successful pushes is also what has to be popped afterwards.
        for (auto it = call.second.rbegin(); it != call.second.rend(); ++it)
            if (stack.Push(*it))
                ++pushed;
        VASVariant result;
        VAS_InvokeClosure(Ctx(), member.ToClosure(Ctx()), made, pushed, &result);
        stack.Pop(pushed);
        // Undefined is asked of all of them, also of those that answer -1, null or false on a real
        // field. A method that went on with default values would be caught here.
        EXPECT_EQ(result.GetType(), kVASTypeUndefined);
    }
    // The list above included setIMECompositionStringStyle with a valid segment and style, which
    // on a real field would have created a set.
    EXPECT_EQ(static_cast<VASTextFieldInstance*>(made)->GetImeStyles(), nullptr)
        << "the object got no style set of its own";
    EXPECT_EQ(Text(field), "abcdef") << "no call reached a field";
}

TEST_F(TextFieldMethodsTest, RemoveTextFieldRemovesOnlyFieldsAtScriptDepthsAndWarnsForOthers)
{
    QvxTextFieldInstance* placed = PlayField("abc");
    ASSERT_NE(placed, nullptr);
    VASVariant level0;
    level0.SetCharacter(host.Root()->GetLevel0Sprite());
    const VASVariant made = Call(level0, "createTextField", {Str("made"), Num(7), Num(0), Num(0), Num(100), Num(20)});
    ASSERT_EQ(made.GetType(), kVASTypeCharacter);
    ASSERT_NE(Field("made"), nullptr);

    // The timeline placed the field at depth 1, and script depths are shifted down by 16384, so
    // the script reads -16383. That is below 0, which is why removeTextField refuses it further
    // down, while the depth 7 given to createTextField reads back unchanged.
    EXPECT_EQ(Call(Of(placed), "getDepth").ToNumber(Ctx()), 1 - 16384);
    EXPECT_EQ(Call(made, "getDepth").ToNumber(Ctx()), 7);

    // Counting from here keeps messages from opening the movie out of the comparison; the refused
    // removal must add exactly one.
    const size_t before = host.Log()->entries.size();
    Call(Of(placed), "removeTextField");
    EXPECT_NE(Field(), nullptr) << "a field the timeline placed stays";
    ASSERT_EQ(host.Log()->entries.size(), before + 1);
    // The message speaks of removeMovieClip although removeTextField was called, and it begins
    // with the name of the field. Changing either wording breaks this check.
    EXPECT_NE(host.Log()->entries.back().text.find("field.removeMovieClip() failed - depth must be >= 0"),
              std::string::npos)
        << host.Log()->entries.back().text;

    Call(made, "removeTextField");
    EXPECT_EQ(Field("made"), nullptr) << "a field a script made goes";
    EXPECT_EQ(host.Log()->entries.size(), before + 1) << "without a warning";
}

TEST_F(TextFieldMethodsTest, GetFontListNamesEachFontOnceAcrossTheMovieTheLibraryAndTheSystem)
{
    // Two embedded fonts of one name, and one more.
    SwfMovie movie;
    SwfTestFont first = SampleSwfTestFont();
    first.id = 10;
    first.name = "Twice";
    SwfTestFont second = first;
    // The id and the bold flag differ while the name stays "Twice". Together with the library's
    // entry of that name below there are three sources for it, and the list may still name it
    // once.
    second.id = 11;
    second.bold = true;
    SwfTestFont other = first;
    other.id = 12;
    other.name = "Embedded Other";
    for (const SwfTestFont* font : {&first, &second, &other})
        movie.tags.Add(48, font->DefineFont2());
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));

    FixedAdvanceFontLib* library = new FixedAdvanceFontLib;
    library->Add("Twice");
    library->Add("Library Only");
    QvxSystemFontProvider* provider = new QvxSystemFontProvider;
    ASSERT_TRUE(provider->AddFontDirectory("/usr/share/fonts/truetype/dejavu"))
        << "fonts-dejavu-core must be installed";
    host.Root()->PutState(kQvxStateFontLib, library);
    host.Root()->PutState(kQvxStateFontProvider, provider);
    host.Step();

    std::vector<std::string> names;
    {
        // The array lives in a block of its own and its names are copied into plain strings, so no
        // script value is left when the movie is closed below.
        const VASVariant list = Call(Global("TextField"), "getFontList");
        ASSERT_EQ(list.GetType(), kVASTypeObject);
        names = Elements(list);
    }
    for (const char* name : {"Twice", "Embedded Other", "Library Only", "DejaVu Sans", "DejaVu Serif"})
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
    // A sorted copy puts equal names next to each other, so one adjacent pair is enough to show a
    // duplicate. This also covers the system fonts the loop above does not name.
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "no name twice";

    // The movie is closed while the test still holds its references to the library and the
    // provider, so neither can go away before the root that uses them.
    host.Close();
    library->Release();
    provider->Release();
}
} // namespace

// MovieClip.createTextField(name, depth, x, y, width, height): a field of that name at
// that script depth, placed and sized in pixels, is the result; a depth outside the script
// depths or fewer than six arguments make nothing (undefined), and a field made at a taken
// depth replaces what stood there.
TEST_F(TextFieldMethodsTest, CreateTextFieldMakesANamedFieldAtItsDepthWithItsPlaceAndSize)
{
    ASSERT_NE(PlayField("abc"), nullptr);
    VASVariant level0;
    level0.SetCharacter(host.Root()->GetLevel0Sprite());
    struct Case
    {
        const char* what;
        const char* name;
        // The numbers follow the name as arguments in this order, so five of them make the six
        // arguments a field needs. The case with four leaves out the height.
        std::vector<double> numbers; // depth, x, y, width, height (as many as given)
        bool made;
    };
    // The order matters: c takes depth 5 after a was made there, and the checks behind the loop
    // rely on that. The limits are tried from both sides of the lowest depth, -16384 and -16385;
    // at the upper end 2130706429 - 16384 + 1 = 2130690046 is already too much.
    const Case cases[] = {
        {"a field", "a", {5, 10, 20, 100, 40}, true},
        {"another depth", "b", {9, -30, 0.5, 64, 12}, true},
        {"the depth of a", "c", {5, 1, 2, 30, 30}, true},
        {"the lowest script depth", "low", {-16384, 0, 0, 10, 10}, true},
        {"below the script depths", "below", {-16385, 0, 0, 10, 10}, false},
        {"past the script depths", "past", {2130706429.0 - 16384 + 1, 0, 0, 10, 10}, false},
        {"five arguments", "short", {11, 0, 0, 10}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<VASVariant> args = {Str(c.name)};
        for (double n : c.numbers)
            args.push_back(Num(n));
        VASVariant made;
        // The arguments are passed as a braced list, whose length is fixed where it is written, so
        // each count needs its own call. A new case with another count ends the test in the
        // default branch instead of being passed over.
        switch (args.size())
        {
        case 6:
            made = Call(level0, "createTextField", {args[0], args[1], args[2], args[3], args[4], args[5]});
            break;
        case 5:
            made = Call(level0, "createTextField", {args[0], args[1], args[2], args[3], args[4]});
            break;
        default:
            FAIL() << "a case of " << args.size() << " arguments";
        }
        QvxTextFieldInstance* field = Field(c.name);
        if (!c.made)
        {
            EXPECT_EQ(made.GetType(), kVASTypeUndefined);
            EXPECT_EQ(field, nullptr);
            continue;
        }
        ASSERT_EQ(made.GetType(), kVASTypeCharacter);
        ASSERT_NE(field, nullptr);
        // Compares the objects behind both values, so a result that merely has the right type, or
        // refers to another field, does not pass.
        EXPECT_EQ(made.ToScriptable(Ctx()), Of(field).ToScriptable(Ctx())) << "the field is the result";
        EXPECT_EQ(Call(made, "getDepth").ToNumber(Ctx()), c.numbers[0]);
        // Positions and sizes are kept in twips of 1/20 pixel, so 0.05 allows a difference of one
        // twip. The y of 0.5 in the second case is 10 twips and would be lost if pixels were
        // rounded to whole numbers.
        EXPECT_NEAR(Get(made, "_x").ToNumber(Ctx()), c.numbers[1], 0.05);
        EXPECT_NEAR(Get(made, "_y").ToNumber(Ctx()), c.numbers[2], 0.05);
        EXPECT_NEAR(Get(made, "_width").ToNumber(Ctx()), c.numbers[3], 0.05);
        EXPECT_NEAR(Get(made, "_height").ToNumber(Ctx()), c.numbers[4], 0.05);
        EXPECT_EQ(TextOf(Get(made, "_name")), c.name);
    }
    // This can be asked only after the loop, since a was there and was checked in its own round.
    // The fields at other depths have to survive the replacement.
    EXPECT_EQ(Field("a"), nullptr) << "c took depth 5 from a";
    EXPECT_NE(Field("b"), nullptr);
    EXPECT_NE(Field(), nullptr) << "the field the timeline placed stays";
}
