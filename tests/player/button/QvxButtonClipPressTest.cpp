// A clip with an onPress handler is pressed wherever its content is drawn: its own
// drawing, a shape child, and the drawings and shapes of child clips that have no button
// handlers of their own. A level root never acts as a button; a loaded clip that locks
// its root is no level root and does. Movies are played in the headless host and pressed
// through the movie root's mouse state.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "player/movieroot/QvxMovieRoot.h"
#include "tests/player/DisplayTestFixture.h"
#include "tests/player/MovieClipScript.h"
#include "tests/support/headless/HeadlessHostFixture.h"

using namespace clipscript;

namespace
{
class ButtonClipPressTest : public HeadlessHostFixture
{
};

// clip.onPress = function () { trace(text); }
void TraceOnPress(ActionAssembler& a, const std::string& clip, const std::string& text)
{
    ActionAssembler body;
    body.Push({Item::String(text)});
    body.Trace();
    PushValue(a, Value::Path(clip));
    a.Push({Item::String("onPress")});
    a.DefineFunction("", {}, body);
    a.SetMember();
}

// A filled 100 x 100 pixel square at the clip's origin, drawn by script.
void DrawSquare(ActionAssembler& a, const std::string& clip)
{
    Do(a, clip, "beginFill", {Item::Int(0xFF)});
    Do(a, clip, "moveTo", {Item::Int(0), Item::Int(0)});
    Do(a, clip, "lineTo", {Item::Int(100), Item::Int(0)});
    Do(a, clip, "lineTo", {Item::Int(100), Item::Int(100)});
    Do(a, clip, "lineTo", {Item::Int(0), Item::Int(100)});
    Do(a, clip, "endFill", {});
}

void Frame(SwfTags& tags, ActionAssembler a)
{
    DoAction(tags, a);
    tags.ShowFrame();
}

// The square as a shape (id 1) in a clip (id 10).
void ShapeClip(SwfTags& tags)
{
    tags.Add(2, displaytest::RectShape(1, 0, 0, 2000, 2000));
    displaytest::AddSprite(tags, 10, {displaytest::Placement{1, 1}});
}
} // namespace

TEST_F(ButtonClipPressTest, PressReachesTheButtonClipWhereverItsContentIsDrawn)
{
    struct Row
    {
        const char* what;
        std::function<void(SwfTags&)> build;
        Lines traces; // of a press inside the square; a press outside it traces nothing
    } rows[] = {
        {"its own drawing",
         [](SwfTags& t) {
             ActionAssembler a;
             Do(a, "this", "createEmptyMovieClip", {Item::String("b"), Item::Int(1)});
             DrawSquare(a, "b");
             TraceOnPress(a, "b", "press");
             Frame(t, a);
         },
         {"press"}},
        {"a shape child",
         [](SwfTags& t) {
             ShapeClip(t);
             Place(t, 1, 10, "b");
             ActionAssembler a;
             TraceOnPress(a, "b", "press");
             Frame(t, a);
         },
         {"press"}},
        {"the drawing of a child clip without handlers",
         [](SwfTags& t) {
             ActionAssembler a;
             Do(a, "this", "createEmptyMovieClip", {Item::String("b"), Item::Int(1)});
             Do(a, "b", "createEmptyMovieClip", {Item::String("c"), Item::Int(1)});
             DrawSquare(a, "b.c");
             TraceOnPress(a, "b", "press");
             Frame(t, a);
         },
         {"press"}},
        {"a shape in a child clip without handlers",
         [](SwfTags& t) {
             ShapeClip(t);
             displaytest::AddSprite(t, 11, {displaytest::Placement{1, 10, "c"}});
             Place(t, 1, 11, "b");
             ActionAssembler a;
             TraceOnPress(a, "b", "press");
             Frame(t, a);
         },
         {"press"}},
        {"a level root",
         [](SwfTags& t) {
             ActionAssembler a;
             DrawSquare(a, "this");
             TraceOnPress(a, "this", "press");
             Frame(t, a);
         },
         {}},
        {"a loaded clip that locks its root",
         [this](SwfTags& t) {
             SwfMovie child;
             ActionAssembler c;
             Assign(c, "this._lockroot", Item::Bool(true));
             DrawSquare(c, "this");
             TraceOnPress(c, "this", "child press");
             Frame(child.tags, c);
             child.tags.End();
             ASSERT_TRUE(child.WriteFile(dir / "child.swf"));
             ActionAssembler a;
             Do(a, "this", "createEmptyMovieClip", {Item::String("holder"), Item::Int(1)});
             Do(a, "holder", "loadMovie", {Item::String("child.swf")});
             Frame(t, a);
         },
         {"child press"}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        SwfMovie movie;
        row.build(movie.tags);
        movie.tags.End();
        ASSERT_TRUE(movie.WriteFile(dir / "main.swf"));
        ASSERT_TRUE(host.Open(dir.Path(), "main.swf")) << host.Error();
        for (int i = 0; i < 3; ++i) // a loaded movie arrives within a few frames
            host.Step();
        QvxMovieRoot* root = host.Root();
        struct Press
        {
            float x, y;
            Lines traces;
        } presses[] = {{300, 300, {}}, {50, 50, row.traces}};
        for (const Press& press : presses)
        {
            root->NotifyMouseState(press.x, press.y, 0, 0);
            host.Step();
            root->NotifyMouseState(press.x, press.y, 1, 0);
            EXPECT_EQ(host.Step().traces, press.traces) << press.x << "," << press.y;
            root->NotifyMouseState(press.x, press.y, 0, 0);
            host.Step();
        }
        EXPECT_EQ(host.Close(), "");
    }
}
