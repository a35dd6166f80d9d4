#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kernel/math/VMatrix4x4.h"
#include "render/QvxTextFilterParams.h"
#include "tests/text/TextFieldMovieFixture.h"
#include "text/QvxTextShadowStyle.h"
#include "text/edit/QvxTextEditor.h"

using namespace fieldtest;

namespace
{
class TextFieldDisplayTest : public TextFieldMovieTest
{
protected:
    // One line strip as drawn: the matrix set before it and the line colour.
    struct Strip
    {
        VMatrix2D matrix;
        std::string color;
    };

    // The matrix of a "SetMatrix a b c d e f" line.
    static VMatrix2D ParseMatrix(const std::string& line)
    {
        VMatrix2D m;
        std::sscanf(line.c_str(), "SetMatrix %f %f %f %f %f %f", &m.sx, &m.shx, &m.tx, &m.shy, &m.sy, &m.ty);
        return m;
    }

    // Every line strip of the last drawing, in order.
    std::vector<Strip> Strips()
    {
        std::vector<Strip> out;
        VMatrix2D matrix;
        std::string color;
        for (const std::string& line : host.Renderer()->Calls())
        {
            if (line.rfind("SetMatrix ", 0) == 0)
                matrix = ParseMatrix(line);
            else if (line.rfind("SetLineColor ", 0) == 0)
                color = line.substr(13);
            else if (line.rfind("DrawLineStrip", 0) == 0)
                out.push_back({matrix, color});
        }
        return out;
    }

    std::string FirstCall(const std::string& prefix)
    {
        for (const std::string& line : host.Renderer()->Calls())
            if (line.rfind(prefix, 0) == 0)
                return line;
        return "";
    }
};

EditTextSpec FieldAt(uint16_t id, int32_t xMin, int32_t yMin, int32_t xMax, int32_t yMax)
{
    EditTextSpec fieldDef;
    fieldDef.id = id;
    fieldDef.xMin = xMin;
    fieldDef.yMin = yMin;
    fieldDef.xMax = xMax;
    fieldDef.yMax = yMax;
    return fieldDef;
}

// Vertices are 16-bit twips: a rectangle that fits is drawn where it stands; a side
// above 32767 twips (a field 2000 pixels wide) or a corner out of range is drawn from its
// corner with each long side held at 32767 under a stretched matrix, never wrapped. The
// border strip goes even when its colour has alpha 0 (it is drawn invisibly).
TEST_F(TextFieldDisplayTest, BoxVerticesFitSixteenBitsForWideTallAndFarFieldsAndAnAlphaZeroBorderStillDraws)
{
    struct Row
    {
        const char* name;
        EditTextSpec fieldDef;
        std::vector<int16_t> box;
        VMatrix2D matrix;
    };
    VMatrix2D wide;
    wide.sx = 40000.0f / 32767.0f;
    VMatrix2D tall;
    tall.sy = 50000.0f / 32767.0f;
    VMatrix2D far;
    far.tx = -40000.0f;
    far.ty = 100.0f;
    const std::vector<Row> rows = {
        {"fits", FieldAt(1, 100, 60, 2100, 460), {100, 60, 2100, 60, 100, 460, 2100, 460}, VMatrix2D()},
        {"wide", FieldAt(2, 0, 0, 40000, 400), {0, 0, 32767, 0, 0, 400, 32767, 400}, wide},
        {"tall", FieldAt(3, 0, 0, 2000, 50000), {0, 0, 2000, 0, 0, 32767, 2000, 32767}, tall},
        {"far", FieldAt(4, -40000, 100, -38000, 500), {0, 0, 2000, 0, 0, 400, 2000, 400}, far},
    };
    Frame frame;
    for (const Row& row : rows)
        frame.fields.push_back({row.fieldDef, row.name});
    ASSERT_TRUE(Play({frame}));
    for (const Row& row : rows)
    {
        QvxTextFieldInstance* field = Field(row.name);
        ASSERT_NE(field, nullptr) << row.name;
        field->SetBackgroundColor(0xFF336699u);
        field->SetBorderColor(0x00FF0000u);
        Draw(field);
        RecordingRenderer* r = host.Renderer();
        const std::vector<std::vector<int16_t>> uploads = r->XY16Uploads();
        ASSERT_GE(uploads.size(), 2u) << row.name;
        EXPECT_EQ(uploads[0], row.box) << row.name;
        const std::vector<int16_t>& b = row.box;
        EXPECT_EQ(uploads[1], std::vector<int16_t>({b[0], b[1], b[2], b[3], b[6], b[7], b[4], b[5], b[0], b[1]}))
            << row.name << ": the border closes the rectangle";
        EXPECT_EQ(FirstCall("SetMatrix"), "SetMatrix " + RecordingRenderer::Text(row.matrix)) << row.name;
        EXPECT_TRUE(r->HasCall("SetSolidFill ff336699")) << row.name;
        EXPECT_TRUE(r->HasCall("SetLineColor 00ff0000")) << row.name;
        EXPECT_EQ(r->CountCalls("DrawIndexedTriangleList 0 0 4 0 2"), 1u) << row.name;
        EXPECT_EQ(r->CountCalls("DrawLineStrip 0 4"), 1u) << row.name;
    }
}

// The field draws its text once per pass: each shadow offset in the shadow colour (red,
// green and blue replaced, the field's alpha kept), then each text offset in the text's
// own colours, or once in place without text offsets. A missing glyph draws a box, whose
// line colour and matrix show each pass.
TEST_F(TextFieldDisplayTest, ShadowStylePassesDrawShadowsInTheShadowColourThenTheTextPasses)
{
    struct Row
    {
        const char* name;
        const char* style;  // null: no shadow style
        // Expected passes: offset in twips and whether it is a shadow.
        std::vector<std::pair<std::pair<float, float>, bool>> passes;
    };
    const std::vector<Row> rows = {
        {"plain", nullptr, {{{0.0f, 0.0f}, false}}},
        {"single", "s{1,1}", {{{20.0f, 20.0f}, true}, {{0.0f, 0.0f}, false}}},
        {"passes", "s{2,2}t{0,0}t{1,0}", {{{40.0f, 40.0f}, true}, {{0.0f, 0.0f}, false}, {{20.0f, 0.0f}, false}}},
    };
    Frame frame;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        EditTextSpec fieldDef;
        fieldDef.id = uint16_t(i + 1);
        fieldDef.text = std::string("ab");
        frame.fields.push_back({fieldDef, rows[i].name});
    }
    ASSERT_TRUE(Play({frame}));

    VColorTransform half;
    half.alphaMultiply = 0.5f;
    float baseX = 0.0f, baseY = 0.0f;
    for (const Row& row : rows)
    {
        QvxTextFieldInstance* field = Field(row.name);
        ASSERT_NE(field, nullptr) << row.name;
        field->SetColorTransform(half);
        field->SetShadowColor(0x00FF00u);
        if (row.style)
            ASSERT_TRUE(field->SetShadowStyle(row.style)) << row.name;
        Draw(field);
        const std::vector<Strip> strips = Strips();
        ASSERT_EQ(strips.size(), row.passes.size()) << row.name;
        if (!row.style)
        {
            baseX = strips[0].matrix.tx;
            baseY = strips[0].matrix.ty;
        }
        for (size_t i = 0; i < strips.size(); ++i)
        {
            EXPECT_FLOAT_EQ(strips[i].matrix.tx - baseX, row.passes[i].first.first) << row.name << " pass " << i;
            EXPECT_FLOAT_EQ(strips[i].matrix.ty - baseY, row.passes[i].first.second) << row.name << " pass " << i;
            EXPECT_EQ(strips[i].color, row.passes[i].second ? "7f00ff00" : "7f000000") << row.name << " pass " << i;
        }
    }
}

TEST_F(TextFieldDisplayTest, ShadowStyleWritesKeepTheLastAcceptedTextAndFollowTheShadowColour)
{
    EditTextSpec fieldDef;
    ASSERT_TRUE(PlayOne(fieldDef));
    QvxTextFieldInstance* field = Field();
    ASSERT_NE(field, nullptr);
    QvxTextView* view = field->GetTextView();
    EXPECT_TRUE(field->GetShadowStyleText().IsEmpty()) << "nothing was written yet";
    EXPECT_EQ(field->GetShadowStyle(), nullptr);

    // The colour given before the style exists is the one the style starts with.
    QvxTextFilterParams filter = view->GetFilterParams();
    filter.shadowColor = 0x80000000u;
    view->SetFilterParams(filter);
    field->SetShadowColor(0x00ABCDEFu);
    EXPECT_EQ(view->GetFilterParams().shadowColor, 0x80ABCDEFu) << "the shadow alpha is kept";

    host.Root()->CheckDisplayChanged(true);
    EXPECT_TRUE(field->SetShadowStyle("s{1,1}"));
    EXPECT_TRUE(host.Root()->CheckDisplayChanged(false));
    ASSERT_NE(field->GetShadowStyle(), nullptr);
    EXPECT_STREQ(field->GetShadowStyleText().GetText(), "s{1,1}");
    EXPECT_EQ(field->GetShadowStyle()->GetColor() & 0xFFFFFFu, 0xABCDEFu);
    EXPECT_TRUE(view->GetFilterParams().flags & QvxTextFilterParams::kShadowFromStyle);

    // Refusals answer false and keep the style.
    for (const char* refused : {"s{1, 1}", "{1,1}", "s{000000000000000000000001,1}"})
    {
        EXPECT_FALSE(field->SetShadowStyle(refused)) << refused;
        EXPECT_STREQ(field->GetShadowStyleText().GetText(), "s{1,1}") << refused;
        EXPECT_EQ(field->GetShadowStyle()->ShadowOffsets().Size(), 1u) << refused;
    }

    field->SetShadowColor(0x00123456u);
    EXPECT_EQ(view->GetFilterParams().shadowColor, 0x80123456u);
    EXPECT_EQ(field->GetShadowStyle()->GetColor() & 0xFFFFFFu, 0x123456u) << "the style's colour follows";
}

// The caret comes after every pass of the text, so that no shadow covers it.
TEST_F(TextFieldDisplayTest, CaretIsDrawnLastAfterEveryTextPass)
{
    EditTextSpec fieldDef;
    fieldDef.text = std::string("ab");
    ASSERT_TRUE(PlayOne(fieldDef));
    QvxTextFieldInstance* field = Field();
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(field->SetShadowStyle("s{1,1}t{0,0}"));
    host.Root()->SetFocusedCharacter(0, field);
    ASSERT_TRUE(field->HoldsFocus());
    QvxTextEditor* editor = field->GetEditor();
    ASSERT_NE(editor, nullptr);
    editor->ShowCaret(true, true);
    Draw(field);
    const std::vector<std::vector<int16_t>> uploads = host.Renderer()->XY16Uploads();
    ASSERT_FALSE(uploads.empty());
    EXPECT_EQ(uploads.back(), std::vector<int16_t>({0, 0, 1, 0, 0, 1, 1, 1})) << "the caret's unit square is last";
    EXPECT_EQ(Strips().size(), 2u) << "both passes came before it";

    // Without focus there is no caret.
    host.Root()->SetFocusedCharacter(0, nullptr);
    Draw(field);
    const std::vector<std::vector<int16_t>> unfocused = host.Renderer()->XY16Uploads();
    ASSERT_FALSE(unfocused.empty());
    EXPECT_NE(unfocused.back(), std::vector<int16_t>({0, 0, 1, 0, 0, 1, 1, 1}));
}

// A field with a 3D matrix draws under the renderer's world matrix (its flat matrix is
// then the identity) and hands the pass back as it found it.
TEST_F(TextFieldDisplayTest, FieldWithA3DMatrixDrawsUnderTheWorldMatrixAndRestoresThePass)
{
    EditTextSpec fieldDef = FieldAt(1, 0, 0, 2000, 400);
    fieldDef.border = true;
    ASSERT_TRUE(PlayOne(fieldDef));
    QvxTextFieldInstance* field = Field();
    ASSERT_NE(field, nullptr);
    VMatrix2D moved;
    moved.tx = 600.0f;
    field->SetMatrix(moved);
    Draw(field);
    EXPECT_EQ(FirstCall("SetMatrix"), "SetMatrix " + RecordingRenderer::Text(moved)) << "flat: the field's own matrix";
    EXPECT_EQ(host.Renderer()->CountCalls("SetWorldMatrix3D"), 0u);

    VMatrix4x4 turn;
    turn.m[0] = 0.5f;
    ASSERT_TRUE(field->SetMatrix3D(&turn));
    Draw(field);
    const std::vector<std::string> calls = host.Renderer()->Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().rfind("SetWorldMatrix3D ", 0), 0u) << calls.front();
    EXPECT_NE(calls.front(), "SetWorldMatrix3D null");
    EXPECT_EQ(FirstCall("SetMatrix"), "SetMatrix " + RecordingRenderer::Text(VMatrix2D()));
    EXPECT_EQ(host.Renderer()->CountCalls("DrawIndexedTriangleList 0 0 4 0 2"), 1u);
    EXPECT_EQ(calls.back(), "SetWorldMatrix3D null") << "the pass's flat state comes back";
}
} // namespace
