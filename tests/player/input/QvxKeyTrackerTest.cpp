/*
 * Exercises the key state kept for each controller: which keys are down, the toggles of three lock
 * keys, and a queue of at most 100 transitions. Most tests drive one tracker with KeyDown, KeyUp
 * and SetToggled, then read the key bits and the queue back. The last two go through the set,
 * which hands one listener to its trackers and resets them together. The listener turns each call
 * into a string, so the order, the arguments and the number of calls are compared in a single
 * check.
 */
#include "player/input/QvxKeyTracker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Records every listener call as "op ctx key ascii char controller".
class RecordingListener : public QvxKeyTracker::Listener
{
public:
    void OnKeyDown(VASRunContext* ctx, uint16_t keyCode, uint8_t asciiCode, uint32_t charCode,
                   uint8_t controller) override
    {
        Record("down", ctx, keyCode, asciiCode, charCode, controller);
    }
    void OnKeyUp(VASRunContext* ctx, uint16_t keyCode, uint8_t asciiCode, uint32_t charCode,
                 uint8_t controller) override
    {
        Record("up", ctx, keyCode, asciiCode, charCode, controller);
    }
    void OnKeyEventHandled(uint16_t keyCode, uint8_t asciiCode, uint32_t charCode, uint8_t controller) override
    {
        // This callback has no run context, so null is passed and the line shows "-" where the
        // others show "ctx".
        Record("handled", nullptr, keyCode, asciiCode, charCode, controller);
    }
    void Record(const char* op, VASRunContext* ctx, uint16_t key, uint8_t ascii, uint32_t ch, uint8_t controller)
    {
        // The context is tested only for null and never dereferenced, which lets a test pass an
        // unrelated pointer. The 8-bit values are printed as numbers: 'a' appears as 97, as in
        // "down ctx 300 97 9786 0".
        calls.push_back(std::string(op) + (ctx ? " ctx " : " - ") + std::to_string(key) + " " +
                        std::to_string(ascii) + " " + std::to_string(ch) + " " + std::to_string(controller));
    }
    std::vector<std::string> calls;
};

TEST(QvxKeyTrackerTest, CodesPast228AreIgnoredByDownUpAndQuery)
{
    struct Row
    {
        uint32_t code;
        bool tracked;
    };
    // 228 is the last tracked code. Packed eight to a byte, 229 codes need 29 bytes, which have
    // room for bits up to 231; 229 and 231 thus show that the code is the limit rather than the
    // storage, and 232 is the first bit past it.
    const Row rows[] = {{0, true}, {7, true}, {8, true}, {65, true}, {227, true}, {228, true},
                        {229, false}, {231, false}, {232, false}, {0xFFFF, false}, {0xFFFFFFFF, false}};
    for (const Row& row : rows)
    {
        // A new tracker for each row makes the counts absolute: 1 after the press and 2 after the
        // release, or 0 throughout for an ignored code.
        QvxKeyTracker tracker;
        tracker.KeyDown(row.code, 'a', 0);
        EXPECT_EQ(tracker.IsKeyDown(row.code), row.tracked) << row.code;
        EXPECT_EQ(tracker.GetQueueCount(), row.tracked ? 1u : 0u) << row.code;
        tracker.KeyUp(row.code, 'a', 0);
        EXPECT_FALSE(tracker.IsKeyDown(row.code)) << row.code;
        EXPECT_EQ(tracker.GetQueueCount(), row.tracked ? 2u : 0u) << row.code;
    }
}

TEST(QvxKeyTrackerTest, KeysAreIndependentBitsAndTransitionsQueueInOrder)
{
    QvxKeyTracker tracker;
    // The third argument differs in each call (1, 2, 3), so entry i must hold i + 1 and a swapped
    // or merged entry shows.
    tracker.KeyDown(64, '@', 1);
    tracker.KeyDown(65, 'A', 2);
    tracker.KeyUp(64, '@', 3);
    EXPECT_FALSE(tracker.IsKeyDown(64));
    EXPECT_TRUE(tracker.IsKeyDown(65));
    EXPECT_FALSE(tracker.IsKeyDown(66));
    ASSERT_EQ(tracker.GetQueueCount(), 3u);
    const uint32_t codes[] = {64, 65, 64};
    const uint32_t types[] = {QvxKeyTracker::kKeyDownEvent, QvxKeyTracker::kKeyDownEvent, QvxKeyTracker::kKeyUpEvent};
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(tracker.GetQueueEntry(i).keyCode, codes[i]);
        EXPECT_EQ(tracker.GetQueueEntry(i).eventType, types[i]);
        EXPECT_EQ(tracker.GetQueueEntry(i).modifiers, i + 1);
    }
}

TEST(QvxKeyTrackerTest, OnlyTheThreeLockKeysKeepAToggle)
{
    QvxKeyTracker tracker;
    // Running to 299 also sends codes past the last tracked key, which must be ignored here too.
    for (uint32_t code = 0; code < 300; ++code)
        tracker.SetToggled(code, true);
    for (uint32_t code = 0; code < 300; ++code)
    {
        bool lock = code == 20 || code == 144 || code == 145;
        EXPECT_EQ(tracker.IsToggled(code), lock) << code;
    }
    tracker.SetToggled(144, false);
    EXPECT_FALSE(tracker.IsToggled(144));
    EXPECT_TRUE(tracker.IsToggled(20));
    EXPECT_TRUE(tracker.IsToggled(145));
}

TEST(QvxKeyTrackerTest, TheHundredAndFirstTransitionIsDroppedKeepingTheOldest)
{
    QvxKeyTracker tracker;
    // Codes 0 to 100 are pressed once each, so a code equals its place in the queue. Entry 0
    // holding 0 and entry 99 holding 99 prove that the newest transition was dropped, not the
    // oldest.
    for (uint32_t i = 0; i < 101; ++i)
        tracker.KeyDown(i, uint8_t(i), 0);
    EXPECT_EQ(tracker.GetQueueCount(), 100u);
    EXPECT_EQ(tracker.GetQueueEntry(0).keyCode, 0u);
    EXPECT_EQ(tracker.GetQueueEntry(99).keyCode, 99u);
    // The key state itself still follows the dropped transition.
    EXPECT_TRUE(tracker.IsKeyDown(100));
    tracker.KeyUp(5, 5, 0);
    EXPECT_EQ(tracker.GetQueueCount(), 100u);
}

TEST(QvxKeyTrackerTest, ResetAllReleasesEveryKeyToggleAndTransition)
{
    QvxKeyTracker tracker;
    // These 229 presses also overfill the queue, so the reset starts from a full one.
    for (uint32_t code = 0; code <= QvxKeyTracker::kMaxKeyCode; ++code)
        tracker.KeyDown(code, 0, 0);
    tracker.SetToggled(20, true);
    tracker.SetToggled(144, true);
    tracker.SetToggled(145, true);
    tracker.ResetAll();
    for (uint32_t code = 0; code <= QvxKeyTracker::kMaxKeyCode; ++code)
        EXPECT_FALSE(tracker.IsKeyDown(code)) << code;
    EXPECT_FALSE(tracker.IsToggled(20));
    EXPECT_FALSE(tracker.IsToggled(144));
    EXPECT_FALSE(tracker.IsToggled(145));
    EXPECT_EQ(tracker.GetQueueCount(), 0u);
    // The queue takes a full hundred again.
    for (uint32_t i = 0; i < 120; ++i)
        tracker.KeyUp(1, 0, 0);
    // Key 1 was never pressed after the reset, yet its releases are queued: transitions are
    // recorded without comparing them with the key's state.
    EXPECT_EQ(tracker.GetQueueCount(), 100u);
}

TEST(QvxKeyTrackerTest, ListenerCallsCarryEachTrackersOwnControllerIndex)
{
    QvxKeyTrackerSet set;
    RecordingListener listener;
    auto* ctx = reinterpret_cast<VASRunContext*>(&listener);  // only passed through
    // Without a listener nothing is called and nothing breaks.
    set.Get(0)->NotifyListener(ctx, 65, 'A', 'A', QvxKeyTracker::kKeyDownEvent);
    set.Get(0)->NotifyKeyEventHandled(65, 'A', 'A');
    set.SetKeyListener(&listener);
    EXPECT_EQ(set.Get(4), nullptr);
    for (uint32_t c = 0; c < QvxKeyTracker::kControllerCount; ++c)
    {
        QvxKeyTracker* tracker = set.Get(c);
        ASSERT_NE(tracker, nullptr);
        EXPECT_EQ(tracker->GetListener(), &listener);
        // Code 300 is past the range that KeyDown accepts but still reaches the listener, since
        // notifying does not filter by key code. The code and the character vary with c, so a call
        // credited to the wrong controller would show.
        tracker->NotifyListener(ctx, uint16_t(300 + c), uint8_t('a' + c), 0x263A, QvxKeyTracker::kKeyDownEvent);
        tracker->NotifyListener(ctx, 13, 13, 13, QvxKeyTracker::kKeyUpEvent);
        tracker->NotifyListener(ctx, 13, 13, 13, 7);  // no such transition
        tracker->NotifyKeyEventHandled(32, ' ', 0x20AC);
    }
    std::vector<std::string> expected;
    for (uint32_t c = 0; c < QvxKeyTracker::kControllerCount; ++c)
    {
        std::string index = std::to_string(c);
        // 0x263A is 9786 and 0x20AC is 8364 in decimal. Controller 1 gives "down ctx 301 98 9786
        // 1". Three lines for each controller leave no room for the call with event type 7.
        expected.push_back("down ctx " + std::to_string(300 + c) + " " + std::to_string('a' + c) + " 9786 " + index);
        expected.push_back("up ctx 13 13 13 " + index);
        expected.push_back("handled - 32 32 8364 " + index);
    }
    EXPECT_EQ(listener.calls, expected);
}

TEST(QvxKeyTrackerTest, ResettingTheSetResetsEveryController)
{
    QvxKeyTrackerSet set;
    for (uint32_t c = 0; c < QvxKeyTracker::kControllerCount; ++c)
    {
        set.Get(c)->KeyDown(40 + c, 0, 0);
        set.Get(c)->SetToggled(20, true);
    }
    set.ResetAll();
    for (uint32_t c = 0; c < QvxKeyTracker::kControllerCount; ++c)
    {
        EXPECT_FALSE(set.Get(c)->IsKeyDown(40 + c));
        EXPECT_FALSE(set.Get(c)->IsToggled(20));
        // The index must survive the reset, because listener calls report it.
        EXPECT_EQ(set.Get(c)->GetControllerIndex(), c);
    }
}
} // namespace
