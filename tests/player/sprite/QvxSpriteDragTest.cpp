// Dragging a clip with the mouse: the pressed clip starts the drag, follows the mouse,
// still hears its own release after moves and stops; its _droptarget is the slash path of
// the deepest clip under the mouse, never the dragged clip itself. Movies play in the
// headless host and are moved through the movie root's mouse state (pixels).

#include <gtest/gtest.h>

#include <string>

#include "player/movieroot/QvxMovieRoot.h"
#include "tests/player/DisplayTestFixture.h"
#include "tests/player/MovieClipScript.h"

using namespace clipscript;

namespace
{
class SpriteDragTest : public MovieClipFixture
{
protected:
    // The mouse at (x, y) pixels with the primary button down or up, played for a frame.
    Lines Mouse(float x, float y, bool down)
    {
        host.Root()->NotifyMouseState(x, y, down ? 1 : 0, 0);
        return host.Step().traces;
    }
};

// clip.name = function () { body };
void Handler(ActionAssembler& a, const std::string& clip, const std::string& name, const ActionAssembler& body)
{
    PushValue(a, Value::Path(clip));
    a.Push({Item::String(name)});
    a.DefineFunction("", {}, body);
    a.SetMember();
}

// A 40 x 40 pixel square clip (id 10, the shape inside it id 1), a clip holding one as
// "inner" (id 11), and above them a dragger (a square clip) that starts its drag when
// pressed and stops it on release, tracing its drop target:
//   target at (200, 0), outer (its inner square) at (300, 0), dragger at (0, 0).
// The release also traces target's drop target.
SwfMovie DragMovie()
{
    SwfMovie movie;
    movie.tags.Add(2, displaytest::RectShape(1, 0, 0, 800, 800));
    displaytest::AddSprite(movie.tags, 10, {displaytest::Placement{1, 1}});
    displaytest::AddSprite(movie.tags, 11, {displaytest::Placement{1, 10, "inner"}});
    displaytest::AddPlace(movie.tags, displaytest::Placement{1, 10, "target", 1.0f, 1.0f, 4000, 0});
    displaytest::AddPlace(movie.tags, displaytest::Placement{2, 11, "outer", 1.0f, 1.0f, 6000, 0});
    displaytest::AddPlace(movie.tags, displaytest::Placement{3, 10, "dragger"});
    ActionAssembler press;
    Do(press, "this", "startDrag", {});
    TraceText(press, "press");
    ActionAssembler release;
    Do(release, "this", "stopDrag", {});
    TraceText(release, "release");
    TracePath(release, "this._droptarget");
    // Any other clip finds the dragger under the mouse.
    TracePath(release, "_root.target._droptarget");
    ActionAssembler outside;
    TraceText(outside, "release outside");
    ActionAssembler a;
    Handler(a, "dragger", "onPress", press);
    Handler(a, "dragger", "onRelease", release);
    Handler(a, "dragger", "onReleaseOutside", outside);
    DoAction(movie.tags, a);
    movie.tags.ShowFrame();
    return movie;
}
} // namespace

// Each drag presses the dragger where it stands, moves it in two steps and releases it:
// the release reaches the dragger wherever it went, and its drop target is the deepest
// clip under the mouse, or nothing; only the clip that reads it is left out.
TEST_F(SpriteDragTest, ADraggedClipHearsItsReleaseAndNamesWhatItIsDroppedOn)
{
    SwfMovie movie = DragMovie();
    ASSERT_TRUE(Open(movie));
    struct Drag
    {
        const char* over;
        float fromX, fromY; // where the dragger is pressed
        float toX, toY;     // where it is released
        const char* dropTarget;
    } drags[] = {
        {"a clip with a shape inside", 10, 10, 210, 10, "/target"},
        {"a nested clip: the deepest one", 210, 10, 310, 10, "/outer/inner"},
        {"nothing", 310, 10, 110, 210, ""},
        {"nothing but itself", 110, 210, 110, 210, ""},
    };
    for (const Drag& drag : drags)
    {
        SCOPED_TRACE(drag.over);
        Mouse(drag.fromX, drag.fromY, false);
        EXPECT_EQ(Mouse(drag.fromX, drag.fromY, true), Lines{"press"});
        Mouse((drag.fromX + drag.toX) / 2, (drag.fromY + drag.toY) / 2, true);
        Mouse(drag.toX, drag.toY, true);
        EXPECT_EQ(Mouse(drag.toX, drag.toY, false), (Lines{"release", drag.dropTarget, "/dragger"}));
        // The grabbed point stays under the mouse: the square went where the mouse went.
        QvxSprite* dragger = Clip("dragger");
        ASSERT_NE(dragger, nullptr);
        EXPECT_EQ(dragger->GetMatrix().tx, (drag.toX - 10) * 20);
        EXPECT_EQ(dragger->GetMatrix().ty, (drag.toY - 10) * 20);
    }
    // The drag ended with the release: the dragger no longer follows the mouse.
    Mouse(500, 300, false);
    EXPECT_EQ(host.Root()->GetDragInfo().character, nullptr);
    EXPECT_EQ(Clip("dragger")->GetMatrix().tx, 100 * 20);
}
