#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/QvxDepthList.h"
#include "player/QvxFrameCommands.h"
#include "player/QvxMovieRoot.h"
#include "player/QvxSprite.h"
#include "render/QvxDisplayPass.h"
#include "render/QvxFilterDesc.h"
#include "script/vm/VASRuntime.h"
#include "tests/player/DisplayTestFixture.h"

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

private:
    ~Probe() override = default;
    std::string m_name;
};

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
        Probe* probe = new Probe(name);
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
    for (const std::string& call : renderer->Calls())
        if (call.rfind("draw ", 0) == 0)
            draws.push_back(call);
    // The inner clip alone (under its parent's world matrix), then the outer clip with it.
    const std::vector<std::string> expected = {"draw i1 at 1100,0", "draw i1 at 1100,0", "draw o1 at 1000,0"};
    EXPECT_EQ(draws, expected);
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
