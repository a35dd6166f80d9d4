#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"
#include "render/QvxDrawingCanvas.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/objects/VASScriptObject.h"
#include "tests/player/DisplayTestFixture.h"

using namespace displaytest;

namespace
{
// A rectangle in stage twips.
struct Box
{
    float left, top, right, bottom;
    bool Has(float x, float y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

// The rectangle (0, 0)-(w, h) of a shape placed at (x, y) with scale s, inside a clip at
// (cx, cy) with scale cs: the stage rectangle the test expects, from the numbers alone.
Box Placed(float w, float h, float x, float y, float s, float cx = 0.0f, float cy = 0.0f, float cs = 1.0f)
{
    return Box{cx + cs * x, cy + cs * y, cx + cs * (x + s * w), cy + cs * (y + s * h)};
}

constexpr uint32_t kEventPress = 0x400;
constexpr uint32_t kEventRelease = 0x800;

// Every 250 twips over the 550 x 400 stage and a little beyond, twice, shifted so that no
// point lies on a rectangle's edge (where a fill's inside is a matter of convention).
void ForGrid(const std::function<void(float, float)>& visit)
{
    for (float y = -237.0f; y <= 8250.0f; y += 250.0f)
        for (float x = -239.0f; x <= 11250.0f; x += 250.0f)
        {
            visit(x, y);
            visit(x + 103.0f, y + 131.0f);
        }
}

std::string Name(QvxCharacter* c)
{
    if (!c)
        return "none";
    const char* name = c->GetInstanceName();
    return name && *name ? name : "?";
}
}  // namespace

// A clip with hitTestDisable is never hit and never the mouse target, wherever its shape
// lies; without it the shape's rectangle under the clip's matrix decides.
TEST_F(DisplayTest, HitTestDisableNeverHits)
{
    SwfTags tags;
    tags.Add(2, RectShape(1, 0, 0, 2000, 1000));
    AddSprite(tags, 10, {Placement{1, 1, "", 1.0f, 1.0f, 500, 200}});
    AddPlace(tags, Placement{1, 10, "a", 2.0f, 1.5f, 1000, 1000, 0, kEventRelease});
    tags.ShowFrame();
    Start(tags);
    QvxSprite* a = Clip(level0, "a");
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->ActsAsButton());
    const Box box = Placed(2000, 1000, 500, 200, 1.0f, 1000, 1000, 2.0f);
    const Box expected{box.left, 1000 + 1.5f * 200, box.right, 1000 + 1.5f * 1200};
    for (bool disabled : {false, true})
    {
        a->SetScriptFlags(disabled ? (a->GetScriptFlags() | kQvxScriptHitTestDisabled)
                                   : (a->GetScriptFlags() & ~kQvxScriptHitTestDisabled));
        int hits = 0;
        ForGrid([&](float x, float y) {
            const bool want = !disabled && expected.Has(x, y);
            hits += want ? 1 : 0;
            EXPECT_EQ(level0->PointTest(VPointF{x, y}, kQvxPointTestShape), want) << x << "," << y;
            EXPECT_EQ(root->FindMouseTarget(VPointF{x, y}, 0, false), want ? a : nullptr) << x << "," << y;
        });
        if (!disabled)
            EXPECT_GT(hits, 20) << "the grid crosses the rectangle";
    }
}

// Children under a clip-depth mask are hit only where the mask covers; the mask itself is
// never hit nor the target, and a child above the clip depth is not masked.
TEST_F(DisplayTest, ChildUnderClipDepthMaskIsHitOnlyWhereMaskCovers)
{
    SwfTags tags;
    tags.Add(2, RectShape(1, 0, 0, 1000, 1000));
    AddSprite(tags, 10, {Placement{1, 1}});
    AddPlace(tags, Placement{1, 1, "", 3.0f, 3.0f, 2000, 500, 3}); // the mask: depths 2 and 3
    AddPlace(tags, Placement{2, 10, "under", 6.0f, 4.0f, 0, 0});
    AddPlace(tags, Placement{4, 10, "above", 1.0f, 1.0f, 8000, 6000});
    tags.ShowFrame();
    Start(tags);
    QvxSprite* under = Clip(level0, "under");
    QvxSprite* above = Clip(level0, "above");
    ASSERT_NE(under, nullptr);
    ASSERT_NE(above, nullptr);
    const Box mask = Placed(1000, 1000, 2000, 500, 3.0f);
    const Box underScaled{0, 0, 6000, 4000};
    const Box aboveBox = Placed(1000, 1000, 8000, 6000, 1.0f);
    int maskedOut = 0;
    ForGrid([&](float x, float y) {
        const bool inUnder = underScaled.Has(x, y) && mask.Has(x, y);
        const bool inAbove = aboveBox.Has(x, y);
        if (underScaled.Has(x, y) && !mask.Has(x, y))
            ++maskedOut;
        EXPECT_EQ(level0->PointTest(VPointF{x, y}, kQvxPointTestShape), inUnder || inAbove) << x << "," << y;
        QvxCharacter* expected = inAbove ? above : inUnder ? under : nullptr;
        EXPECT_EQ(Name(root->FindMouseTarget(VPointF{x, y}, 0, true)), Name(expected)) << x << "," << y;
    });
    EXPECT_GT(maskedOut, 50) << "the grid crosses the part of the child the mask hides";
}

// A clip with a release handler takes every hit of its children, even of a child with
// button handlers of its own; only the deepest search gets the child.
TEST_F(DisplayTest, ClipWithReleaseHandlerIsTargetWhenAnyChildIsHit)
{
    SwfTags tags;
    tags.Add(2, RectShape(1, 0, 0, 1000, 1000));
    AddSprite(tags, 10, {Placement{1, 1, "", 2.0f, 1.0f, 0, 0}});
    AddSprite(tags, 11, {Placement{1, 10, "inner", 1.0f, 1.0f, 400, 0, 0, kEventPress},
                         Placement{2, 1, "", 1.0f, 1.0f, 3000, 3000}});
    AddPlace(tags, Placement{1, 11, "button", 1.0f, 1.0f, 1000, 2000, 0, kEventRelease});
    AddPlace(tags, Placement{2, 10, "plain", 1.0f, 1.0f, 7000, 0});
    tags.ShowFrame();
    Start(tags);
    QvxSprite* button = Clip(level0, "button");
    ASSERT_NE(button, nullptr);
    QvxSprite* inner = Clip(button, "inner");
    QvxSprite* plain = Clip(level0, "plain");
    ASSERT_NE(inner, nullptr);
    ASSERT_NE(plain, nullptr);
    ASSERT_TRUE(inner->ActsAsButton());
    const Box innerBox = Placed(2000, 1000, 400, 0, 1.0f, 1000, 2000);
    const Box shapeBox = Placed(1000, 1000, 3000, 3000, 1.0f, 1000, 2000);
    const Box plainBox = Placed(2000, 1000, 7000, 0, 1.0f);
    ForGrid([&](float x, float y) {
        const bool inButton = innerBox.Has(x, y) || shapeBox.Has(x, y);
        EXPECT_EQ(root->FindMouseTarget(VPointF{x, y}, 0, false), inButton ? button : nullptr) << x << "," << y;
        QvxCharacter* deepest = innerBox.Has(x, y)   ? static_cast<QvxCharacter*>(inner)
                                : shapeBox.Has(x, y) ? static_cast<QvxCharacter*>(button)
                                : plainBox.Has(x, y) ? static_cast<QvxCharacter*>(plain)
                                                     : nullptr;
        EXPECT_EQ(Name(root->FindMouseTarget(VPointF{x, y}, 0, true)), Name(deepest)) << x << "," << y;
    });
    // A dragged clip stays the target (it hears its release); only a search that skips it
    // (the one for its drop target) passes it and what it holds by.
    const float* noBounds = nullptr;
    root->StartDrag(button, false, noBounds);
    const VPointF inInner{innerBox.left + 10, innerBox.top + 10};
    EXPECT_EQ(root->FindMouseTarget(inInner, 0, false), button);
    EXPECT_EQ(root->FindMouseTarget(inInner, 0, true, button), nullptr);
    root->StopDrag();
}

// A hidden clip used as hit area stands in for its owner: the owner is the target where
// the area's shape is, and its own content no longer is.
TEST_F(DisplayTest, HitAreaStandsInForItsOwner)
{
    SwfTags tags;
    tags.Add(2, RectShape(1, 0, 0, 1000, 1000));
    AddSprite(tags, 10, {Placement{1, 1}});
    AddPlace(tags, Placement{1, 10, "owner", 1.0f, 1.0f, 500, 500, 0, kEventRelease});
    AddPlace(tags, Placement{2, 10, "area", 2.0f, 2.0f, 5000, 3000});
    tags.ShowFrame();
    Start(tags);
    QvxSprite* owner = Clip(level0, "owner");
    QvxSprite* area = Clip(level0, "area");
    ASSERT_NE(owner, nullptr);
    ASSERT_NE(area, nullptr);
    owner->SetHitArea(area);
    area->SetVisible(false);
    EXPECT_EQ(owner->GetHitArea(), area);
    EXPECT_EQ(area->GetHitAreaOwner(), owner);
    ASSERT_EQ(root->GetHitAreaHolders().Size(), 1u);
    const Box areaBox = Placed(1000, 1000, 0, 0, 1.0f, 5000, 3000, 2.0f);
    const Box ownBox = Placed(1000, 1000, 0, 0, 1.0f, 500, 500);
    int ownHits = 0;
    ForGrid([&](float x, float y) {
        ownHits += ownBox.Has(x, y) ? 1 : 0;
        EXPECT_EQ(root->FindMouseTarget(VPointF{x, y}, 0, false), areaBox.Has(x, y) ? owner : nullptr)
            << x << "," << y;
    });
    EXPECT_GT(ownHits, 10);
    // The focus rectangle is the area's, in the owner's coordinates.
    VRectF focus;
    owner->GetFocusBounds(&focus);
    EXPECT_FLOAT_EQ(focus.left, areaBox.left - 500);
    EXPECT_FLOAT_EQ(focus.top, areaBox.top - 500);
    EXPECT_FLOAT_EQ(focus.right, areaBox.right - 500);
    EXPECT_FLOAT_EQ(focus.bottom, areaBox.bottom - 500);

    owner->SetHitArea(nullptr);
    EXPECT_EQ(area->GetHitAreaOwner(), nullptr);
    EXPECT_EQ(root->GetHitAreaHolders().Size(), 0u);

    // A script's "hitArea" links the two the same way.
    VASRunContext* ctx = owner->GetEnvironment();
    ASSERT_NE(ctx, nullptr);
    VASVariant value;
    value.SetCharacter(area);
    ASSERT_TRUE(owner->SetMember(*ctx, ctx->GetLookup().Intern("hitArea"), value, 0));
    EXPECT_EQ(area->GetHitAreaOwner(), owner);
    EXPECT_EQ(root->FindMouseTarget(VPointF{areaBox.left + 100, areaBox.top + 100}, 0, false), owner);
    value.SetNull();
    owner->SetMember(*ctx, ctx->GetLookup().Intern("hitArea"), value, 0);
    EXPECT_EQ(area->GetHitAreaOwner(), nullptr);
    EXPECT_EQ(owner->GetHitArea(), nullptr);
    ForGrid([&](float x, float y) {
        EXPECT_EQ(root->FindMouseTarget(VPointF{x, y}, 0, false), ownBox.Has(x, y) ? owner : nullptr)
            << x << "," << y;
    });
}

// Bounds: an empty clip has an empty rectangle; a clip with only a drawing is measured by
// its canvas; children count under their matrices.
TEST_F(DisplayTest, EmptyClipHasEmptyBoundsAndDrawingOnlyClipIsMeasuredByItsCanvas)
{
    SwfTags tags;
    tags.Add(2, RectShape(1, 100, 200, 1100, 700));
    AddSprite(tags, 10, {});
    AddSprite(tags, 11, {Placement{1, 1, "", 2.0f, 1.0f, 50, 0}, Placement{2, 1, "", 1.0f, 1.0f, 3000, 4000}});
    AddPlace(tags, Placement{1, 10, "empty"});
    AddPlace(tags, Placement{2, 10, "drawing", 2.0f, 2.0f, 100, 100});
    AddPlace(tags, Placement{3, 11, "shapes"});
    tags.ShowFrame();
    Start(tags);
    QvxSprite* empty = Clip(level0, "empty");
    QvxSprite* drawing = Clip(level0, "drawing");
    QvxSprite* shapes = Clip(level0, "shapes");
    ASSERT_NE(empty, nullptr);
    ASSERT_NE(drawing, nullptr);
    ASSERT_NE(shapes, nullptr);

    VRectF r{1, 2, 3, 4};
    empty->GetBounds(&r, VMatrix2D());
    EXPECT_FALSE(r.left < r.right && r.top < r.bottom) << "empty";
    EXPECT_FALSE(empty->PointTest(VPointF{0, 0}, 0));

    QvxDrawingCanvas* canvas = drawing->AcquireDrawingCanvas();
    ASSERT_NE(canvas, nullptr);
    canvas->BeginFill(0xFF00FF00);
    canvas->MoveTo(200.0f, 300.0f);
    canvas->LineTo(1200.0f, 300.0f);
    canvas->LineTo(1200.0f, 900.0f);
    canvas->LineTo(200.0f, 900.0f);
    canvas->LineTo(200.0f, 300.0f);
    canvas->FinishPath(false);
    VMatrix2D shift;
    shift.tx = 10.0f;
    shift.sy = 3.0f;
    drawing->GetBounds(&r, shift);
    EXPECT_FLOAT_EQ(r.left, 210.0f);
    EXPECT_FLOAT_EQ(r.top, 900.0f);
    EXPECT_FLOAT_EQ(r.right, 1210.0f);
    EXPECT_FLOAT_EQ(r.bottom, 2700.0f);
    EXPECT_TRUE(drawing->PointTest(VPointF{700.0f, 600.0f}, kQvxPointTestShape));
    EXPECT_FALSE(drawing->PointTest(VPointF{100.0f, 600.0f}, kQvxPointTestShape));
    drawing->GetRectBounds(&r, VMatrix2D());
    EXPECT_FALSE(r.left < r.right) << "the canvas is no rectangle bound";

    // Shape (100, 200)-(1100, 700) once scaled 2 in x and moved 50, once moved (3000, 4000).
    shapes->GetBounds(&r, VMatrix2D());
    EXPECT_FLOAT_EQ(r.left, 250.0f);
    EXPECT_FLOAT_EQ(r.top, 200.0f);
    EXPECT_FLOAT_EQ(r.right, 4100.0f);
    EXPECT_FLOAT_EQ(r.bottom, 4700.0f);
}

// setMask with a clip that already masks another moves the mask: the first clip is
// unmasked and hit everywhere again, the second is hit only under the mask.
TEST_F(DisplayTest, SetMaskWithMaskInUseMovesIt)
{
    SwfTags tags;
    tags.Add(2, RectShape(1, 0, 0, 1000, 1000));
    AddSprite(tags, 10, {Placement{1, 1}});
    AddPlace(tags, Placement{1, 10, "a", 4.0f, 4.0f, 0, 0});
    AddPlace(tags, Placement{2, 10, "b", 4.0f, 4.0f, 5000, 0});
    AddPlace(tags, Placement{3, 10, "m", 1.0f, 8.0f, 2000, 0});
    tags.ShowFrame();
    Start(tags);
    QvxSprite* a = Clip(level0, "a");
    QvxSprite* b = Clip(level0, "b");
    QvxSprite* m = Clip(level0, "m");
    ASSERT_TRUE(a && b && m);
    const Box aBox{0, 0, 4000, 4000};
    const Box bBox{5000, 0, 9000, 4000};

    // The mask's shape on the stage: 1000 twips wide at its x, 8000 high.
    Box mask{2000, 0, 3000, 8000};
    auto check = [&](QvxSprite* masked) {
        ForGrid([&](float x, float y) {
            for (QvxSprite* clip : {a, b})
            {
                const Box& box = clip == a ? aBox : bBox;
                const bool want = box.Has(x, y) && (clip != masked || mask.Has(x, y));
                VPointF local;
                clip->GetMatrix().InverseTransformPoint(local, VPointF{x, y});
                EXPECT_EQ(clip->PointTest(local, kQvxPointTestShape), want) << Name(clip) << " " << x << "," << y;
            }
        });
    };
    a->SetMask(m);
    EXPECT_EQ(a->GetMask(), m);
    EXPECT_EQ(m->GetMaskOwner(), a);
    EXPECT_TRUE(m->IsUsedAsMask());
    check(a);

    m->SetMatrix([] {
        VMatrix2D moved;
        moved.sy = 8.0f;
        moved.tx = 6000.0f;
        return moved;
    }());
    mask = Box{6000, 0, 7000, 8000};
    b->SetMask(m);
    EXPECT_EQ(a->GetMask(), nullptr) << "the first clip is unmasked";
    EXPECT_EQ(b->GetMask(), m);
    EXPECT_EQ(m->GetMaskOwner(), b);
    EXPECT_TRUE(m->IsUsedAsMask());
    check(b);

    b->SetMask(nullptr);
    EXPECT_FALSE(m->IsUsedAsMask());
    EXPECT_EQ(m->GetMaskOwner(), nullptr);
    check(nullptr);
}

// The tabChildren false that one clip's class supplies stays in the record: the children
// of every clip collected after it are skipped too, while those clips are still listed.
TEST_F(DisplayTest, TabChildrenFromPrototypeStaysForClipsCollectedLater)
{
    SwfTags tags;
    tags.Add(2, RectShape(1, 0, 0, 1000, 1000));
    AddSprite(tags, 10, {Placement{1, 1}});
    AddSprite(tags, 11, {Placement{1, 10, "child"}});
    AddPlace(tags, Placement{1, 11, "first"});
    AddPlace(tags, Placement{2, 11, "second"});
    tags.ShowFrame();
    Start(tags);
    QvxSprite* first = Clip(level0, "first");
    QvxSprite* second = Clip(level0, "second");
    ASSERT_TRUE(first && second);
    QvxSprite* firstChild = Clip(first, "child");
    QvxSprite* secondChild = Clip(second, "child");
    ASSERT_TRUE(firstChild && secondChild);
    for (QvxSprite* clip : {first, second, firstChild, secondChild})
        clip->SetTabEnabledFlag(true);

    auto collect = [&] {
        QvxTabRecord record;
        level0->CollectTabStops(&record);
        std::vector<QvxScriptCharacter*> listed(record.list.begin(), record.list.end());
        return listed;
    };
    EXPECT_EQ(collect(), (std::vector<QvxScriptCharacter*>{first, firstChild, second, secondChild}));

    VASRuntime* runtime = root->GetRuntime();
    const VASLookupContext lookup{runtime, 8};
    VASScriptObject* prototype = VASScriptObject::Create(lookup, runtime->GetPrototype(kVASBuiltinMovieClip));
    ASSERT_NE(prototype, nullptr);
    VASVariant no;
    no.SetBool(false);
    prototype->SetMemberRaw(lookup, lookup.Intern("tabChildren"), no, 0);
    first->SetProtoLink(lookup, prototype);
    EXPECT_EQ(collect(), (std::vector<QvxScriptCharacter*>{first, second}));
    prototype->ReleaseChecked();
}

// Enter or space on the clip that holds the focus presses and releases it (key code 13);
// other keys, and clips without the focus, are left alone.
TEST_F(DisplayTest, EnterOnFocusedButtonClipSendsPressAndRelease)
{
    SwfTags tags;
    tags.Add(2, RectShape(1, 0, 0, 1000, 1000));
    AddSprite(tags, 10, {Placement{1, 1}});
    Placement button{1, 10, "button"};
    button.traces = {{kEventPress, "press"}, {kEventRelease, "release"}};
    AddPlace(tags, button);
    Placement other{2, 10, "other"};
    other.traces = {{kEventPress, "other press"}, {kEventRelease, "other release"}};
    AddPlace(tags, other);
    tags.ShowFrame();
    Start(tags);
    QvxSprite* clip = Clip(level0, "button");
    QvxSprite* otherClip = Clip(level0, "other");
    ASSERT_TRUE(clip && otherClip);
    root->SetFocusedCharacter(0, clip);
    Traces();
    struct Row
    {
        QvxSprite* target;
        int16_t key;
        std::vector<std::string> traces;
    } rows[] = {
        {clip, 13, {"press", "release"}},
        {clip, 32, {"press", "release"}},
        {clip, 65, {}},
        {otherClip, 13, {}},
    };
    for (const Row& row : rows)
    {
        VASEventId down(VASEventId::kKeyDown);
        down.keyCode = row.key;
        down.controllerIndex = 0;
        uint32_t handled = 0;
        row.target->OnKeyEvent(down, &handled);
        Drain();
        EXPECT_EQ(Traces(), row.traces) << "key " << row.key;
    }
}

// Which clips take the tab key, the focus and the hand cursor.
TEST_F(DisplayTest, TabFocusAndHandCursorQueriesFollowButtonHandlersAndSettings)
{
    SwfTags tags;
    tags.Add(2, RectShape(1, 0, 0, 1000, 1000));
    AddSprite(tags, 10, {Placement{1, 1}});
    AddPlace(tags, Placement{1, 10, "button", 1.0f, 1.0f, 0, 0, 0, kEventRelease});
    AddPlace(tags, Placement{2, 10, "plain"});
    tags.ShowFrame();
    Start(tags);
    QvxSprite* button = Clip(level0, "button");
    QvxSprite* plain = Clip(level0, "plain");
    ASSERT_TRUE(button && plain);
    EXPECT_TRUE(button->IsTabEnabled());
    EXPECT_TRUE(button->IsFocusEnabled());
    EXPECT_TRUE(button->UsesHandCursor());
    EXPECT_FALSE(plain->IsTabEnabled());
    EXPECT_FALSE(plain->IsFocusEnabled());
    EXPECT_FALSE(plain->UsesHandCursor());
    EXPECT_FALSE(level0->UsesHandCursor()) << "a level root is no button";

    plain->SetTabEnabledFlag(true);
    EXPECT_TRUE(plain->IsTabEnabled()) << "an explicit setting decides";
    button->SetTabEnabledFlag(false);
    EXPECT_FALSE(button->IsTabEnabled());
    plain->SetVisible(false);
    EXPECT_FALSE(plain->IsTabEnabled()) << "a hidden clip takes no tab";
    button->SetEnabledFlag(false);
    EXPECT_FALSE(button->UsesHandCursor()) << "a disabled clip shows no hand";
    button->SetEnabledFlag(true);
    VASRunContext* ctx = button->GetEnvironment();
    ASSERT_NE(ctx, nullptr);
    VASVariant no;
    no.SetBool(false);
    ASSERT_TRUE(button->GetScriptObject()->SetMember(*ctx, ctx->GetLookup().Intern("useHandCursor"), no, 0));
    EXPECT_FALSE(button->UsesHandCursor());
}

// startDrag keeps the constraint in twips with its corners ordered and the grabbed
// point's offset; stopDrag clears the record.
TEST_F(DisplayTest, StartDragOrdersTheConstraintAndKeepsTheMouseOffset)
{
    SwfTags tags;
    AddSprite(tags, 10, {});
    AddPlace(tags, Placement{1, 10, "a", 1.0f, 1.0f, 1000, 1500});
    tags.ShowFrame();
    Start(tags);
    QvxSprite* a = Clip(level0, "a");
    ASSERT_NE(a, nullptr);
    root->SetMousePosition(0, VPointF{3000.0f, 2000.0f});
    const float constraint[4] = {100.0f, 50.0f, 10.0f, 20.0f};
    a->StartDrag(false, constraint);
    const QvxDragInfo& drag = root->GetDragInfo();
    EXPECT_EQ(drag.character, static_cast<VASScriptTarget*>(a));
    EXPECT_TRUE(drag.constrain);
    EXPECT_EQ(drag.left, 200.0f);
    EXPECT_EQ(drag.right, 2000.0f);
    EXPECT_EQ(drag.top, 400.0f);
    EXPECT_EQ(drag.bottom, 1000.0f);
    EXPECT_EQ(drag.offsetX, -2000.0f);
    EXPECT_EQ(drag.offsetY, -500.0f);
    a->StartDrag(true, nullptr);
    EXPECT_FALSE(root->GetDragInfo().constrain);
    EXPECT_EQ(root->GetDragInfo().offsetX, 0.0f) << "a locked centre has no offset";
    a->StopDrag();
    EXPECT_EQ(root->GetDragInfo().character, nullptr);
}
