// TextField's own methods on fields of a played movie: appending, the clipboard with and
// without ranges, character boxes in pixels, point, line and paragraph queries, line
// metrics, and the IME composition styles kept by the prototype and by each field.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "loader/states/QvxStateSet.h"
#include "script/classes/VASBitmapData.h"
#include "script/classes/VASBitmapDataInstance.h"
#include "script/classes/VASStyleSheetInstance.h"
#include "script/vm/values/VASBuiltinAtoms.h"
#include "tests/support/fakes/FakeImageLoader.h"
#include "text/QvxTextImage.h"
#include "tests/script/classes/TextFieldClassFixture.h"
#include "text/edit/QvxImeStyleSet.h"
#include "text/edit/QvxTextEditor.h"
#include "text/field/VASTextFieldInstance.h"

namespace
{
// A test plays a movie, wraps the native field with Of and calls the script methods on it through
// Call. Results are then checked twice where possible: as the script sees them, through Get and
// the helpers here, and in the native field, view or editor, so a wrong conversion between the two
// sides shows up.
class TextFieldExtensionMethodsTest : public TextFieldClassTest
{
protected:
    double NumberOf(const VASVariant& object, const char* name) { return Get(object, name).ToNumber(Ctx()); }

    // The pixel width of one character at the field's default size: the fixed advance
    // is half an em.
    double CharWidth(const VASVariant& self) { return NumberOf(Call(self, "getNewTextFormat"), "size") / 2.0; }

    // The members of a style object as "name=value" in the order underlineStyle,
    // underlineColor, backgroundColor, textColor ("-" for a missing member).
    std::string StyleText(const VASVariant& style)
    {
        // A style that was refused or not found is no object. Turning it into a plain word here
        // lets the tests compare it with the same string check they use for a real style.
        if (style.GetType() != kVASTypeObject)
            return "undefined";
        std::string text;
        for (const char* name : {"underlineStyle", "underlineColor", "backgroundColor", "textColor"})
        {
            const VASVariant value = Get(style, name);
            // A missing member and one that holds 0 must stay apart: a black background reads
            // "backgroundColor=0", an absent one "backgroundColor=-". A space follows each member,
            // the last one too, so expected strings must end in a space.
            text += std::string(name) + "=" + (value.GetType() == kVASTypeUndefined ? "-" : TextOf(value)) + " ";
        }
        return text;
    }
};

TEST_F(TextFieldExtensionMethodsTest, AppendTextAndAppendHtmlAddBehindTheTextWithoutNotifying)
{
    QvxTextFieldInstance* field = PlayField("abc");
    ASSERT_NE(field, nullptr);
    const VASVariant self = Of(field);
    Set(self, "onChanged", NewObject({}));  // a handler that is no function: a call would be an error
    // Asked before the append, so that a change left over from playing the movie is not taken for
    // the one appendText has to report in the check below.
    host.Root()->CheckDisplayChanged(true);
    Call(self, "appendText", {Str("de")});
    EXPECT_EQ(Text(field), "abcde");
    EXPECT_TRUE(host.Root()->CheckDisplayChanged(false)) << "appending marks the display changed";
    Call(self, "appendText");
    EXPECT_EQ(Text(field), "abcde") << "without an argument nothing is appended";

    Call(self, "appendHtml", {Str("<b>fg</b>h")});
    EXPECT_EQ(Text(field), "abcdefgh");
    // The first five characters are "abcde" from before, so substr(5) leaves the map of "fgh": f
    // and g lie inside the b element and h behind it, hence "110". Asking for the format at 0
    // afterwards shows that the bold did not spread back to the old text.
    EXPECT_EQ(BoldMap(field).substr(5), "110") << "the HTML's formats reach the appended text";
    EXPECT_FALSE(Get(Call(self, "getTextFormat", {Num(0)}), "bold").ToBoolean(Ctx()));
}

// Puts a host image loader answering 30 x 10 images on the movie root for one test.
class HostImages
{
public:
    explicit HostImages(QvxMovieRoot* root) : m_root(root), loader(new FakeImageLoader(30, 10))
    {
        // The root's loader slot stays filled for the lifetime of this object. Markup or bitmaps
        // that need an image must therefore be handed over after the construction.
        m_root->PutState(kQvxStateImageLoader, loader);
    }
    ~HostImages()
    {
        // The slot is emptied first and the reference from new is given up after that. The root is
        // used here, so the movie must still be open when this object dies; the tests keep it in a
        // scope that ends before the next host.Close().
        m_root->PutState(kQvxStateImageLoader, nullptr);
        loader->Release();
    }
    // A copy would release the same loader a second time and empty the slot while the first object
    // still counts on it.
    HostImages(const HostImages&) = delete;
    HostImages& operator=(const HostImages&) = delete;

private:
    QvxMovieRoot* m_root;

public:
    FakeImageLoader* loader;
};

TEST_F(TextFieldExtensionMethodsTest, AppendingMustBeRefusedWhileAStyleSheetIsSet)
{
    struct Row
    {
        const char* method;
        const char* argument;
        const char* appended;  // the text once the sheet is gone
    };
    const std::vector<Row> rows = {
        {"appendText", "de", "abcde"},
        {"appendHtml", "<b>de</b>", "abcde"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.method);
        host.Close();
        QvxTextFieldInstance* field = PlayField("abc");
        ASSERT_NE(field, nullptr);
        const VASVariant self = Of(field);
        VASStyleSheetInstance* sheet = VASStyleSheetInstance::Create(Ctx());
        ASSERT_NE(sheet, nullptr);
        field->SetStyleSheet(sheet);
        // Gives up the reference the test got from Create. The check that follows shows that the
        // field still has its sheet, without which the refusal below would prove nothing.
        sheet->ReleaseChecked();
        ASSERT_NE(field->GetStyleSheet(), nullptr);
        Call(self, row.method, {Str(row.argument)});
        EXPECT_EQ(Text(field), "abc") << "styled text changed behind the sheet";
        // Without the sheet the same call appends: the refusal was the sheet's.
        field->SetStyleSheet(nullptr);
        Call(self, row.method, {Str(row.argument)});
        EXPECT_EQ(Text(field), row.appended);
    }
}

TEST_F(TextFieldExtensionMethodsTest, AppendHtmlMustResolveItsImgElements)
{
    struct Row
    {
        const char* html;
        size_t asked;       // requests to the host's loader
        // There are 20 twips to a pixel, so the loader's 30 x 10 image gives 600 x 200, and an
        // element stating 15 x 5 gives 300 x 100. The loader is still asked once in the second
        // case, because the stated size replaces the dimensions and not the picture.
        int32_t width;      // twips of the resolved image
        int32_t height;
    };
    // The loader's image is 30 x 10 pixels; an element's own size wins.
    const std::vector<Row> rows = {
        {"<img src='img://smile'>", 1, 600, 200},
        {"<img src='img://smile' width='15' height='5'>", 1, 300, 100},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.html);
        host.Close();
        QvxTextFieldInstance* field = PlayField("ab");
        ASSERT_NE(field, nullptr);
        HostImages images(host.Root());
        Call(Of(field), "appendHtml", {Str(row.html)});
        EXPECT_EQ(images.loader->asked.size(), row.asked);
        QvxViewDocument* document = field->GetTextView()->GetDocument();
        const QvxTextImage* image = nullptr;
        // An image is carried by the character format of the position it stands at. The scan goes
        // over the whole document and stops at the first format that has one, so the test does not
        // depend on where the image's character ends up behind "ab".
        for (uint32_t i = 0; i < document->GetLength() && !image; ++i)
        {
            QvxCharFormat* format = nullptr;
            QvxParaFormat* para = nullptr;
            if (document->GetFormatsAt(i, &format, &para) && format)
                image = format->GetImage();
        }
        ASSERT_NE(image, nullptr) << "the IMG element is in the text";
        EXPECT_NE(image->drawing, nullptr) << "the image was never resolved";
        EXPECT_EQ(image->width, row.width);
        EXPECT_EQ(image->height, row.height);
    }
}

TEST_F(TextFieldExtensionMethodsTest, ImageSubstitutionMethodsReachTheViewsTableAndAnswerFalse)
{
    QvxTextFieldInstance* field = PlayField("a:)b");
    ASSERT_NE(field, nullptr);
    HostImages images(host.Root());
    const VASVariant self = Of(field);
    VASBitmapDataInstance* bitmap = VASBitmapData::LoadBitmap(Ctx(), "img://smile");
    ASSERT_NE(bitmap, nullptr);
    VASVariant image;
    image.SetObject(bitmap);
    // The variant took hold of the bitmap in the line before, so the creating reference can go
    // now. In the other order the bitmap could be gone before the variant refers to it.
    bitmap->ReleaseChecked();
    const std::u16string pattern = u":)";
    QvxTextView* view = field->GetTextView();

    const VASVariant set = Call(self, "setImageSubstitutions",
                                {NewObject({{"subString", Str(":)")}, {"image", image}, {"id", Str("face")}})});
    // The type is checked apart from the value, since an undefined result would also convert to
    // false. As the answer is false even when the substitution was taken, success can be seen only
    // in the view's table.
    EXPECT_EQ(set.GetType(), kVASTypeBoolean);
    EXPECT_FALSE(set.ToBoolean(Ctx()));
    EXPECT_NE(view->FindImageSubstitution(pattern.c_str(), uint32_t(pattern.size())), nullptr)
        << "the description never reached the view";

    VASVariant null;
    null.SetNull();
    // The id "face" given with the description above is what finds the entry here. Null in place
    // of an image removes it, so the pattern ":)" must no longer be found in the view.
    const VASVariant updated = Call(self, "updateImageSubstitution", {Str("face"), null});
    EXPECT_EQ(updated.GetType(), kVASTypeBoolean);
    EXPECT_FALSE(updated.ToBoolean(Ctx()));
    EXPECT_EQ(view->FindImageSubstitution(pattern.c_str(), uint32_t(pattern.size())), nullptr)
        << "removing the id's image must drop its substitution";

    Call(self, "setImageSubstitutions", {NewObject({{"subString", Str(":)")}, {"image", image}})});
    // The entry has to be there again first; without this check the lookup after the null call
    // would pass on a table that the update above had already emptied.
    ASSERT_NE(view->FindImageSubstitution(pattern.c_str(), uint32_t(pattern.size())), nullptr);
    Call(self, "setImageSubstitutions", {null});
    EXPECT_EQ(view->FindImageSubstitution(pattern.c_str(), uint32_t(pattern.size())), nullptr)
        << "null clears the table";
}

TEST_F(TextFieldExtensionMethodsTest, ClipboardMethodsUseTheSelectionUnlessGivenARange)
{
    struct Row
    {
        const char* fault;
        const char* method;
        std::vector<double> range;  // begin, end (after rich = false) when given
        std::string wantText;
        std::string wantPasted;  // what pasting at the end adds afterwards
    };
    const std::vector<Row> rows = {
        {"copy without arguments copies the selection", "copyToClipboard", {}, "abcdef", "bcd"},
        {"copy with a range copies it whatever the selection", "copyToClipboard", {4, 6}, "abcdef", "ef"},
        {"cut without arguments removes the selection", "cutToClipboard", {}, "aef", "bcd"},
        {"cut with a range removes that range", "cutToClipboard", {0, 2}, "cdef", "ab"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.fault);
        host.Close();
        QvxTextFieldInstance* field = PlayField("abcdef");
        ASSERT_NE(field, nullptr);
        const VASVariant self = Of(field);
        // Selects [1, 4), which is "bcd". The rows with a range use [4, 6) and [0, 2), so copying
        // or cutting the selection by mistake gives a different text.
        field->SetSelection(1, 4);
        if (row.range.empty())
            Call(self, row.method);
        else
            Call(self, row.method, {VASVariant(false), Num(row.range[0]), Num(row.range[1])});
        EXPECT_EQ(Text(field), row.wantText);
        // Begin and end of the paste are both the length of the remaining text, an empty range at
        // its end, so nothing is replaced. After the cut without arguments "aef" is pasted into at
        // 3 and becomes "aefbcd".
        const double end = double(row.wantText.size());
        Call(self, "pasteFromClipboard", {VASVariant(false), Num(end), Num(end)});
        EXPECT_EQ(Text(field), row.wantText + row.wantPasted);
    }

    // Paste without a range replaces the selection.
    QvxTextFieldInstance* field = Field();
    // Goes on with the field and the clipboard of the last row, so that row must stay last: the
    // text is "cdefab" and the clipboard holds "ab". Replacing the selected "c" gives "ab" +
    // "defab".
    field->SetSelection(0, 1);
    ASSERT_EQ(Text(field), "cdefab");
    Call(Of(field), "pasteFromClipboard");
    EXPECT_EQ(Text(field), "abdefab");

    // A field without editor does nothing.
    host.Close();
    // The two flags make the field read-only and not selectable, and such a field gets no editor.
    // The range is given in full, so the unchanged text does not come from an empty selection; the
    // last check shows that the call did not create an editor either.
    QvxTextFieldInstance* fixed = PlayField("abcdef", true, true);
    ASSERT_NE(fixed, nullptr);
    Call(Of(fixed), "cutToClipboard", {VASVariant(false), Num(0), Num(3)});
    EXPECT_EQ(Text(fixed), "abcdef");
    EXPECT_EQ(fixed->GetEditor(), nullptr);
}

TEST_F(TextFieldExtensionMethodsTest, CharBoundariesAreRectanglesInPixelsAndNullPastTheText)
{
    QvxTextFieldInstance* field = PlayField("abcd");
    ASSERT_NE(field, nullptr);
    const VASVariant self = Of(field);
    const double w = CharWidth(self);
    ASSERT_GT(w, 0.0);
    // The line's height comes from a different method than the boxes, which gives the box height
    // below something to be compared with.
    const VASVariant metrics = Call(self, "getLineMetrics", {Num(0)});
    ASSERT_EQ(metrics.GetType(), kVASTypeObject);
    const double lineHeight = NumberOf(metrics, "height");

    for (const char* method : {"getCharBoundaries", "getExactCharBoundaries"})
    {
        SCOPED_TRACE(method);
        // Fractions are cut off, not rounded: 3.9 means character 3, so its box starts at 2 + 3w.
        // Rounding would give 4, which is already past "abcd" and answers null in the next loop.
        for (double index : {0.0, 2.0, 3.9})
        {
            SCOPED_TRACE(index);
            const VASVariant box = Call(self, method, {Num(index)});
            ASSERT_EQ(box.GetType(), kVASTypeObject);
            EXPECT_EQ(box.GetObject()->GetObjectType(), kVASObjectRectangle);
            // The text starts 2 pixels in (the 40-twip gutter); each character is w wide.
            EXPECT_DOUBLE_EQ(NumberOf(box, "x"), 2.0 + std::trunc(index) * w);
            EXPECT_DOUBLE_EQ(NumberOf(box, "width"), w);
        }
        for (double index : {4.0, 100.0})
            EXPECT_EQ(Call(self, method, {Num(index)}).GetType(), kVASTypeNull) << index;
        EXPECT_EQ(Call(self, method).GetType(), kVASTypeUndefined) << "no index";
    }
    const VASVariant box = Call(self, "getCharBoundaries", {Num(1)});
    EXPECT_DOUBLE_EQ(NumberOf(box, "y"), 2.0) << "the first line starts 2 pixels down";
    EXPECT_DOUBLE_EQ(NumberOf(box, "height"), lineHeight);
    EXPECT_EQ(Call(self, "getCharBoundaries", {Num(-1)}).GetType(), kVASTypeNull);
}

TEST_F(TextFieldExtensionMethodsTest, PointLineAndParagraphQueriesAnswerMinusOneOrUndefinedForBadArguments)
{
    // The carriage returns count as characters: a and b are 0 and 1, the first return 2, "cde" 3
    // to 5, the second return 6 and f 7. The lines thus start at 0, 3 and 7, and the second one
    // has length 4 with its return.
    QvxTextFieldInstance* field = PlayField("ab\rcde\rf", false, false, true);
    ASSERT_NE(field, nullptr);
    const VASVariant self = Of(field);
    const double w = CharWidth(self);
    const double lineHeight = NumberOf(Call(self, "getLineMetrics", {Num(0)}), "height");
    ASSERT_GT(lineHeight, 0.0);
    const double y1 = 2.0 + lineHeight * 1.5;  // inside the second line

    struct Row
    {
        const char* method;
        std::vector<VASVariant> args;
        VASVariant want;
    };
    const std::vector<Row> rows = {
        {"getLineOffset", {Num(1)}, Num(3)},
        {"getLineOffset", {Num(3)}, Num(-1)},
        {"getLineOffset", {Num(-1)}, Num(-1)},
        {"getLineLength", {Num(1)}, Num(4)},
        {"getLineLength", {Num(-2)}, Num(-1)},
        {"getLineLength", {Num(9)}, Num(-1)},
        {"getFirstCharInParagraph", {Num(5)}, Num(3)},
        {"getFirstCharInParagraph", {Num(-1)}, Num(-1)},
        {"getLineIndexOfChar", {Num(4)}, Num(1)},
        {"getLineIndexOfChar", {Num(7)}, Num(2)},
        {"getLineIndexOfChar", {Num(-1)}, Num(-1)},
        {"getLineText", {Num(1)}, Str("cde\r")},
        {"getLineText", {Num(7)}, Str("")},
        {"getLineText", {Num(-1)}, Undefined()},
        {"getLineMetrics", {Num(-1)}, Undefined()},
        {"getLineMetrics", {Num(3)}, Undefined()},
        {"getCharIndexAtPoint", {Num(2 + w * 1.5), Num(y1)}, Num(4)},
        {"getCharIndexAtPoint", {Num(2 + w * 10), Num(y1)}, Num(-1)},
        {"getCharIndexAtPoint", {Num(2 + w * 1.5)}, Undefined()},
        {"getLineIndexAtPoint", {Num(2 + w * 1.5), Num(y1)}, Num(1)},
        {"getLineIndexAtPoint", {Num(2 + w * 10), Num(y1)}, Num(-1)},
        {"getLineIndexAtPoint", {Num(2 + w), Num(2 + lineHeight * 20)}, Num(-1)},
        {"getLineOffset", {}, Undefined()},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(row.method) + "(" + (row.args.empty() ? "" : TextOf(row.args[0])) + ")");
        VASValueStack& stack = Ctx().GetStack();
        uint32_t pushed = 0;
        // Arguments are pushed from the last to the first, which leaves the first on top for the
        // callee. Counting the pushes that succeeded keeps the argument count and the later Pop in
        // step with what is really on the stack.
        for (auto it = row.args.rbegin(); it != row.args.rend(); ++it)
            if (stack.Push(*it))
                ++pushed;
        VASVariant result;
        VAS_InvokeClosure(Ctx(), Get(self, row.method).ToClosure(Ctx()), field, pushed, &result);
        stack.Pop(pushed);
        // Undefined is compared by type, because a conversion to a number or text would hide the
        // difference from a real answer such as -1 or an empty string.
        if (row.want.GetType() == kVASTypeUndefined)
            EXPECT_EQ(result.GetType(), kVASTypeUndefined);
        else if (row.want.GetType() == kVASTypeString)
            EXPECT_EQ(TextOf(result), TextOf(row.want));
        else
            EXPECT_EQ(result.ToNumber(Ctx()), row.want.ToNumber(Ctx()));
    }
}

TEST_F(TextFieldExtensionMethodsTest, LineMetricsArePixelsOfTheLine)
{
    QvxTextFieldInstance* field = PlayField("abc\rdefgh", false, false, true);
    ASSERT_NE(field, nullptr);
    const VASVariant self = Of(field);
    const double w = CharWidth(self);
    QvxLineMetrics twips;
    // The view's own metrics are in twips and serve as the expected values; dividing by 20 gives
    // the pixels the script must see. The width alone is worked out separately, from the five
    // characters of "defgh".
    ASSERT_TRUE(field->GetTextView()->GetLineMetrics(1, &twips));
    const VASVariant metrics = Call(self, "getLineMetrics", {Num(1)});
    ASSERT_EQ(metrics.GetType(), kVASTypeObject);
    EXPECT_DOUBLE_EQ(NumberOf(metrics, "width"), 5 * w) << "five characters";
    EXPECT_DOUBLE_EQ(NumberOf(metrics, "ascent"), twips.ascent / 20.0);
    EXPECT_DOUBLE_EQ(NumberOf(metrics, "descent"), twips.descent / 20.0);
    EXPECT_DOUBLE_EQ(NumberOf(metrics, "height"), twips.height / 20.0);
    EXPECT_DOUBLE_EQ(NumberOf(metrics, "leading"), twips.leading / 20.0);
    EXPECT_DOUBLE_EQ(NumberOf(metrics, "x"), twips.x / 20.0);
    EXPECT_GT(NumberOf(metrics, "height"), 0.0);
}

TEST_F(TextFieldExtensionMethodsTest, ImeStylesOfThePrototypeReachFieldsWithoutTheirOwnAndOwnSetsAreCopies)
{
    fieldtest::Frame frame;
    EditTextSpec first;
    first.id = 1;
    EditTextSpec second;
    second.id = 2;
    frame.fields = {{first, "one"}, {second, "two"}};
    ASSERT_TRUE(Play({frame}));
    QvxTextFieldInstance* one = Field("one");
    QvxTextFieldInstance* two = Field("two");
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    const VASVariant proto = Get(Global("TextField"), "prototype");
    ASSERT_EQ(proto.GetType(), kVASTypeObject);
    // Both lambdas go through the script methods and take any object, so the same calls serve the
    // two fields and the prototype.
    auto read = [&](const VASVariant& self, const char* segment) {
        return StyleText(Call(self, "getIMECompositionStringStyle", {Str(segment)}));
    };
    auto write = [&](const VASVariant& self, const char* segment, const VASVariant& style) {
        Call(self, "setIMECompositionStringStyle", {Str(segment), style});
    };

    // The defaults, read through a field that has an object but no set of its own.
    EXPECT_EQ(read(Of(one), "phraseLengthAdj"),
              "underlineStyle=- underlineColor=- backgroundColor=0 textColor=16777215 ");
    EXPECT_EQ(read(Of(one), "clauseSegment"), "underlineStyle=thick underlineColor=- backgroundColor=- textColor=- ");

    write(proto, "clauseSegment", NewObject({{"underlineStyle", Str("single")}}));
    for (QvxTextFieldInstance* field : {one, two})
    {
        EXPECT_EQ(read(Of(field), "clauseSegment"),
                  "underlineStyle=single underlineColor=- backgroundColor=- textColor=- ");
        // Find starts at the field's object and still returns a set, although the object holds
        // none itself, as the check behind the loop shows. The mask keeps the low three bits of
        // the flags, where the style "single" just written reads as 1.
        const QvxImeStyleSet* found = QvxImeStyleSet::Find(field->GetOwnObject());
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->styles[QvxImeStyleSet::kClauseSegment].flags & 7, 1) << "a composition would draw it";
    }
    EXPECT_EQ(one->GetOwnObject()->GetImeStyles(), nullptr) << "writing the prototype gave the field no set";

    // A field's own set starts as a copy of what it inherited and then goes its own way.
    write(Of(one), "clauseSegment", NewObject({{"textColor", Num(0xFF0000)}, {"backgroundColor", Num(0x00FF00)}}));
    // Unlike the write to the prototype, a write through the field does create a set on its
    // object. The colour 0x00FF00 is stored there with a full alpha byte as 0xFF00FF00, while the
    // script reads it back without alpha as 65280.
    ASSERT_NE(one->GetOwnObject()->GetImeStyles(), nullptr);
    EXPECT_EQ(one->GetOwnObject()->GetImeStyles()->styles[QvxImeStyleSet::kClauseSegment].backgroundColor,
              0xFF00FF00u);
    write(proto, "clauseSegment", NewObject({{"underlineStyle", Str("dotted")}}));
    // The copy was taken while the prototype said "single", so the field keeps that after the
    // prototype turns to "dotted". The second field has no set of its own and follows the change.
    EXPECT_EQ(read(Of(one), "clauseSegment"),
              "underlineStyle=single underlineColor=- backgroundColor=65280 textColor=16711680 ");
    EXPECT_EQ(read(Of(two), "clauseSegment"), "underlineStyle=dotted underlineColor=- backgroundColor=- textColor=- ");
    EXPECT_EQ(read(proto, "clauseSegment"), "underlineStyle=dotted underlineColor=- backgroundColor=- textColor=- ");

    // "none" removes a colour; unknown underline names are no underline; other values
    // and a style that is no object change nothing.
    write(Of(one), "clauseSegment",
          NewObject({{"textColor", Str("none")}, {"underlineStyle", Str("wavy")}, {"backgroundColor", Str("red")}}));
    // All three members were given, yet the background stays 65280, since "red" is neither a
    // number nor "none". The unknown name "wavy" does have an effect: it takes away the underline
    // "single".
    EXPECT_EQ(read(Of(one), "clauseSegment"), "underlineStyle=- underlineColor=- backgroundColor=65280 textColor=- ");
    write(Of(one), "clauseSegment", Num(7));
    EXPECT_EQ(read(Of(one), "clauseSegment"), "underlineStyle=- underlineColor=- backgroundColor=65280 textColor=- ");

    // Unknown segment names change nothing and read undefined.
    std::vector<std::string> before;
    // Keeps a copy of each segment's style, so that a write under an unknown name landing in any
    // other segment is noticed too.
    for (uint32_t i = 0; i < QvxImeStyleSet::kStyleCount; ++i)
        before.push_back(read(Of(one), QvxImeStyleSet::NameOf(i)));
    write(Of(one), "noSuchSegment", NewObject({{"textColor", Num(0x123456)}}));
    write(proto, "ClauseSegment", NewObject({{"textColor", Num(0x123456)}}));
    for (uint32_t i = 0; i < QvxImeStyleSet::kStyleCount; ++i)
        EXPECT_EQ(read(Of(one), QvxImeStyleSet::NameOf(i)), before[i]) << QvxImeStyleSet::NameOf(i);
    EXPECT_EQ(read(Of(one), "noSuchSegment"), "undefined");
    // The first field has its own set and would not show a change in the prototype. The misspelt
    // write to the prototype is therefore checked through the second field, which still inherits;
    // segment names are case-sensitive, so "ClauseSegment" must not touch "clauseSegment".
    EXPECT_EQ(read(Of(two), "clauseSegment"), "underlineStyle=dotted underlineColor=- backgroundColor=- textColor=- ");
}
} // namespace
