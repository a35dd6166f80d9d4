#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "player/QvxDepthList.h"
#include "player/QvxFrameCommands.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"
#include "render/QvxDisplayPass.h"
#include "render/QvxFilterDesc.h"
#include "script/vm/VASRuntime.h"
#include "fonts/QvxResolvedFont.h"
#include "loader/QvxFontFace.h"
#include "tests/player/DisplayTestFixture.h"
#include "tests/text/TextTestFonts.h"

using namespace displaytest;

namespace
{
// A leaf that logs its drawing on the recording renderer with the translation in force
// ("draw name at x,y").
class Probe : public QvxCharacter
{
public:
    explicit Probe(const char* name) : m_name(name) {}
    const char* GetInstanceName() const override { return m_name.c_str(); }
    bool IsShown() const override { return m_shown; }
    void Display(QvxDisplayPass* pass) override
    {
        RecordingRenderer* r = static_cast<RecordingRenderer*>(pass->GetRenderer());
        if (!r)
            return;
        VMatrix2D m = pass->GetMatrix();
        m.MultiplyRight(GetMatrix());
        r->Log("draw " + m_name + " at " + std::to_string(int(m.tx)) + "," + std::to_string(int(m.ty)));
    }
    bool m_shown = true;

protected:
    ~Probe() override = default;

private:
    std::string m_name;
};

// A probe with content: its bounds are its box (own coordinates, twips) under the matrix.
class BoxProbe : public Probe
{
public:
    BoxProbe(const char* name, const VRectF& box) : Probe(name), m_box(box) {}
    void GetBounds(VRectF* out, const VMatrix2D& matrix) const override { matrix.TransformRectBounds(*out, m_box); }

private:
    ~BoxProbe() override = default;
    VRectF m_box;
};

// The text after "-> " of the last line that begins with `prefix` ("Target#3"), or "".
std::string LastTargetOf(const std::vector<std::string>& calls, const std::string& prefix)
{
    std::string found;
    for (const std::string& call : calls)
        if (call.rfind(prefix, 0) == 0)
        {
            const size_t arrow = call.find("-> ");
            found = arrow == std::string::npos ? "" : call.substr(arrow + 3);
        }
    return found;
}

// The lines of the log that show the frame's structure: frames, draws, masks, renderer data.
std::vector<std::string> Structure(RecordingRenderer* renderer)
{
    std::vector<std::string> out;
    for (const std::string& call : renderer->Calls())
        if (call.rfind("draw ", 0) == 0 || call.rfind("BeginFrame", 0) == 0 || call == "EndFrame" ||
            call.find("Mask") != std::string::npos || call.find("UserData") != std::string::npos)
            out.push_back(call);
    return out;
}
}  // namespace

class SpriteDisplayTest : public DisplayTest
{
protected:
    // A probe at the depth of the sprite's list (with a clip depth: a mask).
    Probe* AddProbe(QvxSprite* parent, const char* name, int32_t depth, int32_t x = 0, uint16_t clipDepth = 0)
    {
        return Attach(parent, new Probe(name), depth, x, clipDepth);
    }
    Probe* Attach(QvxSprite* parent, Probe* probe, int32_t depth, int32_t x = 0, uint16_t clipDepth = 0)
    {
        QvxPlaceParams p;
        p.depth = depth;
        p.clipDepth = clipDepth;
        p.matrix.tx = float(x);
        EXPECT_TRUE(parent->GetChildren().AddCharacter(p, probe, 0));
        probe->SetParent(parent);
        probe->SetMatrix(p.matrix);
        probe->Release(); // the list holds it
        return probe;
    }
};

// One frame: the frame begins with the background, the viewport and the visible rect, the
// levels draw lowest first, then the top-most characters under their parents' world
// matrices, then the frame ends.
TEST_F(SpriteDisplayTest, DisplayBeginsFrameDrawsLevelsThenTopMostThenEndsFrame)
{
    SwfTags tags;
    AddSprite(tags, 10, {});
    AddPlace(tags, Placement{1, 10, "a", 1.0f, 1.0f, 1000, 0});
    AddPlace(tags, Placement{2, 10, "b", 1.0f, 1.0f, 2000, 400});
    tags.ShowFrame();
    Start(tags);
    QvxSprite* level3 = AddLevel(3);
    QvxSprite* a = Clip(level0, "a");
    QvxSprite* b = Clip(level0, "b");
    ASSERT_TRUE(a && b);
    AddProbe(a, "a1", 1, 20);
    AddProbe(b, "b1", 1, 40);
    AddProbe(level3, "L3", 1);
    root->SetBackgroundColor(0xFF336699);
    QvxViewport viewport;
    viewport.width = 1100;
    viewport.height = 800;
    root->SetViewport(viewport);
    b->SetTopmostFlag(true);
    ASSERT_TRUE(root->AddTopMost(b));
    renderer->ClearCalls();

    root->Display();
    const std::vector<std::string> expected = {
        "BeginFrame FF336699 viewport 0,0 1100x800 scale 1 aspect 1 x0 0 x1 11000 y0 0 y1 8000",
        "draw a1 at 1020,0",
        "draw L3 at 0,0",
        "draw b1 at 2040,400",
        "EndFrame",
    };
    EXPECT_EQ(Structure(renderer), expected);
    EXPECT_EQ(renderer->CountCalls("SetView "), 1u) << "the stage matrices go to the renderer once";
    EXPECT_EQ(renderer->CountCalls("SetPerspective "), 1u);

    // Nothing is drawn when no level is shown, nor without a renderer.
    renderer->ClearCalls();
    level0->SetVisible(false);
    level3->SetVisible(false);
    root->Display();
    EXPECT_TRUE(renderer->Calls().empty());
    level0->SetVisible(true);
    rendererState->SetRenderer(nullptr);
    root->Display();
    EXPECT_TRUE(renderer->Calls().empty());
    rendererState->SetRenderer(renderer);
    root->RemoveTopMost(b);
}

// A clip's field of view (_perspfov) gives it a view and a perspective of its own, built
// by the renderer for the stage's visible frame; the display pass hands them on around
// that clip only, and a new visible frame rebuilds them through the clip's parent.
TEST_F(SpriteDisplayTest, FieldOfViewGivesAClipItsOwnPerspectiveAndANewVisibleFrameRebuildsIt)
{
    SwfTags tags;
    AddSprite(tags, 10, {});
    AddPlace(tags, Placement{1, 10, "c"});
    AddPlace(tags, Placement{2, 10, "d"});
    tags.ShowFrame();
    Start(tags);
    QvxSprite* c = Clip(level0, "c");
    QvxSprite* d = Clip(level0, "d");
    ASSERT_TRUE(c && d);
    AddProbe(c, "c1", 1);
    AddProbe(d, "d1", 1);
    const VMatrix4x4 identity;
    ASSERT_TRUE(c->SetMatrix3D(&identity));
    ASSERT_TRUE(d->SetMatrix3D(&identity));
    QvxViewport viewport;
    viewport.width = 550;
    viewport.height = 400;
    root->SetViewport(viewport);

    // The view and perspective the renderer builds for the visible frame and an angle.
    auto built = [&](float degrees) {
        VMatrix4x4 view;
        VMatrix4x4 perspective;
        renderer->MakeViewAndPerspective(&view, &perspective, root->GetVisibleFrameRect(), degrees, false);
        return std::vector<std::string>{"SetView " + RecordingRenderer::Text(view),
                                        "SetPerspective " + RecordingRenderer::Text(perspective)};
    };
    // The view and perspective last handed to the renderer before a probe draws.
    auto handedBefore = [&](const std::string& probe) {
        std::vector<std::string> last(2);
        for (const std::string& call : renderer->Calls())
        {
            if (call.rfind("SetView ", 0) == 0)
                last[0] = call;
            if (call.rfind("SetPerspective ", 0) == 0)
                last[1] = call;
            if (call == "draw " + probe + " at 0,0")
                return last;
        }
        return std::vector<std::string>{"not drawn"};
    };

    const std::vector<std::string> stage = built(root->GetFieldOfView());
    renderer->ClearCalls();
    root->Display();
    EXPECT_EQ(handedBefore("c1"), stage);
    EXPECT_EQ(handedBefore("d1"), stage);

    // _perspfov is one of the extensions' members.
    VASRunContext* ctx = c->GetEnvironment();
    ASSERT_TRUE(ctx && ctx->GetRuntime());
    ctx->GetRuntime()->SetExtensionState(1);
    ASSERT_TRUE(c->SetMember(*ctx, ctx->GetLookup().Intern("_perspfov"), VASVariant(30.0), 0));
    EXPECT_EQ(c->GetFieldOfView(false), 30.0f);
    const std::vector<std::string> narrow = built(30.0f);
    ASSERT_NE(narrow, stage);
    renderer->ClearCalls();
    root->Display();
    EXPECT_EQ(handedBefore("c1"), narrow);
    EXPECT_EQ(handedBefore("d1"), stage) << "the other clip keeps the stage's";

    // A wider viewport shows more of the stage: the clip's matrices follow the new frame.
    const VRectF before = root->GetVisibleFrameRect();
    viewport.width = 1100;
    root->SetViewport(viewport);
    ASSERT_NE(root->GetVisibleFrameRect().left, before.left);
    const std::vector<std::string> wider = built(30.0f);
    renderer->ClearCalls();
    root->Display();
    EXPECT_EQ(handedBefore("c1"), wider);
}

// Hidden, unloading and mask children are not drawn where they stand; a clip-depth mask
// brackets exactly the children up to its clip depth, and a mask set by script brackets
// its clip's content.
TEST_F(SpriteDisplayTest, HiddenUnloadingAndMaskChildrenAreNotDrawnAndMasksBracketTheirChildren)
{
    SwfTags tags;
    AddSprite(tags, 10, {});
    AddPlace(tags, Placement{10, 10, "hidden"});
    AddPlace(tags, Placement{11, 10, "maskClip"});
    AddPlace(tags, Placement{12, 10, "masked"});
    tags.ShowFrame();
    Start(tags);
    QvxSprite* hidden = Clip(level0, "hidden");
    QvxSprite* maskClip = Clip(level0, "maskClip");
    QvxSprite* masked = Clip(level0, "masked");
    ASSERT_TRUE(hidden && maskClip && masked);
    AddProbe(level0, "p1", 1);
    AddProbe(level0, "m", 2, 0, 4);
    AddProbe(level0, "p3", 3);
    AddProbe(level0, "p4", 4)->m_shown = false;
    AddProbe(level0, "p5", 5);
    Probe* unloading = AddProbe(level0, "p6", 6);
    unloading->SetFlags(unloading->GetFlags() | kQvxCharacterUnloading);
    AddProbe(level0, "p7", 7);
    AddProbe(hidden, "h1", 1);
    hidden->SetVisible(false);
    AddProbe(maskClip, "mc1", 1);
    AddProbe(masked, "md1", 1);
    masked->SetMask(maskClip);
    renderer->ClearCalls();

    root->Display();
    std::vector<std::string> seen = Structure(renderer);
    ASSERT_FALSE(seen.empty());
    seen.erase(seen.begin()); // BeginFrame
    const std::vector<std::string> expected = {
        "draw p1 at 0,0",
        "BeginMask 0", "draw m at 0,0", "EndMaskDefinition",
        "draw p3 at 0,0",
        "DisableMask",
        "draw p5 at 0,0",
        "draw p7 at 0,0",
        "BeginMask 0", "draw mc1 at 0,0", "EndMaskDefinition",
        "draw md1 at 0,0",
        "DisableMask",
        "EndFrame",
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(renderer->CountCalls("PushBlendMode"), renderer->CountCalls("PopBlendMode"));

    // A mask whose unload ran is dropped at the next display: the clip draws unmasked.
    maskClip->SetFlags(maskClip->GetFlags() | kQvxCharacterUnloaded);
    renderer->ClearCalls();
    root->Display();
    EXPECT_EQ(masked->GetMask(), nullptr);
    EXPECT_EQ(renderer->CountCalls("BeginMask"), 1u) << "only the clip-depth mask is left";
}

// Renderer data a script set on a clip is handed to the renderer around its children.
TEST_F(SpriteDisplayTest, RendererDataIsHandedAroundTheClipsChildren)
{
    SwfTags tags;
    AddSprite(tags, 10, {});
    AddPlace(tags, Placement{1, 10, "d"});
    AddPlace(tags, Placement{2, 10, "e"});
    tags.ShowFrame();
    Start(tags);
    QvxSprite* d = Clip(level0, "d");
    QvxSprite* e = Clip(level0, "e");
    ASSERT_TRUE(d && e);
    AddProbe(d, "d1", 1);
    AddProbe(d, "d2", 2);
    AddProbe(e, "e1", 1);
    VASScriptObject* object = d->GetScriptObject();
    ASSERT_NE(object, nullptr);
    VASRunContext* ctx = d->GetEnvironment();
    ASSERT_NE(ctx, nullptr);
    ASSERT_TRUE(object->SetMember(*ctx, ctx->GetLookup().Intern("rendererFloat"), VASVariant(2.5), 0));
    renderer->ClearCalls();

    root->Display();
    std::vector<std::string> seen = Structure(renderer);
    ASSERT_GE(seen.size(), 2u);
    seen.erase(seen.begin());
    const std::vector<std::string> expected = {
        "PushUserData flags 2 number 2.5 matrix", "draw d1 at 0,0", "draw d2 at 0,0", "PopUserData",
        "draw e1 at 0,0", "EndFrame",
    };
    EXPECT_EQ(seen, expected);
}

// The off-screen pass draws only the clips with filters, the inner one before the outer
// one that contains it, with the fixed 55-degree projection.
TEST_F(SpriteDisplayTest, DisplayPrePassRendersOnlyFilteredCharactersEachBeforeItsAncestors)
{
    SwfTags tags;
    AddSprite(tags, 10, {});
    AddSprite(tags, 11, {Placement{1, 10, "inner", 1.0f, 1.0f, 100, 0}});
    AddPlace(tags, Placement{1, 11, "outer", 1.0f, 1.0f, 1000, 0});
    AddPlace(tags, Placement{2, 10, "plain"});
    tags.ShowFrame();
    Start(tags);
    renderer->SetFilterSupport(true);
    QvxSprite* outer = Clip(level0, "outer");
    QvxSprite* plain = Clip(level0, "plain");
    ASSERT_TRUE(outer && plain);
    QvxSprite* inner = Clip(outer, "inner");
    ASSERT_NE(inner, nullptr);
    AddProbe(outer, "o1", 5);
    AddProbe(inner, "i1", 1);
    AddProbe(plain, "p1", 1);
    QvxFilterDesc blur;
    blur.kindFlags = kQvxFilterBlur;
    blur.blurX = 4.0f;
    blur.blurY = 4.0f;
    outer->SetFilters(&blur, 1);
    inner->SetFilters(&blur, 1);
    ASSERT_EQ(root->GetPrePassList().Size(), 2u);
    EXPECT_EQ(root->GetPrePassList()[0], static_cast<QvxScriptCharacter*>(inner));
    renderer->ClearCalls();

    root->DisplayPrePass();
    std::vector<std::string> draws;
    std::string innerImage;
    for (const std::string& call : renderer->Calls())
    {
        if (call.rfind("draw ", 0) == 0)
            draws.push_back(call);
        // The image the inner clip is rendered into is the target pushed before it draws.
        if (call.rfind("PushRenderTarget", 0) == 0 && draws.empty())
            innerImage = call.substr(call.find("-> ") + 3);
    }
    // The inner clip alone (under its parent's world matrix), then the outer clip, which
    // draws the inner one from the image just kept instead of drawing it again.
    const std::vector<std::string> expected = {"draw i1 at 1100,0", "draw o1 at 1000,0"};
    EXPECT_EQ(draws, expected);
    ASSERT_FALSE(innerImage.empty());
    EXPECT_EQ(renderer->CountCalls("DrawFilter " + innerImage + " "), 1u) << "the inner blur, from its image";
    EXPECT_TRUE(renderer->HasCall("BeginFrame 00000000 viewport 0,0 550x400 scale 1 aspect 1 x0 0 x1 11000 y0 0 "
                                  "y1 8000"));
    EXPECT_EQ(renderer->CountCalls("MakeViewAndPerspective"), 1u);
    bool fixedAngle = false;
    for (const std::string& call : renderer->Calls())
        fixedAngle |= call.find("fov 55 final 1") != std::string::npos;
    EXPECT_TRUE(fixedAngle);
    EXPECT_EQ(renderer->CountCalls("EndFrame"), 1u);

    // Without filtered characters the pass does nothing.
    outer->SetFilters(nullptr, 0);
    inner->SetFilters(nullptr, 0);
    renderer->ClearCalls();
    root->DisplayPrePass();
    EXPECT_TRUE(renderer->Calls().empty());
}

namespace
{
// The level's font resolver as the IME font operation sees it: it records the searches
// and keeps what is added.
class ResolverDouble : public QvxImeFontResolver
{
public:
    explicit ResolverDouble(QvxFontResource* found) : m_found(found) {}
    ~ResolverDouble() override
    {
        for (QvxResolvedFont* font : added)
            font->Release();
    }
    QvxResolvedFont* FindFont(const char* name, uint32_t flags) override
    {
        searches.push_back(std::string(name) + "/" + std::to_string(flags));
        return m_found ? new QvxResolvedFont(nullptr, m_found, name, 0, nullptr) : nullptr;
    }
    bool AddFont(QvxResolvedFont* font) override
    {
        font->AddRef();
        added.push_back(font);
        return true;
    }
    std::vector<std::string> searches;
    std::vector<QvxResolvedFont*> added;

private:
    QvxFontResource* m_found;
};
}  // namespace

// The IME candidate list's level takes a font: a name-only font is looked up by name and
// flags and the found typeface is named "$IMECandidateListFont"; a font with glyphs is
// used as it is. Other levels and levels without a resolver take none.
TEST_F(SpriteDisplayTest, ImeCandidateListFontGoesThroughTheLevelsResolver)
{
    SwfTags tags;
    tags.ShowFrame();
    Start(tags);
    QvxSprite* imeLevel = AddLevel(9999);
    QvxFontResource* system = NewTestFontResource("SystemFace");
    QvxFontResource* nameOnly = NewTestFontResource("Arial", kQvxFontNameOnly | 0x2);
    QvxFontResource* embedded = NewTestFontResource("Embedded", 0, 10);
    {
        ResolverDouble resolver(system);
        EXPECT_FALSE(imeLevel->SetImeCandidateListFont(embedded)) << "no resolver yet";
        imeLevel->SetImeFontResolver(&resolver);
        level0->SetImeFontResolver(&resolver);
        EXPECT_FALSE(level0->SetImeCandidateListFont(embedded)) << "only the IME level";
        EXPECT_TRUE(resolver.added.empty());

        ASSERT_TRUE(imeLevel->SetImeCandidateListFont(nameOnly));
        EXPECT_EQ(resolver.searches, (std::vector<std::string>{"Arial/" + std::to_string(kQvxFontNameOnly | 0x2)}));
        ASSERT_EQ(resolver.added.size(), 1u);
        EXPECT_EQ(resolver.added[0]->FontResource(), system);
        EXPECT_STREQ(resolver.added[0]->RequestedName().ToCStr(), "$IMECandidateListFont");

        ASSERT_TRUE(imeLevel->SetImeCandidateListFont(embedded));
        EXPECT_EQ(resolver.searches.size(), 1u) << "a font with glyphs needs no search";
        ASSERT_EQ(resolver.added.size(), 2u);
        EXPECT_EQ(resolver.added[1]->FontResource(), embedded);
        imeLevel->SetImeFontResolver(nullptr);
        level0->SetImeFontResolver(nullptr);
    }
    system->Release();
    nameOnly->Release();
    embedded->Release();
}

namespace
{
QvxFilterDesc Filter(uint8_t kind, float blur, uint32_t argb = 0)
{
    QvxFilterDesc filter;
    filter.kindFlags = kind;
    filter.blurX = blur;
    filter.blurY = blur;
    filter.passes = 1;
    filter.color = argb;
    return filter;
}

bool AnyLineStartsWith(const std::vector<std::string>& calls, const std::string& prefix)
{
    for (const std::string& call : calls)
        if (call.rfind(prefix, 0) == 0)
            return true;
    return false;
}
}  // namespace

// The off-screen pass keeps the image of a filtered clip in its filter record, where it
// lies and its size; the display then draws that image through the last filter instead
// of drawing the clip's content again. A last filter that draws nothing puts the image on
// the stage as it is; new filters drop the image, and the content is drawn live again.
TEST_F(SpriteDisplayTest, DisplayDrawsTheKeptFilterImageInsteadOfTheContent)
{
    SwfTags tags;
    AddSprite(tags, 10, {});
    AddPlace(tags, Placement{1, 10, "f", 1.0f, 1.0f, 1000, 0});
    tags.ShowFrame();
    Start(tags);
    renderer->SetFilterSupport(true);
    QvxSprite* f = Clip(level0, "f");
    ASSERT_NE(f, nullptr);
    Attach(f, new BoxProbe("f1", VRectF{0.0f, 0.0f, 400.0f, 200.0f}), 1);

    // A glow of blur 3 and a blur of 4 (one pass each) widen the clip's stage box
    // (1000, 0)-(1400, 200) by 3 x 20 + 4 x 20 twips on every side; the stage shows
    // 20 twips a pixel.
    const float margin = 3 * 20 + 4 * 20;
    const VRectF expectedBounds{1000 - margin, 0 - margin, 1400 + margin, 200 + margin};
    const uint32_t expectedWidth = uint32_t(std::ceil((expectedBounds.right - expectedBounds.left) / 20.0f));
    const uint32_t expectedHeight = uint32_t(std::ceil((expectedBounds.bottom - expectedBounds.top) / 20.0f));
    const QvxFilterDesc twoFilters[2] = {Filter(kQvxFilterGlow, 3.0f, 0xFF00FF00), Filter(kQvxFilterBlur, 4.0f)};
    f->SetFilters(twoFilters, 2);
    renderer->ClearCalls();

    root->DisplayPrePass();
    std::vector<std::string> calls = renderer->Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), std::string("draw f1 at 1000,0")), 1);
    const std::string kept = LastTargetOf(calls, "PushRenderTarget");
    ASSERT_FALSE(kept.empty() || kept == "null");
    const QvxCharacterFilters* record = f->GetFilterRecord();
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->cache.image, nullptr) << "the filter record keeps the image";
    EXPECT_EQ(RecordingRenderer::Text(record->cache.bounds), RecordingRenderer::Text(expectedBounds));
    EXPECT_EQ(record->cache.width, expectedWidth);
    EXPECT_EQ(record->cache.height, expectedHeight);
    EXPECT_EQ(renderer->CountCalls("DrawFilter"), 1u) << "the glow; the last filter is left to the display";
    EXPECT_EQ(renderer->CountCalls("DrawFilter " + kept + " "), 0u) << "the glow draws into the kept image";

    renderer->ClearCalls();
    root->Display();
    calls = renderer->Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), std::string("draw f1 at 1000,0")), 0)
        << "the content is not drawn again";
    EXPECT_FALSE(AnyLineStartsWith(calls, "PushRenderTarget"));
    const std::string source = "[0 0 " + std::to_string(expectedWidth) + " " + std::to_string(expectedHeight) + "]";
    size_t blurs = 0;
    for (const std::string& call : calls)
        if (call.rfind("DrawFilter " + kept + " ", 0) == 0)
        {
            ++blurs;
            EXPECT_NE(call.find(source), std::string::npos) << call;
            EXPECT_NE(call.find("[" + RecordingRenderer::Text(expectedBounds) + "]"), std::string::npos) << call;
            EXPECT_NE(call.find("last true"), std::string::npos) << call;
        }
    EXPECT_EQ(blurs, 1u) << "the blur, and only the blur, is drawn from the kept image";

    // A last filter that draws nothing (a shadow without colour): the image as it is.
    const QvxFilterDesc quietLast[2] = {Filter(kQvxFilterBlur, 4.0f), Filter(kQvxFilterDropShadow, 2.0f, 0x00000000)};
    f->SetFilters(quietLast, 2);
    EXPECT_EQ(f->GetFilterRecord()->cache.image, nullptr) << "new filters drop the old image";
    root->DisplayPrePass();
    const std::string keptAgain = LastTargetOf(renderer->Calls(), "PushRenderTarget");
    ASSERT_NE(f->GetFilterRecord()->cache.image, nullptr);
    renderer->ClearCalls();
    root->Display();
    EXPECT_EQ(renderer->CountCalls("DrawCachedImage " + keptAgain + " "), 1u);
    EXPECT_EQ(renderer->CountCalls("DrawFilter"), 0u);
    EXPECT_EQ(renderer->CountCalls("draw f1"), 0u);

    // Filters set anew and no pre-pass since: the content is drawn live through them all.
    f->SetFilters(twoFilters, 2);
    renderer->ClearCalls();
    root->Display();
    EXPECT_EQ(renderer->CountCalls("draw f1 at 1000,0"), 1u);
    EXPECT_EQ(renderer->CountCalls("DrawCachedImage"), 0u);
    EXPECT_EQ(renderer->CountCalls("DrawFilter"), 2u) << "the glow and the blur";
}

// A clip with a 3D matrix of its own among 2D clips waits until the subtree it stands in
// is drawn (after its 2D parent's renderer data is handed back) and is drawn before the
// next sibling, in a layer of kind 2; one that ends the level's list is drawn when the
// list ends. Once the whole level is 3D nothing waits.
TEST_F(SpriteDisplayTest, ClipsWithTheirOwn3DMatrixAmong2DClipsAreDrawnInLayersOfTheirOwn)
{
    SwfTags tags;
    AddSprite(tags, 10, {});
    AddSprite(tags, 11, {Placement{1, 10, "t"}});
    AddPlace(tags, Placement{2, 11, "s"});
    AddPlace(tags, Placement{3, 10, "m"});
    AddPlace(tags, Placement{4, 10, "u"});
    tags.ShowFrame();
    Start(tags);
    QvxSprite* s = Clip(level0, "s");
    QvxSprite* m = Clip(level0, "m");
    QvxSprite* u = Clip(level0, "u");
    ASSERT_TRUE(s && m && u);
    QvxSprite* t = Clip(s, "t");
    ASSERT_NE(t, nullptr);
    AddProbe(level0, "p1", 1);
    AddProbe(s, "s0", 0);
    AddProbe(t, "t1", 1);
    AddProbe(m, "m1", 1);
    AddProbe(u, "u1", 1);
    // s hands renderer data around its children.
    VASRunContext* ctx = s->GetEnvironment();
    ASSERT_NE(ctx, nullptr);
    VASScriptObject* object = s->GetScriptObject();
    ASSERT_NE(object, nullptr);
    ASSERT_TRUE(object->SetMember(*ctx, ctx->GetLookup().Intern("rendererFloat"), VASVariant(1.0), 0));
    VMatrix4x4 turned;
    turned.SetIdentity();
    turned.m[0] = 0.5f;
    turned.m[2] = -0.8660254f;
    turned.m[8] = 0.8660254f;
    turned.m[10] = 0.5f;
    ASSERT_TRUE(t->SetMatrix3D(&turned));
    ASSERT_TRUE(u->SetMatrix3D(&turned));
    renderer->ClearCalls();

    root->Display();
    std::vector<std::string> seen;
    for (const std::string& call : renderer->Calls())
        if (call.rfind("draw ", 0) == 0 || call.find("Layer") != std::string::npos ||
            call.find("UserData") != std::string::npos || call == "EndFrame")
            seen.push_back(call);
    const std::vector<std::string> expected = {
        "draw p1 at 0,0",
        "PushUserData flags 2 number 1 matrix", "draw s0 at 0,0", "PopUserData",
        "BeginLayer 2", "draw t1 at 0,0", "EndLayer 2",
        "draw m1 at 0,0",
        "BeginLayer 2", "draw u1 at 0,0", "EndLayer 2",
        "EndFrame",
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(renderer->CountCalls("PushBlendMode"), renderer->CountCalls("PopBlendMode"));

    // t is drawn under its own world: the 3D matrix handed over inside its layer is its
    // 3D matrix after its parents' 2D ones (all identity here).
    const std::vector<std::string> calls = renderer->Calls();
    const auto begin = std::find(calls.begin(), calls.end(), std::string("BeginLayer 2"));
    ASSERT_NE(begin, calls.end());
    const auto end = std::find(begin, calls.end(), std::string("EndLayer 2"));
    bool worldSet = false;
    for (auto it = begin; it != end; ++it)
        worldSet |= *it == "SetWorldMatrix3D " + RecordingRenderer::Text(turned);
    EXPECT_TRUE(worldSet);

    // With every level in 3D nothing is out of place.
    VMatrix4x4 identity;
    identity.SetIdentity();
    root->SetView3D(identity);
    renderer->ClearCalls();
    root->Display();
    EXPECT_EQ(renderer->CountCalls("BeginLayer"), 0u);
    EXPECT_EQ(renderer->CountCalls("draw "), 5u);
}
