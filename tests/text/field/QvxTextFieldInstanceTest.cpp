/*
 * Plays small movies that hold text fields and checks what the fields then draw, answer and keep.
 * Most tests fill in a field definition, play it through the shared host, fetch the field by
 * instance name and compare its state, its recorded draw calls or the traces of a frame script.
 * Geometry is checked in two units, pixels for script properties and twentieths of a pixel for
 * rectangles and matrices. Later tests follow input method composition from the field into its
 * editor, and the route of host fonts into the font sources at an advance. One test works on a
 * bare text view, and the last on a field with neither parent nor movie.
 */
#include <gtest/gtest.h>

#include "player/QvxScriptCharacter.h"
#include <functional>
#include <iterator>
#include <string>
#include <utility>

#include "fonts/QvxFontSources.h"
#include "script/vm/VASRuntime.h"
#include "tests/support/fonts/FixedAdvanceTypeface.h"
#include "text/QvxCharFormat.h"
#include "text/edit/QvxImeComposition.h"
#include "text/edit/QvxImeStyleSet.h"
#include "text/field/VASTextFieldInstance.h"
#include "text/QvxParaFormat.h"
#include "text/QvxPlaceInfo.h"
#include "text/edit/QvxTextEditor.h"
#include "text/field/QvxTextFieldCharacterDef.h"
#include "text/QvxTextView.h"
#include "text/document/QvxViewDocument.h"
#include "tests/text/TextFieldMovieFixture.h"
#include "tests/text/TextViewFixture.h"

using namespace fieldtest;

namespace
{
// Adds nothing to the movie fixture; it gives these tests a suite name of their own while they
// share its host and its helpers such as PlayOne, Field, Draw and Text.
class TextFieldInstanceTest : public TextFieldMovieTest
{
};

// Both fields stand in one frame and differ only in the border flag, so the flag alone must
// account for the difference in colours and draw calls.
TEST_F(TextFieldInstanceTest, BorderDefinitionDrawsOpaqueWhiteBackgroundAndBlackBorderAndNoBorderDrawsNeither)
{
    EditTextSpec bordered;
    bordered.id = 1;
    bordered.border = true;
    EditTextSpec plain;
    plain.id = 2;
    Frame frame;
    frame.fields = {{bordered, "boxed"}, {plain, "plain"}};
    ASSERT_TRUE(Play({frame}));

    QvxTextFieldInstance* boxed = Field("boxed");
    ASSERT_NE(boxed, nullptr);
    EXPECT_EQ(boxed->GetBackgroundColor(), 0xFFFFFFFFu);
    EXPECT_EQ(boxed->GetBorderColor(), 0xFF000000u);
    Draw(boxed);
    RecordingRenderer* r = host.Renderer();
    EXPECT_TRUE(r->HasCall("SetSolidFill ffffffff"));
    EXPECT_TRUE(r->HasCall("SetLineColor ff000000"));
    EXPECT_EQ(r->CountCalls("DrawIndexedTriangleList 0 0 4 0 2"), 1u);
    EXPECT_EQ(r->CountCalls("DrawLineStrip 0 4"), 1u);

    QvxTextFieldInstance* unboxed = Field("plain");
    ASSERT_NE(unboxed, nullptr);
    // The shift leaves only the alpha byte of the colour. A field without a border must be fully
    // transparent here, while the red, green and blue below that alpha are left open.
    EXPECT_EQ(unboxed->GetBackgroundColor() >> 24, 0u);
    EXPECT_EQ(unboxed->GetBorderColor() >> 24, 0u);
    Draw(unboxed);
    // The bordered field has just drawn a line strip through this same renderer, so a count of
    // zero also relies on Draw beginning a new recording for each field.
    EXPECT_EQ(r->CountCalls("DrawLineStrip"), 0u);
    EXPECT_EQ(r->CountCalls("SetLineColor"), 0u);
    EXPECT_EQ(r->CountCalls("SetSolidFill"), 0u);
}

TEST_F(TextFieldInstanceTest, FullyTransparentFieldDrawsNotEvenItsBackground)
{
    // The border is set on purpose: without it the field would draw no background or outline
    // anyway, and the zero counts below would prove nothing about the colour transform.
    EditTextSpec fieldDef;
    fieldDef.border = true;
    ASSERT_TRUE(PlayOne(fieldDef));
    QvxTextFieldInstance* field = Field();
    ASSERT_NE(field, nullptr);
    VColorTransform invisible;
    invisible.alphaMultiply = 0.0f;
    field->SetColorTransform(invisible);
    Draw(field);
    EXPECT_EQ(host.Renderer()->CountCalls("SetSolidFill"), 0u);
    EXPECT_EQ(host.Renderer()->CountCalls("DrawLineStrip"), 0u);
}

TEST_F(TextFieldInstanceTest, EditorExistsOnlyForEditableOrSelectableFields)
{
    // The four rows cover every combination of the two flags. Only read-only together with
    // no-select leaves a field without an editor; either flag alone still needs one, for selecting
    // in the first case and for editing in the second.
    const struct
    {
        bool readOnly;
        bool noSelect;
        bool editor;
    } kCases[] = {{true, true, false}, {true, false, true}, {false, true, true}, {false, false, true}};
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(std::to_string(c.readOnly) + std::to_string(c.noSelect));
        EditTextSpec fieldDef;
        fieldDef.readOnly = c.readOnly;
        fieldDef.noSelect = c.noSelect;
        fieldDef.text = std::string("0123456789");
        // Ends the movie of the previous row before the next is played. A field pointer belongs to
        // its own pass of the loop and must not be carried over this call.
        host.Close();
        ASSERT_TRUE(PlayOne(fieldDef));
        QvxTextFieldInstance* field = Field();
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->GetEditor() != nullptr, c.editor);
        if (!c.editor)
        {
            // Without an editor there is no caret, which reads as -1, while the selection reads as
            // an empty range at 0 even though the text holds ten characters.
            EXPECT_EQ(field->GetCaretIndex(), -1);
            EXPECT_EQ(field->GetSelectionBegin(), 0);
            EXPECT_EQ(field->GetSelectionEnd(), 0);
        }
    }
}

TEST_F(TextFieldInstanceTest, SetSelectionClampsBothEndsToTheText)
{
    EditTextSpec fieldDef;
    fieldDef.text = std::string("0123456789");
    ASSERT_TRUE(PlayOne(fieldDef));
    QvxTextFieldInstance* field = Field();
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(Text(field), "0123456789");
    // Each end is limited to 0 through 10, the text length, and the two are then put in order. So
    // 7 and 2 read back as 2 and 7, and 11 and -1 become 10 and 0 and read back as 0 and 10. Equal
    // ends such as 3 and 3 stay an empty selection.
    const struct
    {
        int32_t begin, end;
        int32_t wantBegin, wantEnd;
    } kCases[] = {{-5, 1000, 0, 10}, {7, 2, 2, 7}, {3, 3, 3, 3}, {11, -1, 0, 10}};
    for (const auto& c : kCases)
    {
        // Clears the changed mark left by playing the movie or by the row before, so that the
        // check at the end of the loop sees only what SetSelection did.
        host.Root()->CheckDisplayChanged(true);
        field->SetSelection(c.begin, c.end);
        EXPECT_EQ(field->GetSelectionBegin(), c.wantBegin) << c.begin << "," << c.end;
        EXPECT_EQ(field->GetSelectionEnd(), c.wantEnd) << c.begin << "," << c.end;
        EXPECT_TRUE(host.Root()->CheckDisplayChanged(false));
    }
}

TEST_F(TextFieldInstanceTest, ParagraphsOfAFieldEndWithCarriageReturns)
{
    // Every CR or LF that comes in ends a paragraph, and reads back as CR.
    EditTextSpec fieldDef;
    ASSERT_TRUE(PlayOne(fieldDef));
    QvxTextFieldInstance* field = Field();
    ASSERT_NE(field, nullptr);
    // A CR followed by LF is not folded into one break. In the second row each of the two ends a
    // paragraph, so an empty paragraph appears between a and b and the text reads back with two
    // CRs.
    const struct
    {
        const char* text;
        bool html;
        const char* want;
    } kCases[] = {{"a\nb", false, "a\rb"}, {"a\r\nb\rc", false, "a\r\rb\rc"}, {"a\rb", false, "a\rb"}};
    for (const auto& c : kCases)
    {
        field->SetText(c.text, c.html, false);
        EXPECT_STREQ(field->GetText(false).GetText(), c.want) << c.text;
    }
}

TEST_F(TextFieldInstanceTest, XAndYNameTheTextRectangleCornerNotTheOrigin)
{
    EditTextSpec fieldDef;
    fieldDef.xMin = 400;  // the text rectangle starts 20 pixels right of the origin
    fieldDef.xMax = 2400;
    fieldDef.yMin = -100;
    fieldDef.yMax = 400;
    Frame frame;
    frame.fields.push_back({fieldDef, "field"});
    frame.hasScript = true;
    // Script positions are in pixels and are traced back after both are assigned, so the test
    // covers the setter and the getter. If only one of them allowed for the rectangle's offset,
    // the traces would not read 10 and 30.
    clipscript::Assign(frame.script, "field._x", Item::Int(10));
    clipscript::Assign(frame.script, "field._y", Item::Int(30));
    clipscript::TracePath(frame.script, "field._x");
    clipscript::TracePath(frame.script, "field._y");
    ASSERT_TRUE(Play({frame}));
    QvxTextFieldInstance* field = Field();
    ASSERT_NE(field, nullptr);

    // With the field's own matrix the bounds come out in the parent's space. The left edge is 10
    // px times 20, or 200; since the rectangle begins at 400 in the field's own space, the matrix
    // has to move the origin to 200 - 400 = -200.
    VRectF placed;
    field->GetBounds(&placed, field->GetMatrix());
    EXPECT_FLOAT_EQ(placed.left, 200.0f) << "the rectangle's left edge at 10 px";
    EXPECT_FLOAT_EQ(placed.top, 600.0f);
    EXPECT_FLOAT_EQ(field->GetMatrix().tx, -200.0f) << "the origin lies 20 px before it";
    EXPECT_EQ(host.FirstStep().traces, (std::vector<std::string>{"10", "30"}));
}

TEST_F(TextFieldInstanceTest, PlaceInfoStatesEveryValueAndPlacedPositionsNameTheCorner)
{
    EditTextSpec fieldDef;
    fieldDef.xMin = 400;  // the corner lies 20 px right of and 5 px above the origin
    fieldDef.xMax = 2400;
    fieldDef.yMin = -100;
    fieldDef.yMax = 400;
    ASSERT_TRUE(PlayOne(fieldDef));
    QvxTextFieldInstance* field = Field();
    ASSERT_NE(field, nullptr);
    // Alpha and visibility are changed from their defaults first, so that the place info below has
    // to report the field's current state and cannot pass with default values.
    EXPECT_TRUE(field->SetProperty(kQvxMemberAlpha, VASVariant(40.0), false));
    EXPECT_TRUE(field->SetProperty(kQvxMemberVisible, VASVariant(false), false));

    QvxPlaceInfo info;
    field->GetPlaceInfo(&info);
    // All eleven low bits are set, meaning that the field marks every value as given, including
    // those that still hold their defaults.
    EXPECT_EQ(info.present, 0x7FFu);
    EXPECT_DOUBLE_EQ(info.x, 20.0);
    EXPECT_DOUBLE_EQ(info.y, -5.0);
    EXPECT_DOUBLE_EQ(info.rotation, 0.0);
    EXPECT_DOUBLE_EQ(info.xScale, 100.0);
    EXPECT_DOUBLE_EQ(info.yScale, 100.0);
    // Alpha is compared with a tolerance, unlike the values around it, because 40 percent has no
    // exact binary fraction when it is held as a multiplier.
    EXPECT_NEAR(info.alpha, 40.0, 1e-4);
    EXPECT_FALSE(info.visible);
    EXPECT_DOUBLE_EQ(info.zScale, 100.0);

    // Given values name the corner; a value not given keeps the stored corner.
    struct Case
    {
        uint32_t present;
        double x, y;
        double originX, originY;
    } cases[] = {
        {0, 0, 0, 0, 0},
        {QvxPlaceInfo::kX, 50, 999, 30, 0},
        {QvxPlaceInfo::kX | QvxPlaceInfo::kY, 50, 10, 30, 15},
    };
    for (const Case& c : cases)
    {
        QvxPlaceInfo placement;
        placement.present = c.present;
        placement.x = c.x;
        placement.y = c.y;
        // Starting at -1, a value none of the rows expects, shows up an output that
        // GetPlacedPosition fails to write.
        double x = -1, y = -1;
        field->GetPlacedPosition(placement, &x, &y);
        EXPECT_DOUBLE_EQ(x, c.originX) << c.present;
        EXPECT_DOUBLE_EQ(y, c.originY) << c.present;
    }

    // The offset follows the matrix: at double width the corner lies 40 px past the origin.
    EXPECT_TRUE(field->SetProperty(kQvxMemberXScale, VASVariant(200.0), false));
    QvxPlaceInfo placement;
    placement.present = QvxPlaceInfo::kX;
    // The corner offset is now 20 px times 2, so a corner placed at 50 puts the origin at 50 - 40
    // = 10. With the unscaled offset the result would be 30.
    placement.x = 50;
    double x = 0, y = 0;
    field->GetPlacedPosition(placement, &x, &y);
    EXPECT_DOUBLE_EQ(x, 10.0);
}

TEST_F(TextFieldInstanceTest, WidthAndHeightResizeTheTextRectangle)
{
    EditTextSpec fieldDef;
    fieldDef.xMin = 100;
    fieldDef.xMax = 500;
    ASSERT_TRUE(PlayOne(fieldDef));
    QvxTextFieldInstance* field = Field();
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->SetProperty(kQvxMemberWidth, VASVariant(50.0), false));
    EXPECT_TRUE(field->SetProperty(kQvxMemberHeight, VASVariant(40.0), false));
    // Width and height are given in pixels but change the view's rectangle, which is in
    // twentieths. The left edge stays at 100 and the right edge moves to 100 + 1000 = 1100; 40 px
    // of height become 800.
    const VRectF& rect = field->GetTextView()->GetViewRect();
    EXPECT_FLOAT_EQ(rect.left, 100.0f);
    EXPECT_FLOAT_EQ(rect.right, 100.0f + 50.0f * 20.0f);
    EXPECT_FLOAT_EQ(rect.bottom - rect.top, 800.0f);
}

TEST_F(TextFieldInstanceTest, AutoSizeKeepsItsAnchorEdgeSoXMovesWhenTheWidthGrowsLeftward)
{
    // A field made 1 px wide at x 0 grows to its text + 4 px: "left" keeps its left edge
    // (x 0), "right" its right edge (x = 1 - width), "center" its centre.
    struct Row
    {
        const char* autoSize;
        const char* text;
        double anchor;  // 0 left, 1 right, 0.5 centre: x = anchor * (1 - width)
    };
    // For an empty text the width is 4, so "right" expects x = 1 * (1 - 4) = -3 and "center"
    // expects 0.5 * (1 - 4) = -1.5. The "none" row is the control: its width stays 1 and its x
    // stays 0.
    const Row rows[] = {
        {"none", "", 0.0},   {"left", "", 0.0},   {"right", "", 1.0},   {"center", "", 0.5},
        {"left", "aa", 0.0}, {"right", "aa", 1.0}, {"center", "aa", 0.5},
    };
    Frame frame;
    frame.hasScript = true;
    int depth = 10;
    for (const Row& row : rows)
    {
        // The name is built from the depth before the call below advances it, so name and depth
        // agree, t10 at depth 10 and so on. Each row needs its own depth because all the fields
        // share one parent.
        const std::string name = "t" + std::to_string(depth);
        clipscript::Do(frame.script, "_root", "createTextField",
                       {Item::String(name), Item::Int(depth++), Item::Int(0), Item::Int(0), Item::Int(1), Item::Int(1)});
        // Auto-size is switched on before the text is assigned, so the assignment of the text must
        // itself resize the field and move its anchor.
        clipscript::Assign(frame.script, name + ".autoSize", Item::String(row.autoSize));
        clipscript::Assign(frame.script, name + ".text", Item::String(row.text));
        clipscript::TracePath(frame.script, name + "._x");
        clipscript::TracePath(frame.script, name + "._width");
    }
    ASSERT_TRUE(Play({frame}));
    const std::vector<std::string>& traces = host.FirstStep().traces;
    // Each row traces x and then width, so row i owns entries 2i and 2i + 1. The count is asserted
    // first because the loop indexes the traces without a further check.
    ASSERT_EQ(traces.size(), 2 * std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i)
    {
        const Row& row = rows[i];
        const double x = std::stod(traces[2 * i]);
        const double width = std::stod(traces[2 * i + 1]);
        SCOPED_TRACE(std::string(row.autoSize) + " \"" + row.text + "\"");
        if (std::string(row.autoSize) == "none")
            EXPECT_EQ(width, 1.0) << "no auto-size keeps the width it was made with";
        else if (!*row.text)
            EXPECT_EQ(width, 4.0) << "an empty text leaves only the two 2 px insets";
        else
            EXPECT_GT(width, 4.0);
        // The expected x is worked out from the measured width, so the rows with text do not
        // depend on how wide the font makes the letters.
        EXPECT_EQ(x, row.anchor * (1.0 - width));
    }
}

TEST_F(TextFieldInstanceTest, DefaultFormatsFollowTheDefinitionAndScriptFieldsTakeTheEngineDefaults)
{
    EditTextSpec fieldDef;
    // The definition holds alpha in the lowest byte, while the character format holds it in the
    // highest, so 00FF00FF must come out as FF00FF00.
    fieldDef.color = 0x00FF00FFu;  // RGBA: opaque green
    // The layout gives its left margin as 40 twentieths of a pixel and the paragraph format
    // answers in pixels, hence the 2 expected below. The leading 2 selects centred alignment.
    fieldDef.layout = EditTextLayout{2, 40, 60, 20, 0};
    Frame frame;
    frame.fields.push_back({fieldDef, "field"});
    frame.hasScript = true;
    clipscript::Do(frame.script, "_root", "createTextField",
                   {Item::String("made"), Item::Int(5), Item::Int(1), Item::Int(2), Item::Int(100), Item::Int(30)});
    ASSERT_TRUE(Play({frame}));

    QvxTextFieldInstance* placed = Field();
    ASSERT_NE(placed, nullptr);
    const QvxCharFormat* placedChar = placed->GetTextView()->GetDocument()->GetDefaultCharFormat();
    const QvxParaFormat* placedPara = placed->GetTextView()->GetDocument()->GetDefaultParaFormat();
    ASSERT_NE(placedChar, nullptr);
    ASSERT_NE(placedPara, nullptr);
    EXPECT_EQ(placedChar->GetColor(), 0xFF00FF00u);
    EXPECT_EQ(placedPara->GetAlignment(), QvxParaFormat::kCenter);
    EXPECT_EQ(placedPara->GetLeftMargin(), 2);

    QvxTextFieldInstance* made = Field("made");
    ASSERT_NE(made, nullptr) << "createTextField makes a text field";
    EXPECT_TRUE(made->GetTextDefinition()->HasFlag(kQvxTextRunTime));
    const QvxCharFormat* madeChar = made->GetTextView()->GetDocument()->GetDefaultCharFormat();
    ASSERT_NE(madeChar, nullptr);
    // A format set to the engine defaults serves as the reference, so the test spells out no font
    // name, size or colour and keeps working when those defaults change.
    QvxCharFormat engine(VMemory::GlobalHeap);
    engine.InitDefaults();
    EXPECT_STREQ(madeChar->GetFontName().ToCStr(), engine.GetFontName().ToCStr());
    EXPECT_EQ(madeChar->GetFontSize(), engine.GetFontSize());
    EXPECT_EQ(madeChar->GetColor(), engine.GetColor());
    EXPECT_EQ(made->GetTextView()->GetDocument()->GetDefaultParaFormat()->GetAlignment(), QvxParaFormat::kLeft);

    // createTextField placed the rectangle's corner at (1, 2) with the size 100 x 30.
    VRectF bounds;
    made->GetBounds(&bounds, made->GetMatrix());
    EXPECT_FLOAT_EQ(bounds.left, 20.0f);
    EXPECT_FLOAT_EQ(bounds.top, 40.0f);
    EXPECT_FLOAT_EQ(bounds.right - bounds.left, 2000.0f);
    EXPECT_FLOAT_EQ(bounds.bottom - bounds.top, 600.0f);
}

TEST_F(TextFieldInstanceTest, StandardPropertyMaskHoldsExactlyTheFieldProperties)
{
    EditTextSpec fieldDef;
    ASSERT_TRUE(PlayOne(fieldDef));
    QvxTextFieldInstance* field = Field();
    ASSERT_NE(field, nullptr);
    // Each member number is used as a bit position in the 32-bit mask. A property added to the
    // field or taken from it must change this list too, since the mask is compared for equality.
    const uint32_t answered[] = {
        kQvxMemberX,       kQvxMemberY,          kQvxMemberXScale,       kQvxMemberYScale, kQvxMemberAlpha,
        kQvxMemberVisible, kQvxMemberWidth,      kQvxMemberHeight,       kQvxMemberRotation, kQvxMemberTarget,
        kQvxMemberName,    kQvxMemberUrl,        kQvxMemberHighQuality,  kQvxMemberSoundBufTime,
        kQvxMemberQuality, kQvxMemberXMouse,     kQvxMemberYMouse,       kQvxMemberParent, kQvxMemberFilters,
        kQvxMemberTabEnabled, kQvxMemberTabIndex,
    };
    uint32_t mask = 0;
    for (uint32_t member : answered)
        mask |= 1u << member;
    EXPECT_EQ(field->GetPropertyMask(), mask);
    // The comparison above already rules these members out; testing them one by one makes a
    // failure print the number of the member that is wrongly answered.
    for (uint32_t member : {kQvxMemberCurrentFrame, kQvxMemberTotalFrames, kQvxMemberFramesLoaded,
                            kQvxMemberDropTarget, kQvxMemberFocusRect, kQvxMemberBlendMode, kQvxMemberCacheAsBitmap,
                            kQvxMemberEnabled, kQvxMemberTrackAsMenu, kQvxMemberLockRoot, kQvxMemberUseHandCursor})
        EXPECT_EQ((field->GetPropertyMask() >> member) & 1, 0u) << member;
    EXPECT_EQ(field->GetCharacterType(), uint32_t(kQvxCharacterEditText));
    EXPECT_EQ(field->GetObjectType(), int(kVASObjectTextField));
    // The cast converts the pointer to the base class, so the comparison holds even if that base
    // does not lie at the start of the object.
    EXPECT_EQ(field->AsEditTextField(), static_cast<QvxEditTextField*>(field));
}

TEST_F(TextFieldInstanceTest, CheckPlayListAnswersOverFlagsVariableEditorAndFocus)
{
    EditTextSpec fieldDef;  // editable: it has an editor
    ASSERT_TRUE(PlayOne(fieldDef));
    QvxTextFieldInstance* field = Field();
    ASSERT_NE(field, nullptr);
    QvxTextEditor* editor = field->GetEditor();
    ASSERT_NE(editor, nullptr);
    QvxMovieRoot* root = host.Root();
    const uint32_t baseFlags = field->GetScriptFlags();

    // CheckPlayList is told whether the field is already registered and answers 1 to add it, -1 to
    // remove it and 0 to leave it. A field belongs in the list when it has a variable, has the
    // check flag set, or is visible, focused and editable. Either no-advance flag overrides all of
    // these, as the last two rows show.
    const struct
    {
        const char* what;
        uint32_t scriptFlags;  // added to the base flags
        bool hidden;
        bool checkFlag;
        const char* variable;
        bool readOnly;
        bool focused;
        int notRegistered;
        int registered;
    } kCases[] = {
        {"idle", 0, false, false, "", false, false, 0, -1},
        {"focused editable", 0, false, false, "", false, true, 1, 0},
        {"focused read-only", 0, false, false, "", true, true, 0, -1},
        {"focused but hidden", 0, true, false, "", false, true, 0, -1},
        {"bound variable", 0, false, false, "v", false, false, 1, 0},
        {"membership to check", 0, false, true, "", false, false, 1, 0},
        {"no advance, bound", kQvxScriptNoAdvance, false, false, "v", false, true, 0, -1},
        {"inherited no advance", kQvxScriptNoAdvanceInherited, false, true, "", false, false, 0, -1},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.what);
        // Every row starts again from the base flags, so a bit set or cleared for one row does not
        // leak into the next.
        uint32_t flags = baseFlags | c.scriptFlags;
        if (c.hidden)
            flags &= ~kQvxScriptVisible;
        field->SetScriptFlags(flags);
        field->SetFieldFlag(QvxTextFieldInstance::kCheckPlayList, c.checkFlag);
        field->SetVariableName(c.variable);
        // The flag is written again after the variable name, so the value in the row stands
        // whatever SetVariableName does to it.
        field->SetFieldFlag(QvxTextFieldInstance::kCheckPlayList, c.checkFlag);
        // Read-only is set on the editor and not in the definition, so one field with one editor
        // can serve all the rows.
        editor->SetReadOnly(c.readOnly);
        root->SetFocusedCharacter(0, c.focused ? field : nullptr);
        EXPECT_EQ(field->CheckPlayList(false), c.notRegistered);
        EXPECT_EQ(field->CheckPlayList(true), c.registered);
    }
    root->SetFocusedCharacter(0, nullptr);
    field->SetScriptFlags(baseFlags);
}

TEST_F(TextFieldInstanceTest, RemovedFieldLosesFocusAndItsObjectForgetsIt)
{
    EditTextSpec fieldDef;
    ASSERT_TRUE(PlayOne(fieldDef));
    QvxTextFieldInstance* field = Field();
    ASSERT_NE(field, nullptr);
    VASTextFieldInstance* object = field->GetOwnObject();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetObjectType(), int(kVASObjectTextFieldClass));
    EXPECT_EQ(object->GetField(), field);
    // The extra references keep both objects usable past the removal: the field is still
    // questioned after it has left its parent, and the object after the field is gone.
    object->AddRef();
    field->AddRef();
    host.Root()->SetFocusedCharacter(2, field);
    field->StartComposition();
    EXPECT_EQ(field->GetCompositionPosition(), 0);
    field->RemoveFromParent();
    EXPECT_FALSE(host.Root()->IsFocusedCharacter(field, 2));
    EXPECT_EQ(field->GetCompositionPosition(), -1) << "the composition ends with the field";
    // Removal alone does not cut the link, because the test's reference still keeps the field
    // alive. The object forgets the field only when the release below destroys it.
    EXPECT_EQ(object->GetField(), field);
    field->Release();
    EXPECT_EQ(object->GetField(), nullptr) << "the object refers to its field weakly";
    object->ReleaseChecked();
}

// duplicateMovieClip on a text field places a copy of the field at the script depth in
// its parent clip, as it does for clips; a depth outside the script range makes none.
TEST_F(TextFieldInstanceTest, DuplicateMovieClipOfAFieldPlacesACopyAtTheScriptDepth)
{
    EditTextSpec fieldDef;
    fieldDef.text = std::string("abc");
    Frame frame;
    frame.fields.push_back({fieldDef, "field"});
    // duplicateMovieClip("field", "copy", 5); duplicateMovieClip("field", "far", -20000),
    // compiled with the script depth base added to the depth.
    for (const auto& clone : {std::make_pair("copy", 5 + 0x4000), std::make_pair("far", -20000 + 0x4000)})
    {
        // The action takes its operands from the stack, so source, new name and depth must be
        // pushed in this order before it is added.
        frame.script.Push({ActionAssembler::Item::String("field"), ActionAssembler::Item::String(clone.first),
                           ActionAssembler::Item::Int(clone.second)});
        frame.script.Action(0x24);
    }
    frame.hasScript = true;
    ASSERT_TRUE(Play({frame}));
    QvxTextFieldInstance* field = Field();
    QvxTextFieldInstance* copy = Field("copy");
    ASSERT_NE(field, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, field);
    // The qualified call asks the base class for the stored depth, which still includes the script
    // depth base.
    EXPECT_EQ(copy->QvxCharacter::GetDepth(), 5 + 0x4000);
    EXPECT_STREQ(copy->GetTargetPath().GetText(), "_level0.copy");
    // The copy shares the definition of its source and is not given a duplicate of it.
    EXPECT_EQ(copy->GetTextDefinition(), field->GetTextDefinition());
    EXPECT_EQ(Field("far"), nullptr);
}

// A field's view makes its own format pool; the view's reset, which lets the editor go,
// must keep that pool alive for the document it starts again.
TEST_F(TextViewFixture, ResetOfAViewThatOwnsItsPoolKeepsThePoolForTheNewDocument)
{
    QvxTextView* view = new QvxTextView(nullptr, m_resolver, nullptr);
    view->SetText("text", -1);
    // The editor has to exist before the reset, because letting it go is the step that could take
    // the pool with it.
    ASSERT_NE(view->GetOrCreateEditor(), nullptr);
    view->Reset();
    EXPECT_EQ(view->GetEditor(), nullptr);
    // The length -1 takes the whole string, and the result 5 is the number of characters in
    // "again". Filling the document after the reset is what puts the kept pool to use.
    EXPECT_EQ(view->SetText("again", -1), 5u);
    EXPECT_STREQ(view->GetDocument()->GetText().ToCStr(), "again");
    view->Release();
}

TEST_F(TextFieldInstanceTest, FieldWithoutEditorAnswersTheDefaultsAndIgnoresCompositions)
{
    EditTextSpec fieldDef;
    // Both flags are needed to get a field without an editor; with only one of them the
    // composition calls below would reach a real editor.
    fieldDef.readOnly = true;
    fieldDef.noSelect = true;
    fieldDef.text = std::string("fixed");
    ASSERT_TRUE(PlayOne(fieldDef));
    QvxTextFieldInstance* field = Field();
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(field->GetEditor(), nullptr);
    field->StartComposition();
    field->SetCompositionString(reinterpret_cast<const uint16_t*>(u"ab"), 2);
    field->AddCompositionClause(0, 1, 1);
    EXPECT_EQ(field->GetEditor(), nullptr) << "composing makes no editor";
    EXPECT_EQ(field->GetCompositionPosition(), -1);
    EXPECT_EQ(field->GetCompositionLength(), 0);
    VRectF rect;
    // The outputs start at 7 so that the zeros checked below prove that GetCharRect writes all of
    // them even when there is no editor to ask.
    rect.left = rect.top = rect.right = rect.bottom = 7.0f;
    float hscroll = 7.0f, firstLine = 7.0f;
    field->GetCharRect(2, &rect, &hscroll, &firstLine);
    EXPECT_EQ(rect.left, 0.0f);
    EXPECT_EQ(rect.right, 0.0f);
    EXPECT_EQ(rect.top, 0.0f);
    EXPECT_EQ(rect.bottom, 0.0f);
    EXPECT_EQ(hscroll, 0.0f);
    EXPECT_EQ(firstLine, 0.0f);
    EXPECT_EQ(field->GetSelectionTextColor(), 0xFFFFFFFFu);
    EXPECT_EQ(field->GetSelectionBackgroundColor(), 0xFF000000u);
    EXPECT_FALSE(field->IsIMEEnabled());
    EXPECT_EQ(Text(field), "fixed");
}

TEST_F(TextFieldInstanceTest, EveryCompositionChangeReachesTheEditorAndMarksTheDisplayChanged)
{
    EditTextSpec fieldDef;
    fieldDef.text = std::string("abcdefghij");
    ASSERT_TRUE(PlayOne(fieldDef));
    QvxTextFieldInstance* field = Field();
    ASSERT_NE(field, nullptr);
    QvxTextEditor* editor = field->GetEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(field->IsIMEEnabled());
    // Puts the caret in the middle of the text, so that the start position 4 can come only from
    // the caret and not from the beginning or the end of the text.
    editor->SetCaretIndex(4);
    QvxMovieRoot* root = host.Root();
    const uint16_t* xyz = reinterpret_cast<const uint16_t*>(u"XYZ");

    // The steps run in order on a single composition, and each check relies on the steps before
    // it: the clause needs the string, and the end follows the clear. A step added or moved can
    // therefore change what the later checks should expect.
    const struct
    {
        const char* what;
        std::function<void()> change;
        std::function<void()> check;
    } kSteps[] = {
        {"start", [&] { field->StartComposition(); },
         [&] {
             EXPECT_EQ(field->GetCompositionPosition(), 4) << "at the caret";
             EXPECT_EQ(field->GetCompositionLength(), 0);
         }},
        {"string", [&] { field->SetCompositionString(xyz, 3); },
         [&] {
             EXPECT_EQ(field->GetCompositionLength(), 3);
             EXPECT_TRUE(field->GetTextView()->HasComposition());
         }},
        {"cursor", [&] { field->SetCompositionCursor(2); },
         [&] { EXPECT_EQ(editor->GetComposition()->GetCursor(), 2); }},
        {"clause", [&] { field->AddCompositionClause(1, 2, 1); },
         [&] { EXPECT_EQ(editor->GetComposition()->ClauseCount(), 1u); }},
        {"clause with a bad style", [&] { field->AddCompositionClause(0, 1, 9); },
         [&] { EXPECT_EQ(editor->GetComposition()->ClauseCount(), 1u); }},
        {"position", [&] { field->SetCompositionPosition(2); },
         [&] { EXPECT_EQ(field->GetCompositionPosition(), 2); }},
        {"clear", [&] { field->ClearComposition(); },
         [&] {
             EXPECT_EQ(field->GetCompositionLength(), 0);
             EXPECT_EQ(field->GetCompositionPosition(), 0);
         }},
        {"end", [&] { field->EndComposition(); },
         [&] {
             EXPECT_EQ(field->GetCompositionPosition(), -1);
             EXPECT_EQ(field->GetTextView()->GetComposition(), nullptr);
         }},
    };
    for (const auto& step : kSteps)
    {
        SCOPED_TRACE(step.what);
        // Resets the changed mark before each step, so a step cannot pass on the mark left by the
        // one before it.
        root->CheckDisplayChanged(true);
        step.change();
        EXPECT_TRUE(root->CheckDisplayChanged(false));
        step.check();
    }
    EXPECT_EQ(Text(field), "abcdefghij") << "the composition is never document text";
}

TEST_F(TextFieldInstanceTest, CommittedCompositionEntersTheTextAtTheCaret)
{
    EditTextSpec fieldDef;
    fieldDef.text = std::string("abcd");
    ASSERT_TRUE(PlayOne(fieldDef));
    QvxTextFieldInstance* field = Field();
    ASSERT_NE(field, nullptr);
    field->GetEditor()->SetCaretIndex(2);
    field->StartComposition();
    field->SetCompositionString(reinterpret_cast<const uint16_t*>(u"XY"), 2);
    // With a null string the commit uses the composed text XY. It goes in at caret 2, and the
    // caret and the composition both move to 2 + 2 = 4. The position is not -1, so the composition
    // stays open and ready for more input.
    field->CommitComposition(nullptr, -1);
    EXPECT_EQ(Text(field), "abXYcd");
    EXPECT_EQ(field->GetCompositionLength(), 0);
    EXPECT_EQ(field->GetCompositionPosition(), 4);
    EXPECT_EQ(field->GetCaretIndex(), 4);
}

TEST_F(TextFieldInstanceTest, CompositionTakesTheStylesOfThePrototypesSetWhenTheFieldHasNone)
{
    EditTextSpec fieldDef;
    ASSERT_TRUE(PlayOne(fieldDef));
    QvxTextFieldInstance* field = Field();
    ASSERT_NE(field, nullptr);
    VASRuntime* runtime = host.Root()->GetRuntime();
    VASTextFieldInstance* prototype = VASTextFieldInstance::Create(nullptr, runtime, nullptr);
    ASSERT_NE(prototype, nullptr);
    QvxImeStyleSet inherited;
    QvxImeStyle red;
    red.underlineColor = 0xFFFF0000u;
    red.flags = QvxHighlightRange::kUnderlineColor | 2;
    // Only the clause style is set. The converted style is left out so that the test can show that
    // missing entries are filled from the defaults one by one.
    inherited.Set(QvxImeStyleSet::kClauseSegment, red);
    prototype->SetImeStyles(inherited);
    VASTextFieldInstance* own = field->GetOwnObject();
    ASSERT_NE(own, nullptr);
    // Links the field's own object to the prototype, so the style search finds nothing on the
    // object itself and goes on to the prototype. The assertion after it confirms this before any
    // composition is involved.
    own->SetProtoLink(VASLookupContext{runtime, 8}, prototype);
    ASSERT_EQ(QvxImeStyleSet::Find(own), prototype->GetImeStyles());

    field->StartComposition();
    QvxImeComposition* composition = field->GetEditor()->GetComposition();
    ASSERT_NE(composition, nullptr);
    EXPECT_EQ(composition->GetStyles().styles[QvxImeStyleSet::kClauseSegment], red);
    EXPECT_EQ(composition->GetStyles().styles[QvxImeStyleSet::kConvertedSegment],
              QvxImeStyleSet::Defaults().styles[QvxImeStyleSet::kConvertedSegment]);

    // A set of the field's own wins over the prototype's.
    QvxImeStyleSet ownSet;
    QvxImeStyle blue = red;
    blue.underlineColor = 0xFF0000FFu;
    ownSet.Set(QvxImeStyleSet::kClauseSegment, blue);
    own->SetImeStyles(ownSet);
    // The composition must be started again, because the styles are taken up when it starts; the
    // new set is expected only after this call.
    field->StartComposition();
    EXPECT_EQ(field->GetEditor()->GetComposition()->GetStyles().styles[QvxImeStyleSet::kClauseSegment], blue);
    field->EndComposition();
    // Gives up the reference from Create. It comes last because the prototype's styles are used by
    // the checks above.
    prototype->ReleaseChecked();
}

TEST_F(TextFieldInstanceTest, HostFontsReachTheFontSourcesAtTheNextAdvanceAndFieldsFormatAgain)
{
    EditTextSpec fieldDef;
    fieldDef.text = std::string("abc");
    ASSERT_TRUE(PlayOne(fieldDef));
    QvxTextFieldInstance* field = Field();
    ASSERT_NE(field, nullptr);
    QvxMovieRoot* root = host.Root();
    ASSERT_NE(root->GetFontSources(), nullptr);
    // Nothing has supplied a font library yet. This starting point shows that the library found
    // later came from the state set below.
    EXPECT_EQ(root->GetFontSources()->Library(), nullptr);

    FixedAdvanceFontLib* library = new FixedAdvanceFontLib;
    library->Add("Times New Roman");
    root->PutState(kQvxStateFontLib, library);
    // The state takes effect during an advance, so the sources and the field are questioned only
    // after this step.
    host.Step();
    EXPECT_EQ(root->GetFontSources()->Library(), library);
    EXPECT_EQ(field->GetInheritedMode(), 0u) << "the field took the refresh";
    EXPECT_GT(field->GetTextView()->GetTextWidth(), 0.0f);
    EXPECT_GT(library->calls, 0) << "the field formatted its text again with the new fonts";
    EXPECT_EQ(Text(field), "abc");

    // The same sources again change nothing.
    const int calls = library->calls;
    host.Step();
    // An unchanged call count shows that an advance with the same library does not format the text
    // again, which would otherwise cost every field work on every frame.
    EXPECT_EQ(library->calls, calls);
    root->PutState(kQvxStateFontLib, nullptr);
    // The step lets the sources drop the library before the test releases its own reference to it.
    host.Step();
    EXPECT_EQ(root->GetFontSources()->Library(), nullptr);
    library->Release();
}

// Fuzz targets and tools make characters without a movie: the field must still work.
class TextFieldWithoutMovieTest : public KernelTest
{
};

TEST_F(TextFieldWithoutMovieTest, FieldMadeWithoutParentOrMovieKeepsItsTextAndHasNoBinding)
{
    QvxTextFieldCharacterDef* definition = new QvxTextFieldCharacterDef;
    definition->SetDynamicDefaults();
    QvxCharacter* made = definition->MakeInstance(nullptr, 7, nullptr);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->GetCharacterType(), uint32_t(kQvxCharacterEditText));
    // The downcast relies on the character type asserted just above; the static cast makes no
    // check of its own.
    QvxTextFieldInstance* field = static_cast<QvxTextFieldInstance*>(made->AsScriptCharacter());
    field->SetText("alone", false, true);
    EXPECT_STREQ(field->GetTextView()->GetDocument()->GetText().ToCStr(), "alone");
    EXPECT_TRUE(field->ReadVariable()) << "no variable to read";
    EXPECT_EQ(field->CheckPlayList(false), 0);
    // Clamping works without a movie as well: 99 is cut to 5, the length of "alone".
    field->SetSelection(-1, 99);
    EXPECT_EQ(field->GetSelectionEnd(), 5);
    field->StartComposition();
    field->SetCompositionString(reinterpret_cast<const uint16_t*>(u"ab"), 2);
    EXPECT_EQ(field->GetCompositionLength(), 2);
    // The instance is released before the definition it was made from.
    made->Release();
    definition->Release();
}
} // namespace
