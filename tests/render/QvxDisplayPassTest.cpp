/*
 * Exercises the display pass against a renderer that records each call as text, so most tests
 * compare what was sent and in which order, while others read the pass's own state. The fixture
 * puts a renderer state into a store, and a pass built from that store finds its renderer there.
 * Test characters write their drawing into the same log, which shows where content falls between
 * mask, blend mode and render target calls. Calls on the pass come in pairs: a mask push with a
 * pop, an applied character state with a restore in reverse order, and a successful BeginFilters
 * with RenderFilterChain.
 */
#include "render/QvxDisplayPass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loader/states/QvxStateSet.h"
#include "player/QvxCharacter.h"
#include "render/QvxFilterDesc.h"
#include "render/QvxRenderer.h"
#include "render/QvxRendererState.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/recording/RecordingRenderer.h"

namespace
{
// A character with fixed content bounds that notes its drawing in the renderer's log.
class TestCharacter : public QvxCharacter
{
public:
    // Keeps the name and log pointers as given, without copying or taking a reference. String
    // literals and the fixture's renderer both outlive the characters made here.
    TestCharacter(const char* name, RecordingRenderer* log, QvxCharacter* parent = nullptr)
        : QvxCharacter(parent), m_name(name), m_log(log)
    {
    }
    void Display(QvxDisplayPass* pass) override
    {
        (void)pass;
        // Going through the renderer's own log, rather than a separate list, is what lets a test
        // check that a draw falls between two renderer calls.
        m_log->Log(std::string("draw ") + m_name);
    }
    void GetBounds(VRectF* out, const VMatrix2D& matrix) const override
    {
        // Filter bounds are derived from this rectangle, so the fixed size makes every expected
        // target size computable by hand.
        matrix.TransformRectBounds(*out, m_bounds);
    }
    // In twips: at the fixture's scale of 0.05 this is 10 by 5 pixels before filter margins are
    // added.
    VRectF m_bounds{0.0f, 0.0f, 200.0f, 100.0f};

private:
    // Private, so a test cannot delete a character directly and has to give it up through Release.
    ~TestCharacter() override = default;
    const char* m_name;
    RecordingRenderer* m_log;
};

// The colour stays at its default, which the log prints as 0x00000000. A blur is still drawn with
// it, so zero alpha does not switch off this kind as it does a shadow or glow.
QvxFilterDesc Blur(float x, float y, uint32_t passes)
{
    QvxFilterDesc f;
    f.kindFlags = kQvxFilterBlur;
    f.blurX = x;
    f.blurY = y;
    f.passes = passes;
    // Appears in the log as "flags 0x1". Shadow leaves this field at its default, which is logged
    // as 0x0.
    f.renderFlags = kQvxFilterRenderBlur;
    return f;
}

// Serves the drop shadow, glow and bevel kinds. The top byte of the colour is its alpha, and a
// zero there makes the filter inactive. Passes keep their default, logged as 1.
QvxFilterDesc Shadow(uint8_t kind, uint32_t color, float blur)
{
    QvxFilterDesc f;
    f.kindFlags = kind;
    f.color = color;
    f.blurX = f.blurY = blur;
    return f;
}

// Owns the renderer, state and store that a test's passes work on. Each test deletes its own
// passes and releases its characters before TearDown runs.
class DisplayPassTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        renderer = RecordingRenderer::Create();
        state = new QvxRendererState(0, 0, 0);
        state->SetRenderer(renderer);
        states = new QvxStateStore();
        // The pass is given only the store, so without this entry it would have no renderer and
        // would draw nothing.
        states->PutState(kQvxStateRenderer, state);
        stage.sx = stage.sy = 0.05f; // twips to pixels
    }
    void TearDown() override
    {
        // The store goes first, then the fixture's own references to the state and to the renderer
        // that the state points at.
        delete states;
        state->Release();
        renderer->Release();
        KernelTest::TearDown();
    }
    // The caller owns the result. With keepTarget set, the filter chain stops before its last
    // filter and leaves its target in the pass.
    QvxDisplayPass* NewPass(bool keepTarget = false)
    {
        return new QvxDisplayPass(states, nullptr, nullptr, 1.0f, stage, nullptr, keepTarget);
    }
    // Reading also empties the log, so each call returns only what was recorded since the previous
    // one. Tests that use CountCalls or HasCall leave the log in place.
    std::vector<std::string> Calls()
    {
        std::vector<std::string> calls = renderer->Calls();
        renderer->ClearCalls();
        return calls;
    }

    RecordingRenderer* renderer = nullptr;
    QvxRendererState* state = nullptr;
    QvxStateStore* states = nullptr;
    VMatrix2D stage;
};
}

TEST_F(DisplayPassTest, PoppingANestedMaskTellsTheRendererSoSiblingsAreNotClipped)
{
    QvxDisplayPass* pass = NewPass();
    TestCharacter* outer = new TestCharacter("outer", renderer);
    TestCharacter* inner = new TestCharacter("inner", renderer);
    // A blend mode different from the outer mask's shows that each mask is drawn with its own
    // character's mode.
    inner->SetBlendMode(5);
    pass->PushMask(outer);
    // The mask has already been drawn and its definition closed inside PushMask, so the pass is
    // back to drawing ordinary content although the mask is active.
    EXPECT_EQ(pass->DrawingMask(), 0u);
    pass->PushMask(inner);
    EXPECT_EQ(pass->MaskCount(), 2u);
    EXPECT_EQ(pass->Masks()[1], inner);
    pass->PopMask();
    EXPECT_TRUE(pass->MaskActive());
    pass->PopMask();
    EXPECT_FALSE(pass->MaskActive());
    // BeginMask carries 0 for the outermost mask and 1 for a nested one. Pops mirror this: leaving
    // the inner mask sends EndNestedMask so that the outer one clips again, and only the last pop
    // sends DisableMask.
    const std::vector<std::string> expected{
        "BeginMask 0", "PushBlendMode 0", "draw outer", "PopBlendMode", "EndMaskDefinition",
        "BeginMask 1", "PushBlendMode 5", "draw inner", "PopBlendMode", "EndMaskDefinition",
        "EndNestedMask", "DisableMask"};
    EXPECT_EQ(Calls(), expected);
    delete pass;
    outer->Release();
    inner->Release();
}

TEST_F(DisplayPassTest, MasksBeyondSixtyFourStillTakeEffectButAreNotStored)
{
    QvxDisplayPass* pass = NewPass();
    TestCharacter* mask = new TestCharacter("m", renderer);
    for (int i = 0; i < 65; ++i)
        pass->PushMask(mask);
    // The count goes on past 64, which keeps pops balanced with pushes. Of 65 pushes the first is
    // outermost and the other 64 are nested, so the pops give 64 EndNestedMask calls and one
    // DisableMask.
    EXPECT_EQ(pass->MaskCount(), 65u);
    EXPECT_EQ(renderer->CountCalls("BeginMask 1"), 64u);
    for (int i = 0; i < 65; ++i)
        pass->PopMask();
    EXPECT_EQ(renderer->CountCalls("EndNestedMask"), 64u);
    EXPECT_EQ(renderer->CountCalls("DisableMask"), 1u);
    // A pop without a mask is ignored.
    pass->PopMask();
    EXPECT_EQ(renderer->CountCalls("DisableMask"), 1u);
    delete pass;
    mask->Release();
}

TEST_F(DisplayPassTest, CharacterStateCombinesMatrixAndColorAndRestores)
{
    QvxDisplayPass* pass = NewPass();
    TestCharacter* parent = new TestCharacter("p", renderer);
    TestCharacter* child = new TestCharacter("c", renderer, parent);
    VMatrix2D pm;
    pm.tx = 100.0f;
    parent->SetMatrix(pm);
    VMatrix2D cm;
    cm.sx = 2.0f;
    cm.tx = 10.0f;
    child->SetMatrix(cm);
    VColorTransform pc;
    pc.alphaMultiply = 0.5f;
    parent->SetColorTransform(pc);
    VColorTransform cc;
    cc.redAdd = 10.0f;
    child->SetColorTransform(cc);

    QvxCharacterState s1, s2;
    VMatrix2D m1, m2;
    VMatrix4x4 w1, w2;
    VColorTransform c1, c2;
    // Each call fills the caller's matrix and colour storage with the combined values and saves
    // the previous state in the record. The storage here stays in scope through the matching
    // restore.
    pass->ApplyCharacterState(&s1, parent, &m1, &w1, &c1);
    pass->ApplyCharacterState(&s2, child, &m2, &w2, &c2);
    VPointF p;
    pass->GetMatrix().TransformPoint(p, VPointF{1.0f, 1.0f});
    // The child's matrix applies first: 1 x 2 + 10 = 12, then the parent adds 100. The stage scale
    // of 0.05 is not part of this matrix.
    EXPECT_FLOAT_EQ(p.x, 112.0f);
    // The parent's alpha of 0.5 multiplies the child's 1. The child's red offset of 10 passes
    // through the parent's red multiplier of 1 unchanged.
    EXPECT_FLOAT_EQ(pass->GetColorTransform().alphaMultiply, 0.5f);
    EXPECT_FLOAT_EQ(pass->GetColorTransform().redAdd, 10.0f);
    EXPECT_EQ(pass->GetCharacter(), child);
    EXPECT_TRUE(Calls().empty()) << "2D drawing tells the renderer nothing here";
    // Restores run in reverse order, since each record holds the state that was current just
    // before its own apply.
    pass->RestoreCharacterState(s2);
    pass->RestoreCharacterState(s1);
    EXPECT_TRUE(pass->GetColorTransform().IsIdentity());
    EXPECT_EQ(pass->GetMatrix().tx, 0.0f);

    // SelectMatrix: the parent's world matrix in 2D.
    VMatrix2D selected;
    VMatrix4x4 selected3D;
    // Works from the character's parents, not from applied states, which have all been restored by
    // now. The child's own offset of 10 is left out, so the result is 100 and not 110.
    pass->SelectMatrix(child, &selected, &selected3D);
    EXPECT_EQ(pass->GetMatrix().tx, 100.0f);
    EXPECT_EQ(pass->GetMatrix3D(), nullptr);
    delete pass;
    child->Release();
    parent->Release();
}

TEST_F(DisplayPassTest, ThreeDimensionalCharacterSendsWorldViewAndPerspectiveInOrder)
{
    QvxDisplayPass* pass = NewPass();
    TestCharacter* parent = new TestCharacter("p", renderer);
    TestCharacter* child = new TestCharacter("c", renderer, parent);
    VMatrix2D pm;
    pm.tx = 100.0f;
    parent->SetMatrix(pm);
    VMatrix4x4 own;
    own.m[14] = 5.0f; // z translation
    VMatrix4x4 view;
    view.m[0] = 2.0f;
    VMatrix4x4 perspective;
    perspective.m[11] = 1.0f;
    // Only the parent gets 3D matrices. The child has none of its own, so whatever view and
    // perspective are sent for it come from the parent.
    ASSERT_TRUE(parent->SetMatrix3D(&own));
    ASSERT_TRUE(parent->SetView(&view));
    ASSERT_TRUE(parent->SetPerspective(&perspective));
    VMatrix2D cm;
    cm.tx = 7.0f;
    child->SetMatrix(cm);

    QvxCharacterState s1, s2;
    VMatrix2D m1, m2;
    VMatrix4x4 w1, w2;
    VColorTransform c1, c2;
    pass->ApplyCharacterState(&s1, parent, &m1, &w1, &c1);
    EXPECT_TRUE(pass->In3D());
    ASSERT_NE(pass->GetMatrix3D(), nullptr);
    // The character's own 3D matrix first, then its 2D placement.
    EXPECT_EQ(pass->GetMatrix3D()->m[12], 100.0f);
    EXPECT_EQ(pass->GetMatrix3D()->m[14], 5.0f);
    // The 2D placement has been folded into the 3D world matrix. Leaving it in the 2D matrix as
    // well would apply the offset of 100 twice.
    EXPECT_EQ(pass->GetMatrix().tx, 0.0f);
    // Inside 3D a child's 2D matrix applies first, then its parent's world.
    pass->ApplyCharacterState(&s2, child, &m2, &w2, &c2);
    // The child's 7 is added to the parent's 100.
    EXPECT_EQ(pass->GetMatrix3D()->m[12], 107.0f);
    pass->RestoreCharacterState(s2);
    pass->RestoreCharacterState(s1);
    EXPECT_FALSE(pass->In3D());
    std::vector<std::string> calls = Calls();
    const std::string viewText = "SetView " + RecordingRenderer::Text(view);
    const std::string perspectiveText = "SetPerspective " + RecordingRenderer::Text(perspective);
    // Each world matrix is followed by view and perspective. Restoring the child sends the
    // parent's three matrices again, and restoring the parent sends a null world matrix to leave
    // 3D. The values w1 and w2 were filled in by the apply calls above.
    const std::vector<std::string> expected{"SetWorldMatrix3D " + RecordingRenderer::Text(w1),
                                            viewText,
                                            perspectiveText,
                                            "SetWorldMatrix3D " + RecordingRenderer::Text(w2),
                                            viewText,
                                            perspectiveText,
                                            "SetWorldMatrix3D " + RecordingRenderer::Text(w1),
                                            viewText,
                                            perspectiveText,
                                            "SetWorldMatrix3D null"};
    EXPECT_EQ(calls, expected);

    // SelectMatrix for a child of a 3D parent selects the parent's 3D world.
    VMatrix2D selected;
    VMatrix4x4 selected3D;
    pass->SelectMatrix(child, &selected, &selected3D);
    ASSERT_NE(pass->GetMatrix3D(), nullptr);
    EXPECT_EQ(pass->GetMatrix3D()->m[12], 100.0f);
    delete pass;
    child->Release();
    parent->Release();
}

TEST_F(DisplayPassTest, InactiveFiltersDrawTheCharacterDirectly)
{
    QvxDisplayPass* pass = NewPass();
    TestCharacter* c = new TestCharacter("c", renderer);
    // The shadow and glow have zero alpha, and a blur of 1 by 1 changes nothing however many
    // passes it has. With no active filter BeginFilters returns false before touching the
    // renderer, and no RenderFilterChain call follows.
    const QvxFilterDesc filters[] = {Shadow(kQvxFilterDropShadow, 0x00FF0000, 4.0f), Blur(1.0f, 1.0f, 3),
                                     Shadow(kQvxFilterGlow, 0x00FFFFFF, 2.0f)};
    QvxFilterRecord saved;
    EXPECT_FALSE(pass->BeginFilters(&saved, c, filters, 3));
    EXPECT_TRUE(Calls().empty());
    delete pass;
    c->Release();
}

TEST_F(DisplayPassTest, FilterMarginsWidenTheBounds)
{
    struct Case
    {
        QvxFilterDesc filter;
        float horizontal;
        float vertical;
    };
    QvxFilterDesc shadow = Shadow(kQvxFilterDropShadow, 0xFF000000, 1.0f);
    shadow.angle = 0;
    shadow.distance = 80; // 4 pixels to the right
    // The margin is the blur rounded up to whole pixels, times 20 twips, times passes: 4 x 20 x 2
    // = 160, and 2.5 becomes 3 for 60. The bevel case expects twice its 2 x 20. A shadow adds its
    // distance along its angle, so at angle 0 only the horizontal margin grows by 80.
    const Case cases[] = {
        {Blur(4.0f, 4.0f, 2), 160.0f, 160.0f},
        {Blur(2.5f, 1.0f, 1), 60.0f, 20.0f},
        {Shadow(kQvxFilterBevel, 0xFF000000, 2.0f), 80.0f, 80.0f},
        {Shadow(kQvxFilterGlow, 0x80000000, 3.0f), 60.0f, 60.0f},
        {shadow, 20.0f + 80.0f, 20.0f},
    };
    for (const Case& c : cases)
    {
        float h, v;
        QvxDisplayPass::FilterMargins(&c.filter, 1, &h, &v);
        EXPECT_EQ(h, c.horizontal) << int(c.filter.kindFlags);
        EXPECT_EQ(v, c.vertical) << int(c.filter.kindFlags);
    }
    QvxDisplayPass* pass = NewPass();
    TestCharacter* c = new TestCharacter("c", renderer);
    QvxFilterDesc blur = Blur(4.0f, 4.0f, 2);
    QvxFilterRecord saved;
    ASSERT_TRUE(pass->BeginFilters(&saved, c, &blur, 1));
    // A reference into the pass's current record, so it has to be read before RenderFilterChain
    // puts the previous record back.
    const VRectF& b = pass->GetFilterRecord().bounds;
    EXPECT_EQ(b.left, -160.0f);
    EXPECT_EQ(b.right, 360.0f);
    // The width is (200 + 2 x 160) x 0.05 = 26 pixels and the height (100 + 2 x 160) x 0.05 = 21.
    EXPECT_EQ(pass->GetFilterRecord().width, 26u);
    EXPECT_EQ(pass->GetFilterRecord().height, 21u);
    // Closes the target and blend mode that BeginFilters opened.
    pass->RenderFilterChain(&saved, c, &blur, 1, false);
    delete pass;
    c->Release();
}

TEST_F(DisplayPassTest, FilterChainReachesTheRendererInOrder)
{
    QvxDisplayPass* pass = NewPass();
    TestCharacter* c = new TestCharacter("c", renderer);
    VColorTransform transform;
    transform.alphaMultiply = 0.5f;
    c->SetColorTransform(transform);
    QvxFilterDesc filters[] = {Blur(2.0f, 3.0f, 1), Shadow(kQvxFilterGlow, 0xFF00FF00, 2.0f)};

    QvxCharacterState s;
    VMatrix2D m;
    VMatrix4x4 w;
    VColorTransform cx;
    pass->ApplyCharacterState(&s, c, &m, &w, &cx);
    QvxFilterRecord saved;
    ASSERT_TRUE(pass->BeginFilters(&saved, c, filters, 2));
    // The character's alpha of 0.5 is held back until the last filter is drawn. Applying it here
    // as well would give 0.25.
    EXPECT_TRUE(pass->GetColorTransform().IsIdentity()) << "the character is drawn plain into the target";
    c->Display(pass);
    pass->RenderFilterChain(&saved, c, filters, 2, false);
    EXPECT_FLOAT_EQ(pass->GetColorTransform().alphaMultiply, 0.5f);
    EXPECT_EQ(pass->GetFilterRecord().target, nullptr);
    EXPECT_EQ(pass->GetFilterRecord().depth, 0u);
    pass->RestoreCharacterState(s);

    // Margins of all filters add up: 40 + 40 horizontally and 60 + 40 vertically. That makes 360
    // by 300 twips, or 18 by 15 pixels, for both targets.
    const std::string bounds = "-80 -100 280 200";
    const std::string source = "0 0 18 15";
    // Each filter reads the target written before it, so the glow reads Target#2. The blend mode
    // is popped just before the last draw, so that the result lands with the mode in force outside
    // the filters. Only that draw carries the alpha of 0.5.
    const std::vector<std::string> expected{
        "PrepareFilterTarget",
        "PushRenderTarget [" + bounds + "] 18x15 first true -> Target#1",
        "PushBlendMode 13",
        "draw c",
        "PopRenderTarget",
        "SetMatrix 1 0 0 0 1 0",
        "PushRenderTarget [" + bounds + "] 18x15 first false -> Target#2",
        "DrawFilter Target#1 [" + source + "] [" + bounds +
            "] flags 0x1 blur 2,3 passes 1 offset 0,0 colour 0x00000000 highlight 0x00000000 strength 1 cx [1 0 1 0 "
            "1 0 1 0] last false",
        "PopRenderTarget",
        "SetMatrix 1 0 0 0 1 0",
        "PopBlendMode",
        "DrawFilter Target#2 [" + source + "] [" + bounds +
            "] flags 0x0 blur 2,2 passes 1 offset 0,0 colour 0xff00ff00 highlight 0x00000000 strength 1 cx [1 0 1 0 "
            "1 0 0.5 0] last true",
    };
    EXPECT_EQ(Calls(), expected);
    delete pass;
    c->Release();
}

TEST_F(DisplayPassTest, ColorMatrixAloneIsDrawnOnceWithTheTransformFolded)
{
    QvxDisplayPass* pass = NewPass();
    TestCharacter* c = new TestCharacter("c", renderer);
    VColorTransform transform;
    transform.redMultiply = 0.5f;
    transform.alphaMultiply = 0.5f;
    transform.greenAdd = 51.0f;
    c->SetColorTransform(transform);
    QvxFilterDesc matrix;
    matrix.kindFlags = kQvxFilterColorMatrix;
    // The matrix has four rows of five values with the offset last in each row, so index 19 is the
    // alpha row's offset.
    matrix.colorMatrix[19] = 0.5f; // alpha offset

    QvxCharacterState s;
    VMatrix2D m;
    VMatrix4x4 w;
    VColorTransform cx;
    pass->ApplyCharacterState(&s, c, &m, &w, &cx);
    QvxFilterRecord saved;
    ASSERT_TRUE(pass->BeginFilters(&saved, c, &matrix, 1));
    pass->RenderFilterChain(&saved, c, &matrix, 1, false);
    pass->RestoreCharacterState(s);
    EXPECT_EQ(renderer->CountCalls("DrawColorMatrix"), 1u);
    // R column x 0.5, every multiplier x 0.5; offsets (add / 255 + offset) x 0.5.
    EXPECT_TRUE(renderer->HasCall("DrawColorMatrix Target#1 [0 0 10 5] [0 0 200 100] [0.25 0 0 0 0 0.5 0 0 0 0 0.5 0 0 "
                                  "0 0 0.5 0 0.1 0 0.25] last true"))
        << testing::PrintToString(renderer->Calls());
    delete pass;
    c->Release();
}

TEST_F(DisplayPassTest, TargetFailureMakesTheFilterTheLastAndSkipsTheRest)
{
    QvxDisplayPass* pass = NewPass();
    TestCharacter* c = new TestCharacter("c", renderer);
    QvxFilterDesc filters[] = {Blur(2.0f, 2.0f, 1), Blur(3.0f, 3.0f, 1)};
    // The first target, for the character, succeeds, and the one needed between the two blurs
    // fails. The first blur is then drawn as the last one, straight to the destination.
    renderer->FailRenderTargetsAfter(1);
    QvxFilterRecord saved;
    ASSERT_TRUE(pass->BeginFilters(&saved, c, filters, 2));
    pass->RenderFilterChain(&saved, c, filters, 2, false);
    EXPECT_EQ(renderer->CountCalls("DrawFilter"), 1u);
    // Matches the start of the logged call only. The bounds still include the margins of both
    // blurs, 40 + 60 = 100, because they were fixed before the failure.
    EXPECT_EQ(renderer->CountCalls("DrawFilter Target#1 [0 0 20 15] [-100 -100 300 200] flags 0x1 blur 2,2"), 1u);
    EXPECT_TRUE(renderer->Calls().back().find("last true") != std::string::npos);
    EXPECT_EQ(renderer->CountCalls("PopBlendMode"), 1u);

    // No first target at all: the character is drawn without filters.
    renderer->ClearCalls();
    renderer->FailRenderTargetsAfter(0);
    // A failed start leaves nothing to undo: no blend mode was pushed and the depth is back at 0,
    // so the caller draws the character directly.
    EXPECT_FALSE(pass->BeginFilters(&saved, c, filters, 2));
    EXPECT_EQ(pass->GetFilterRecord().depth, 0u);
    EXPECT_EQ(renderer->CountCalls("PushBlendMode"), 0u);
    delete pass;
    c->Release();
}

TEST_F(DisplayPassTest, InactiveLastFilterStillLandsTheResult)
{
    QvxDisplayPass* pass = NewPass();
    TestCharacter* c = new TestCharacter("c", renderer);
    // Zero alpha makes the shadow inactive, so the blur before it has to be the draw marked as
    // last. Otherwise its result would stay in an intermediate target. No second target is
    // requested.
    QvxFilterDesc filters[] = {Blur(2.0f, 2.0f, 1), Shadow(kQvxFilterDropShadow, 0x00000000, 4.0f)};
    QvxFilterRecord saved;
    ASSERT_TRUE(pass->BeginFilters(&saved, c, filters, 2));
    pass->RenderFilterChain(&saved, c, filters, 2, false);
    EXPECT_EQ(renderer->CountCalls("DrawFilter"), 1u);
    EXPECT_TRUE(renderer->Calls().back().find("last true") != std::string::npos);
    EXPECT_EQ(renderer->CountCalls("PushRenderTarget"), 1u);
    delete pass;
    c->Release();
}

TEST_F(DisplayPassTest, DisplayFilteredUsesTheCallersTargetWithoutPopping)
{
    QvxDisplayPass* pass = NewPass();
    TestCharacter* c = new TestCharacter("c", renderer);
    QvxFilterDesc filter = Blur(2.0f, 2.0f, 1);
    renderer->FailRenderTargets(false);
    // Stands in for a target the caller already has, and the log is cleared so that only the
    // pass's own calls are compared.
    QvxRenderTarget* target = renderer->PushRenderTarget(VRectF{0, 0, 20, 20}, 1, 1, true);
    renderer->ClearCalls();
    pass->DisplayFiltered(c, &filter, 1, target, 0.0f, 0.0f, 400.0f, 200.0f, 20, 10);
    // No target or blend mode is popped, since this call pushed neither. The 400 by 200 twips
    // match the 20 by 10 pixels passed in.
    const std::vector<std::string> expected{
        "SetMatrix 1 0 0 0 1 0",
        "DrawFilter Target#1 [0 0 20 10] [0 0 400 200] flags 0x1 blur 2,2 passes 1 offset 0,0 colour 0x00000000 "
        "highlight 0x00000000 strength 1 cx [1 0 1 0 1 0 1 0] last true"};
    EXPECT_EQ(Calls(), expected);
    // The caller's reference is the only one left, so the pass neither kept nor gave up the
    // target.
    EXPECT_EQ(target->GetRefCount(), 1);
    target->Release();
    delete pass;
    c->Release();
}

TEST_F(DisplayPassTest, KeepTargetModeLeavesTheLastFilterAndTheTarget)
{
    QvxDisplayPass* pass = NewPass(true);
    TestCharacter* c = new TestCharacter("c", renderer);
    QvxFilterDesc filters[] = {Blur(2.0f, 2.0f, 1), Blur(3.0f, 3.0f, 1)};
    QvxFilterRecord saved;
    ASSERT_TRUE(pass->BeginFilters(&saved, c, filters, 2));
    // The second blur is left undrawn for the caller. The blend mode is still popped and the depth
    // returns to 0, so only the target outlives the chain.
    pass->RenderFilterChain(&saved, c, filters, 2, false);
    // The first filter draws into a new target, which stays for the caller.
    EXPECT_EQ(renderer->CountCalls("DrawFilter"), 1u);
    EXPECT_EQ(renderer->CountCalls("PopBlendMode"), 1u);
    ASSERT_NE(pass->GetFilterRecord().target, nullptr);
    EXPECT_EQ(pass->GetFilterRecord().depth, 0u);
    delete pass; // releases the kept target
    c->Release();
}

TEST_F(DisplayPassTest, PassWithoutRendererDrawsNothingAndHoldsItsStates)
{
    // With nothing stored under the renderer key, the pass has a null renderer, and masks and
    // filters have to cope with that.
    QvxStateStore* empty = new QvxStateStore();
    VMatrix2D identity;
    QvxDisplayPass* pass = new QvxDisplayPass(empty, nullptr, nullptr, 1.0f, identity, nullptr, false);
    TestCharacter* c = new TestCharacter("c", renderer);
    EXPECT_EQ(pass->GetRenderer(), nullptr);
    pass->PushMask(c);
    pass->PopMask();
    QvxFilterDesc blur = Blur(4.0f, 4.0f, 1);
    QvxFilterRecord saved;
    EXPECT_FALSE(pass->BeginFilters(&saved, c, &blur, 1));
    delete pass;
    delete empty;

    // Compared as a difference, because the fixture and the store may hold references of their
    // own. The pass adds exactly one and drops it when deleted.
    const int before = state->GetRefCount();
    pass = NewPass();
    EXPECT_EQ(state->GetRefCount(), before + 1);
    EXPECT_EQ(pass->GetRendererState(), state);
    delete pass;
    EXPECT_EQ(state->GetRefCount(), before);
    c->Release();
}
