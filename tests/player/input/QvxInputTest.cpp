#include <gtest/gtest.h>

#include <cfloat>
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "kernel/VCallTimer.h"
#include "player/button/QvxButtonTracking.h"
#include "player/input/QvxInputEvent.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"
#include "tests/player/DisplayTestFixture.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/fakes/InputDoubles.h"
#include "tests/support/recording/RecordingCallStats.h"

using namespace displaytest;

namespace
{
constexpr uint32_t kEventPress = 0x400;
constexpr uint32_t kEventRelease = 0x800;
constexpr uint32_t kClipMouseDown = 0x10;

class RecordingKeys : public QvxKeyTracker::Listener
{
public:
    void OnKeyDown(VASRunContext*, uint16_t keyCode, uint8_t, uint32_t, uint8_t controller) override
    {
        downs.push_back(keyCode);
        controllers.push_back(controller);
    }
    void OnKeyUp(VASRunContext*, uint16_t keyCode, uint8_t, uint32_t, uint8_t) override { ups.push_back(keyCode); }
    void OnKeyEventHandled(uint16_t, uint8_t, uint32_t, uint8_t) override {}
    std::vector<uint16_t> downs;
    std::vector<uint16_t> ups;
    std::vector<uint8_t> controllers;
};

// Records the timed calls: (id, true) when one starts, (id, false) when it ends.
// Every entry the queue holds now, oldest first (the queue is emptied).
std::vector<QvxInputEntry> DrainQueue(QvxMovieRoot* root)
{
    std::vector<QvxInputEntry> entries;
    QvxInputEntry entry;
    while (root->GetInputQueue().Pop(&entry))
        entries.push_back(entry);
    return entries;
}

// A movie with one button clip (press and release trace) at (1000, 1000)-(3000, 2000)
// and a plain clip beside it.
SwfTags ButtonMovie()
{
    SwfTags tags;
    tags.Add(2, RectShape(1, 0, 0, 2000, 1000));
    AddSprite(tags, 10, {Placement{1, 1}});
    Placement button{1, 10, "button", 1.0f, 1.0f, 1000, 1000};
    button.traces = {{kEventPress, "press"}, {kEventRelease, "release"}, {kClipMouseDown, "button mouseDown"}};
    AddPlace(tags, button);
    Placement plain{2, 10, "plain", 1.0f, 1.0f, 5000, 1000};
    plain.traces = {{kClipMouseDown, "plain mouseDown"}};
    AddPlace(tags, plain);
    tags.ShowFrame();
    return tags;
}
} // namespace

// The ring keeps the newest 100 entries of a flood, in the order they came.
TEST_F(DisplayTest, InputFloodKeepsTheLastHundredKeysInOrder)
{
    SwfTags tags;
    tags.ShowFrame();
    Start(tags);
    RecordingKeys keys;
    root->SetKeyListener(&keys);
    for (uint16_t i = 0; i < 150; ++i)
        ASSERT_EQ(root->HandleEvent(QvxInputEvent::MakeKey(QvxInputEvent::kKeyDown, 1000 + i, 0, 0)),
                  QvxMovieRoot::kInputQueued);
    EXPECT_EQ(root->GetInputQueue().GetCount(), 100u);
    root->ProcessInput();
    ASSERT_EQ(keys.downs.size(), 100u);
    for (uint16_t i = 0; i < 100; ++i)
        EXPECT_EQ(keys.downs[i], 1050 + i) << "position " << i;
    root->SetKeyListener(nullptr);
}

// Moves fold into one pending position that a button entry takes over: the pass makes
// one hit test, for the button entry, and no move entry is left.
TEST_F(DisplayTest, MovesBeforeAButtonMakeOneHitTestAndNoMoveEntry)
{
    Start(ButtonMovie());
    root->HandleEvent(QvxInputEvent::MakeMouse(QvxInputEvent::kMouseMove, 10, 10));
    root->HandleEvent(QvxInputEvent::MakeMouse(QvxInputEvent::kMouseMove, 20, 20));
    root->HandleEvent(QvxInputEvent::MakeMouse(QvxInputEvent::kMouseMove, 30, 30));
    EXPECT_EQ(root->GetInputQueue().GetCount(), 0u) << "moves are not queued one by one";
    EXPECT_TRUE(root->GetInputQueue().HasPendingMove(0));
    root->HandleEvent(QvxInputEvent::MakeMouse(QvxInputEvent::kMouseDown, 100, 75));
    EXPECT_FALSE(root->GetInputQueue().HasPendingMove(0)) << "the button entry carries the position";
    const uint32_t before = root->GetHitTestCount();
    root->ProcessInput();
    EXPECT_EQ(root->GetHitTestCount() - before, 1u);
    EXPECT_TRUE(root->GetInputQueue().IsEmpty());
    const QvxMouseRecord& record = root->GetMouseRecord(0);
    EXPECT_EQ(record.x, 2000.0f);
    EXPECT_EQ(record.y, 1500.0f);
    EXPECT_EQ(record.buttons, 1u);
}

// Host positions far outside the stage or not numbers at all are processed without an
// undefined conversion (the sanitizer build checks) and a real move after them counts.
TEST_F(DisplayTest, HugeAndNaNMousePositionsAreProcessedSafely)
{
    Start(ButtonMovie());
    const float positions[][2] = {{1e30f, -1e30f}, {NAN, NAN}, {3e9f, 0}, {100, 75}};
    for (const auto& p : positions)
    {
        root->HandleEvent(QvxInputEvent::MakeMouse(QvxInputEvent::kMouseMove, p[0], p[1]));
        root->ProcessInput();
    }
    const QvxMouseRecord& record = root->GetMouseRecord(0);
    EXPECT_EQ(record.x, 2000.0f);
    EXPECT_EQ(record.y, 1500.0f);
    EXPECT_TRUE(record.flags & QvxMouseRecord::kMoved);
}

// A key down queues a character entry for a printable character only.
TEST_F(DisplayTest, KeyDownQueuesACharacterEntryOnlyForPrintableCharacters)
{
    SwfTags tags;
    tags.ShowFrame();
    Start(tags);
    struct Row
    {
        uint32_t charCode;
        size_t entries;
    } rows[] = {{65, 2}, {127, 1}, {31, 1}, {32, 2}, {0, 1}, {0x3042, 2}};
    for (const Row& row : rows)
    {
        root->HandleEvent(QvxInputEvent::MakeKey(QvxInputEvent::kKeyDown, 70, 0, row.charCode));
        const std::vector<QvxInputEntry> entries = DrainQueue(root);
        ASSERT_EQ(entries.size(), row.entries) << "character " << row.charCode;
        EXPECT_EQ(entries[0].keyCode, 70);
        EXPECT_TRUE(entries[0].down);
        if (row.entries == 2)
        {
            EXPECT_EQ(entries[1].keyCode, 0) << "a character-only entry";
            EXPECT_EQ(entries[1].charCode, row.charCode);
            EXPECT_EQ(entries[1].modifiers, QvxInputEntry::kCharOnly);
        }
    }
}

// Indexes out of range are refused: mice at or above the mouse count, keyboards above
// 15 (there are only 16 controller groups); keyboards 4 to 15 still queue.
TEST_F(DisplayTest, OutOfRangeMouseAndKeyboardIndexesAreRefused)
{
    SwfTags tags;
    tags.ShowFrame();
    Start(tags);
    struct Row
    {
        const char* what;
        QvxInputEvent event;
        uint32_t expected;
    } rows[] = {
        {"mouse 2 of 1", QvxInputEvent::MakeMouse(QvxInputEvent::kMouseDown, 1, 1, 0, 2), 0},
        {"move of mouse 1 of 1", QvxInputEvent::MakeMouse(QvxInputEvent::kMouseMove, 1, 1, 0, 1), 0},
        {"mouse 0", QvxInputEvent::MakeMouse(QvxInputEvent::kMouseDown, 1, 1, 0, 0), 3},
        {"button 16", QvxInputEvent::MakeMouse(QvxInputEvent::kMouseDown, 1, 1, 16, 0), 0},
        {"key of keyboard 16", QvxInputEvent::MakeKey(QvxInputEvent::kKeyDown, 65, 65, 65, 0, 16), 0},
        {"key up of keyboard 200", QvxInputEvent::MakeKey(QvxInputEvent::kKeyUp, 65, 65, 0, 0, 200), 0},
        {"key of keyboard 15", QvxInputEvent::MakeKey(QvxInputEvent::kKeyDown, 65, 65, 0, 0, 15), 3},
        {"key of keyboard 4", QvxInputEvent::MakeKey(QvxInputEvent::kKeyDown, 65, 65, 0, 0, 4), 3},
        {"character of keyboard 16", QvxInputEvent::MakeChar(65, 16), 0},
        {"character of keyboard 3", QvxInputEvent::MakeChar(65, 3), 3},
    };
    for (const Row& row : rows)
    {
        const uint32_t before = root->GetInputQueue().GetCount();
        EXPECT_EQ(root->HandleEvent(row.event), row.expected) << row.what;
        if (row.expected == 0)
            EXPECT_EQ(root->GetInputQueue().GetCount(), before) << row.what << " queued nothing";
    }
    root->SetMouseCount(2);
    EXPECT_EQ(root->HandleEvent(QvxInputEvent::MakeMouse(QvxInputEvent::kMouseDown, 1, 1, 0, 1)), 3u);
}

// A movie without the input focus ignores keys; set-focus answers 1 and restores it.
// Losing the focus drops the key and button states.
TEST_F(DisplayTest, WithoutInputFocusKeysAreIgnoredUntilSetFocus)
{
    Start(ButtonMovie());
    root->HandleEvent(QvxInputEvent::MakeKey(QvxInputEvent::kKeyDown, 65, 65, 0));
    root->HandleEvent(QvxInputEvent::MakeMouse(QvxInputEvent::kMouseDown, 100, 75));
    root->ProcessInput();
    ASSERT_TRUE(root->GetKeyTrackers().Get(0)->IsKeyDown(65));
    ASSERT_EQ(root->GetMouseRecord(0).buttons, 1u);

    QvxInputEvent kill;
    kill.type = QvxInputEvent::kKillFocus;
    EXPECT_EQ(root->HandleEvent(kill), 0u);
    EXPECT_FALSE(root->IsMovieFocused());
    EXPECT_FALSE(root->GetKeyTrackers().Get(0)->IsKeyDown(65));
    EXPECT_EQ(root->GetMouseRecord(0).buttons, 0u);
    EXPECT_EQ(root->HandleEvent(QvxInputEvent::MakeKey(QvxInputEvent::kKeyDown, 66, 66, 0)), 0u);
    EXPECT_EQ(root->HandleEvent(QvxInputEvent::MakeMouse(QvxInputEvent::kMouseMove, 1, 1)), 0u);

    QvxInputEvent focus;
    focus.type = QvxInputEvent::kSetFocus;
    focus.focus.modifiers[0] = QvxInputEvent::kModCapsLock;
    EXPECT_EQ(root->HandleEvent(focus), 1u);
    EXPECT_TRUE(root->IsMovieFocused());
    EXPECT_TRUE(root->GetKeyTrackers().Get(0)->IsToggled(20)) << "Caps Lock from the focus event";
    EXPECT_EQ(root->HandleEvent(QvxInputEvent::MakeKey(QvxInputEvent::kKeyDown, 66, 66, 0)), 3u);
}

// The wheel delta is limited to a signed byte instead of wrapping (+200 must not turn
// into a scroll the other way).
TEST_F(DisplayTest, WheelDeltaIsClampedNotWrapped)
{
    SwfTags tags;
    tags.ShowFrame();
    Start(tags);
    struct Row
    {
        float delta;
        int expected;
    } rows[] = {{3.9f, 3}, {-3.9f, -3}, {127.0f, 127}, {200.0f, 127}, {-128.0f, -128}, {-1000.0f, -128},
                {NAN, 0}, {INFINITY, 127}};
    for (const Row& row : rows)
    {
        root->HandleEvent(QvxInputEvent::MakeMouse(QvxInputEvent::kMouseWheel, 5, 5, 0, 0, row.delta));
        const std::vector<QvxInputEntry> entries = DrainQueue(root);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].mouseFlags, QvxInputEntry::kWheel);
        EXPECT_EQ(int(entries[0].wheelDelta), row.expected) << "delta " << row.delta;
    }
}

// Lock keys follow the modifier byte of a key event.
TEST_F(DisplayTest, KeyModifiersSetTheLockToggles)
{
    SwfTags tags;
    tags.ShowFrame();
    Start(tags);
    QvxKeyTracker* tracker = root->GetKeyTrackers().Get(1);
    root->HandleEvent(QvxInputEvent::MakeKey(QvxInputEvent::kKeyDown, 65, 65, 0,
                                             QvxInputEvent::kModNumLock | QvxInputEvent::kModScrollLock, 1));
    EXPECT_TRUE(tracker->IsToggled(144));
    EXPECT_FALSE(tracker->IsToggled(20));
    EXPECT_TRUE(tracker->IsToggled(145));
    EXPECT_FALSE(root->GetKeyTrackers().Get(0)->IsToggled(144)) << "only keyboard 1";
}

// Press and release over a button clip reach it through the tracking; the primary
// button's mouseDown reaches every clip; the pixel position maps to twips and back.
TEST_F(DisplayTest, MouseClickOnAButtonClipRunsItsPressAndRelease)
{
    Start(ButtonMovie());
    Traces();
    root->HandleEvent(QvxInputEvent::MakeMouse(QvxInputEvent::kMouseMove, 100, 75));
    root->HandleEvent(QvxInputEvent::MakeMouse(QvxInputEvent::kMouseDown, 100, 75));
    root->HandleEvent(QvxInputEvent::MakeMouse(QvxInputEvent::kMouseUp, 100, 75));
    root->ProcessInput();
    Drain();
    const std::vector<std::string> traces = Traces();
    auto has = [&](const char* line) { return std::find(traces.begin(), traces.end(), line) != traces.end(); };
    EXPECT_TRUE(has("press"));
    EXPECT_TRUE(has("release"));
    EXPECT_TRUE(has("button mouseDown"));
    EXPECT_TRUE(has("plain mouseDown")) << "clip mouse events go to every clip";
    float x = 0.0f;
    float y = 0.0f;
    uint32_t buttons = 9;
    root->GetMouseState(0, &x, &y, &buttons);
    EXPECT_EQ(x, 100.0f);
    EXPECT_EQ(y, 75.0f);
    EXPECT_EQ(buttons, 0u);
    float untouched = -1.0f;
    root->GetMouseState(1, &untouched, nullptr, nullptr);
    EXPECT_EQ(untouched, -1.0f) << "a mouse beyond the count is not reported";
}

// The Mouse class hears moves, buttons (1-based, only the primary without extensions)
// and the wheel, with the deepest character under the mouse.
TEST_F(DisplayTest, MouseListenerHearsMovesButtonsAndWheel)
{
    Start(ButtonMovie());
    RecordingMouseListener listener;
    root->SetMouseListener(&listener);
    root->HandleEvent(QvxInputEvent::MakeMouse(QvxInputEvent::kMouseMove, 100, 75));
    root->HandleEvent(QvxInputEvent::MakeMouse(QvxInputEvent::kMouseDown, 100, 75, 0));
    root->HandleEvent(QvxInputEvent::MakeMouse(QvxInputEvent::kMouseDown, 100, 75, 2));
    root->HandleEvent(QvxInputEvent::MakeMouse(QvxInputEvent::kMouseUp, 100, 75, 0));
    root->HandleEvent(QvxInputEvent::MakeMouse(QvxInputEvent::kMouseWheel, 100, 75, 0, 0, -3.0f));
    root->ProcessInput();
    QvxCharacter* deepest = root->FindMouseTarget(VPointF{2000.0f, 1500.0f}, 0, true);
    ASSERT_NE(deepest, nullptr);
    const char* name = deepest->GetInstanceName();
    const std::string target = name && *name ? name : "?";
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"move 0", "down 0 1 " + target, "up 0 1 " + target,
                                                        "wheel 0 -3 " + target}));
    listener.calls.clear();
    listener.empty = true;
    root->HandleEvent(QvxInputEvent::MakeMouse(QvxInputEvent::kMouseDown, 10, 10, 0));
    root->ProcessInput();
    EXPECT_TRUE(listener.calls.empty()) << "an empty dispatcher is not called";
    root->SetMouseListener(nullptr);
}

// The host's whole-state report queues one entry per changed button.
TEST_F(DisplayTest, NotifyMouseStateQueuesEachChangedButton)
{
    SwfTags tags;
    tags.ShowFrame();
    Start(tags);
    root->NotifyMouseState(10, 20, 0x5, 0);
    std::vector<QvxInputEntry> entries = DrainQueue(root);
    ASSERT_EQ(entries.size(), 3u) << "two buttons and the move";
    EXPECT_EQ(entries[0].buttons, 1u);
    EXPECT_EQ(entries[0].mouseFlags, QvxInputEntry::kButtonDown);
    EXPECT_EQ(entries[1].buttons, 4u);
    EXPECT_EQ(entries[2].mouseFlags, QvxInputEntry::kMove);
    EXPECT_EQ(entries[2].x, 200.0f);
    root->NotifyMouseState(10, 20, 0x5, 3);
    EXPECT_TRUE(DrainQueue(root).empty()) << "mouse 3 of 1";
}

// --- Button tracking --------------------------------------------------------------------------

namespace
{
using Fired = TrackedCharacter::Fired;

class ButtonTrackingTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        a = TrackedCharacter::Create(nullptr, nullptr, VRectF{0, 0, 100, 100});
        b = TrackedCharacter::Create(nullptr, nullptr, VRectF{0, 0, 100, 100});
    }
    void TearDown() override
    {
        for (QvxMouseRecord& r : records)
        {
            r.topMost.Clear();
            r.active.Clear();
            r.previous.Clear();
        }
        a->Release();
        b->Release();
        KernelTest::TearDown();
    }
    // One event of mouse `mouse`: the pointer over `under` with `buttons` down.
    void Step(QvxCharacter* under, uint32_t buttons, uint32_t mouse = 0, uint32_t count = 1)
    {
        QvxMouseRecord& r = records[mouse];
        r.previousButtons = r.buttons;
        r.buttons = buttons;
        r.topMost.Set(under);
        QvxButtonTracking::Update(nullptr, mouse, &r, count);
    }
    static Fired F(uint32_t code, uint8_t over = 0, uint8_t controller = 0, uint8_t button = 0)
    {
        return Fired{code, over, controller, button};
    }
    TrackedCharacter* a = nullptr;
    TrackedCharacter* b = nullptr;
    QvxMouseRecord records[4];
};

std::string Describe(const std::vector<Fired>& list)
{
    std::string out;
    for (const Fired& f : list)
        out += std::to_string(f.code) + "/" + std::to_string(f.mouseOver) + "/" + std::to_string(f.controller) +
               "/" + std::to_string(f.button) + " ";
    return out;
}
} // namespace

// Roll over, press, release inside, roll out: the counts go 0 -> 1 -> 0.
TEST_F(ButtonTrackingTest, ClickInsideGivesRollOverPressReleaseRollOut)
{
    Step(a, 0);
    Step(a, 1);
    Step(a, 0);
    Step(nullptr, 0);
    const std::vector<Fired> expected = {F(VASEventId::kRollOver, 0), F(VASEventId::kPress), F(VASEventId::kRelease),
                                         F(VASEventId::kRollOut, 0)};
    EXPECT_EQ(a->fired, expected) << Describe(a->fired);
    EXPECT_EQ(a->GetMouseOverCount(), 0u);
}

// Dragging out and back in, then releasing outside; the counts follow.
TEST_F(ButtonTrackingTest, DragOutDragOverAndReleaseOutside)
{
    Step(a, 0);
    Step(a, 1);
    Step(b, 1);
    Step(a, 1);
    Step(b, 1);
    Step(b, 0);
    const std::vector<Fired> expected = {F(VASEventId::kRollOver, 0), F(VASEventId::kPress),
                                         F(VASEventId::kDragOut, 0),  F(VASEventId::kDragOver, 0),
                                         F(VASEventId::kDragOut, 0),  F(VASEventId::kReleaseOutside)};
    EXPECT_EQ(a->fired, expected) << Describe(a->fired);
    EXPECT_EQ(b->fired, (std::vector<Fired>{F(VASEventId::kRollOver, 0)}))
        << "after the release the mouse works on what it is over; " << Describe(b->fired);
}

// A press on a trackAsMenu button and a drag onto another one moves the press there;
// releasing outside a menu button sends nothing.
TEST_F(ButtonTrackingTest, TrackAsMenuHandsThePressToTheNextMenuButton)
{
    a->SetTrackAsMenuFlag(true);
    b->SetTrackAsMenuFlag(true);
    Step(a, 0);
    Step(a, 1);
    Step(b, 1);
    Step(b, 0);
    EXPECT_EQ(a->fired, (std::vector<Fired>{F(VASEventId::kRollOver, 0), F(VASEventId::kPress),
                                            F(VASEventId::kDragOut, 0)}))
        << Describe(a->fired);
    EXPECT_EQ(b->fired, (std::vector<Fired>{F(VASEventId::kDragOver, 0), F(VASEventId::kRelease)})) << Describe(b->fired);

    a->fired.clear();
    Step(a, 0);
    Step(a, 1);
    Step(nullptr, 1);
    Step(nullptr, 0);
    for (const Fired& f : a->fired)
        EXPECT_NE(f.code, VASEventId::kReleaseOutside) << "a menu button gets no release outside";
}

// A second mouse rolling over a button that another mouse is over gets the count 1; the
// first to leave carries 1, the last 0.
TEST_F(ButtonTrackingTest, SecondMouseRollingOverGetsCountOne)
{
    Step(a, 0, 0);
    Step(a, 0, 1);
    Step(nullptr, 0, 0);
    Step(nullptr, 0, 1);
    const std::vector<Fired> expected = {F(VASEventId::kRollOver, 0, 0), F(VASEventId::kRollOver, 1, 1),
                                         F(VASEventId::kRollOut, 1, 0), F(VASEventId::kRollOut, 0, 1)};
    EXPECT_EQ(a->fired, expected) << Describe(a->fired);
}

// Buttons above the primary one use the auxiliary codes and name themselves in the
// event; with a count of 1 they are not tracked at all.
TEST_F(ButtonTrackingTest, OtherButtonsUseAuxiliaryCodes)
{
    Step(a, 0, 0, 16);
    Step(a, 4, 0, 16);
    Step(a, 0, 0, 16);
    EXPECT_EQ(a->fired, (std::vector<Fired>{F(VASEventId::kRollOver, 0), F(VASEventId::kPressAux, 0, 0, 2),
                                            F(VASEventId::kReleaseAux, 0, 0, 2)}))
        << Describe(a->fired);
    a->fired.clear();
    Step(a, 4, 0, 1);
    Step(a, 0, 0, 1);
    EXPECT_TRUE(a->fired.empty()) << Describe(a->fired);
}

// A removed character is no longer talked to: the next event starts over.
TEST_F(ButtonTrackingTest, RemovedActiveCharacterGetsNoMoreEvents)
{
    Step(a, 0);
    Step(a, 1);
    a->SetFlags(a->GetFlags() | kQvxCharacterUnloading);
    a->fired.clear();
    Step(nullptr, 1);
    Step(nullptr, 0);
    EXPECT_TRUE(a->fired.empty()) << Describe(a->fired);
}

// The input pass times itself for the profiler: the pass, each mouse and keyboard entry
// inside it, and each hit test inside a mouse entry, properly nested.
TEST_F(DisplayTest, InputPassTimesItsMouseKeyboardAndHitTestCallsNested)
{
    Start(ButtonMovie());
    RecordingCallStats stats;
    root->SetCallStats(&stats, nullptr);
    root->HandleEvent(QvxInputEvent::MakeMouse(QvxInputEvent::kMouseDown, 100, 75));
    root->HandleEvent(QvxInputEvent::MakeKey(QvxInputEvent::kKeyDown, 65, 65, 0));
    root->ProcessInput();
    root->SetCallStats(nullptr, nullptr);

    // The parent each timed call of the input pass must run inside.
    const std::map<uint32_t, uint32_t> parentOf = {{kCallProcessMouse, kCallProcessInput},
                                                   {kCallProcessKeyboard, kCallProcessInput},
                                                   {kCallGetTopMostEntity, kCallProcessMouse}};
    std::vector<uint32_t> stack;
    std::map<uint32_t, int> started;
    for (const auto& [id, start] : stats.calls)
    {
        if (id < kCallProcessInput || id > kCallGetTopMostEntity)
            continue;
        if (!start)
        {
            ASSERT_FALSE(stack.empty()) << "call " << id << " ended without starting";
            EXPECT_EQ(stack.back(), id) << "calls end in the order they started";
            stack.pop_back();
            continue;
        }
        ++started[id];
        const auto parent = parentOf.find(id);
        if (parent == parentOf.end())
            EXPECT_TRUE(stack.empty()) << "the pass runs at the top";
        else
            EXPECT_TRUE(!stack.empty() && stack.back() == parent->second) << "call " << id << " outside its parent";
        stack.push_back(id);
    }
    EXPECT_TRUE(stack.empty()) << "calls left open";
    EXPECT_EQ(started[kCallProcessInput], 1);
    EXPECT_EQ(started[kCallProcessMouse], 1);
    EXPECT_GE(started[kCallProcessKeyboard], 1);
    EXPECT_GE(started[kCallGetTopMostEntity], 1);
}
