// Buttons written with the SWF writer, loaded and played in the headless host: what the
// definition reads from DefineButton and DefineButton2 (record order, blend modes,
// condition records, hostile sizes) and how an instance answers events (states, condition
// actions on the parent, keys, focus, disabled buttons, script members).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loader/movie/QvxMovieDefinition.h"
#include "player/button/QvxButtonCharacterDef.h"
#include "player/button/QvxButtonInstance.h"
#include "player/input/QvxInputEvent.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"
#include "script/vm/actions/VASActionData.h"
#include "tests/player/DisplayTestFixture.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/conformance/ConformanceInput.h"
#include "tests/support/fakes/InputDoubles.h"
#include "tests/support/headless/HeadlessHost.h"
#include "tests/support/swf/ActionAssembler.h"
#include "tests/support/swf/SwfButtonWriter.h"
#include "tests/support/swf/SwfWriter.h"

namespace
{
using Item = ActionAssembler::Item;
using Lines = std::vector<std::string>;

// These ids are also the expected values of the tests: InstancedIds and Records() give back
// character ids, so a list such as {1, 4} reads as the up shape and the hit shape. They must stay
// distinct.
constexpr uint16_t kUpShape = 1;
constexpr uint16_t kOverShape = 2;
constexpr uint16_t kDownShape = 3;
constexpr uint16_t kHitShape = 4;
constexpr uint16_t kButtonId = 10;

// Condition bits of DefineButton2 records.
constexpr uint16_t kRollOverBit = 0x1;
// Bits 0 to 8 of a condition word name transitions. The bits from 9 up hold a key code, which is
// why the key tests below shift by 9.
constexpr uint16_t kPressBit = 0x4;
constexpr uint16_t kReleaseBit = 0x8;

// Gives an action block whose only effect is one trace of `text`. The tests see which condition's
// block ran, and in what order, by comparing the traces of a step with these texts.
std::vector<uint8_t> TraceActions(const std::string& text)
{
    ActionAssembler a;
    a.Push({Item::String(text)});
    a.Trace();
    a.End();
    return a.Bytes();
}

// Up, over and down show shapes of different sizes; the hit area is a fourth one.
std::vector<SwfButtonRecord> FourStateRecords()
{
    // Each record is state flags, character id and layer. Each names a single state, so a state
    // shows one shape next to the hit record. All share layer 1, so sorting by layer leaves them
    // in this order, and tests can index Records() as up, over, down, hit.
    return {{0x1, kUpShape, 1}, {0x2, kOverShape, 1}, {0x4, kDownShape, 1}, {0x8, kHitShape, 1}};
}

// Tag 2 is DefineShape. The rectangles all start at 0,0 and grow from 200 to 1000 twips, so the
// right edge of a bounds result tells which shape it came from, and the hit area covers points
// that no visible shape reaches. The shapes must be defined before the button whose records name
// them.
void AddShapes(SwfTags& tags)
{
    tags.Add(2, displaytest::RectShape(kUpShape, 0, 0, 200, 200));
    tags.Add(2, displaytest::RectShape(kOverShape, 0, 0, 300, 300));
    tags.Add(2, displaytest::RectShape(kDownShape, 0, 0, 400, 400));
    tags.Add(2, displaytest::RectShape(kHitShape, 0, 0, 1000, 1000));
}

// The button goes to depth 1, the depth the removal test names in its remove tag. The instance
// name is what lets frame scripts reach the button as a variable.
void PlaceButton(SwfTags& tags, uint16_t id, const std::string& name)
{
    displaytest::AddPlace(tags, displaytest::Placement(1, id, name));
}

// Fixture for tests that write a small movie, open it and then drive the button instance directly
// or through the movie root. `host` serves tests with one movie and is closed in TearDown. Tests
// that loop over rows open a local host for each row and must close it themselves, which is also
// where those rows check for leaks.
class ButtonTest : public KernelTest
{
protected:
    void TearDown() override
    {
        // Close returns a text that is empty when nothing was left behind, so each test that
        // opened `host` is a leak check as well. It is skipped when the movie never opened, and it
        // runs before the base class takes down what the movie was opened in.
        if (m_open)
        {
            EXPECT_EQ(host.Close(), "") << "the movie left memory or atoms behind";
        }
        KernelTest::TearDown();
    }

    // A movie of the shapes, the button tag `body` (code 7 or 34) placed as "b", and
    // `after` frame actions.
    bool OpenWithButton(uint16_t code, const std::vector<uint8_t>& body, const std::vector<uint8_t>& frameActions = {})
    {
        // The result is kept in m_open because TearDown closes `host` only when it is set. Tests
        // that open `host` without this method have to set the flag themselves.
        m_open = OpenIn(host, code, body, frameActions);
        return m_open;
    }

    // The same in another host (table rows that each need a fresh movie).
    bool OpenIn(HeadlessHost& h, uint16_t code, const std::vector<uint8_t>& body,
                const std::vector<uint8_t>& frameActions = {})
    {
        // The tag order matters: shapes before the button that uses them, the button before its
        // placement, and the placement before the frame's actions, so that a script of this frame
        // already finds "b". Table rows write the same file name, each replacing the file of the
        // row before.
        SwfMovie movie;
        AddShapes(movie.tags);
        movie.tags.Add(code, body);
        PlaceButton(movie.tags, kButtonId, "b");
        // Without actions no DoAction tag is written at all, so the frame then holds nothing that
        // could add a trace of its own.
        if (!frameActions.empty())
            movie.tags.Add(12, frameActions);
        movie.tags.ShowFrame();
        movie.tags.End();
        if (!movie.WriteFile(dir / "button.swf"))
            return false;
        // A failed open is reported here with the host's error text, since the caller's
        // ASSERT_TRUE sees only false. After a successful open the first frame already stands: the
        // tests look up the button without stepping first.
        if (!h.Open(dir.Path(), "button.swf"))
        {
            ADD_FAILURE() << h.Error();
            return false;
        }
        return true;
    }

    // Returns a borrowed pointer that holds as long as the host's movie is open, so callers
    // neither release it nor use it after Close. Null comes back for a missing definition, an
    // unknown id or a character that is not a button.
    QvxButtonCharacterDef* Definition(HeadlessHost& h, uint16_t id = kButtonId)
    {
        QvxResource* resource = nullptr;
        QvxMovieDefinition* owner = nullptr;
        if (!h.Definition() || !h.Definition()->LookupCharacter(id, &resource, &owner))
            return nullptr;
        // The movie keeps the definition alive for the test.
        if (owner)
            owner->Release();
        // A lookup may succeed and still leave no resource. The owner's reference was given back
        // above, so this early return leaks nothing.
        if (!resource)
            return nullptr;
        // The lookup's reference is dropped before the type code is read, which works only because
        // the movie holds its own reference. The static_cast does no check at run time, so the
        // type code has to be compared first.
        resource->Release();
        return resource->TypeCode() == kQvxResourceButton ? static_cast<QvxButtonCharacterDef*>(resource) : nullptr;
    }

    QvxButtonCharacterDef* Definition() { return Definition(host); }

    // Finds the first button among the direct children of level 0; each movie here places just
    // one. The pointer is borrowed from the display list and dangles once the button is removed or
    // the host closes, so look it up again after a step that may remove it.
    static QvxButtonInstance* ButtonIn(HeadlessHost& h)
    {
        QvxSprite* level0 = h.Root() ? h.Root()->GetLevel0Sprite() : nullptr;
        if (!level0)
            return nullptr;
        for (uint32_t i = 0; i < level0->GetChildren().Size(); ++i)
        {
            QvxCharacter* child = level0->GetChildren().At(i);
            if (child->GetCharacterType() == kQvxCharacterButton)
                return static_cast<QvxButtonInstance*>(child);
        }
        return nullptr;
    }
    QvxButtonInstance* Button() { return ButtonIn(host); }

    // The character ids of the record instances that stand now.
    static std::vector<uint32_t> InstancedIds(QvxButtonInstance* button)
    {
        // A record without a standing instance gives null and is left out, so the result lists the
        // instances in record order. With the four-state button in the up state that is {1, 4}:
        // the up shape, then the hit shape.
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < button->GetRecordCount(); ++i)
            if (QvxCharacter* child = button->GetRecordInstance(i))
                ids.push_back(child->GetId());
        return ids;
    }

    // `mouseOver` is the number of mice already over the button when the event comes: 0 for the
    // first one, 1 for a second. The controller stays 0 in both cases, so a test of a second mouse
    // differs in this count alone.
    static VASEventId Event(uint32_t code, uint8_t mouseOver = 0)
    {
        VASEventId event(code);
        event.controllerIndex = 0;
        event.mouseOver = mouseOver;
        return event;
    }

    // Declared before the host on purpose: members are destroyed in reverse order, so the host
    // goes before the directory its movie was read from.
    TempDir dir;
    HeadlessHost host;
    bool m_open = false;
};

// --- The definition ----------------------------------------------------------------------------

TEST_F(ButtonTest, RecordsOnOneLayerKeepTheirFileOrderWhenSortedByLayer)
{
    // The layers are 2, 1, 2, 1. Sorting must give layer 1 first and keep the file order within a
    // layer: over and hit from layer 1, then up and down from layer 2. A sort that is not stable
    // could swap the records within a pair. The shape names serve only as distinct ids here.
    const std::vector<SwfButtonRecord> records = {
        {0x1, kUpShape, 2}, {0x1, kOverShape, 1}, {0x1, kDownShape, 2}, {0x1, kHitShape, 1}};
    ASSERT_TRUE(OpenWithButton(34, SwfDefineButton2(kButtonId, false, records, {})));
    QvxButtonCharacterDef* def = Definition();
    ASSERT_NE(def, nullptr);
    std::vector<uint32_t> order;
    for (const QvxButtonRecord& r : def->Records())
        order.push_back(r.characterId);
    EXPECT_EQ(order, (std::vector<uint32_t>{kOverShape, kHitShape, kUpShape, kDownShape}));
}

TEST_F(ButtonTest, BlendModeBytesOutsideTheKnownModesDrawNormally)
{
    struct Case
    {
        bool has;
        uint8_t byte;
        uint8_t expected;
    };
    // A record without the blend flag keeps 0, while a byte of 0 that is present becomes 1. The
    // bytes 3 and 14 are kept as they are; 15, the first one past the known range, and 255 both
    // fall back to 1.
    const Case cases[] = {{false, 0, 0}, {true, 0, 1}, {true, 3, 3}, {true, 14, 14}, {true, 15, 1}, {true, 255, 1}};
    std::vector<SwfButtonRecord> records;
    uint16_t layer = 1;
    for (const Case& c : cases)
    {
        // Each record gets a layer of its own, rising from 1, so that sorting by layer keeps the
        // order of the table and record i can be compared with case i below.
        SwfButtonRecord r{0x1, kUpShape, layer++};
        r.hasBlendMode = c.has;
        r.blendMode = c.byte;
        records.push_back(r);
    }
    ASSERT_TRUE(OpenWithButton(34, SwfDefineButton2(kButtonId, false, records, {})));
    QvxButtonCharacterDef* def = Definition();
    ASSERT_NE(def, nullptr);
    ASSERT_EQ(def->Records().Size(), uint32_t(std::size(cases)));
    for (uint32_t i = 0; i < def->Records().Size(); ++i)
        EXPECT_EQ(def->Records()[i].blendMode, cases[i].expected) << "byte " << int(cases[i].byte);
}

TEST_F(ButtonTest, StateFlagsAreStoredRemapped)
{
    // The file's bits 0x1, 0x2, 0x4 and 0x8 are compared with the loader's named constants rather
    // than with the raw bits, because the stored values need not equal those of the file. The
    // `true` is the track-as-menu flag, checked at the end.
    ASSERT_TRUE(OpenWithButton(34, SwfDefineButton2(kButtonId, true, FourStateRecords(), {})));
    QvxButtonCharacterDef* def = Definition();
    ASSERT_NE(def, nullptr);
    ASSERT_EQ(def->Records().Size(), 4u);
    EXPECT_EQ(def->Records()[0].states, kQvxButtonStateUp);
    EXPECT_EQ(def->Records()[1].states, kQvxButtonStateOver);
    EXPECT_EQ(def->Records()[2].states, kQvxButtonStateDown);
    EXPECT_EQ(def->Records()[3].states, kQvxButtonStateHitTest);
    EXPECT_TRUE(def->TracksAsMenu());
}

TEST_F(ButtonTest, DefineButtonActionsAnswerTheReleaseOnly)
{
    // Tag 7 has one action block and no condition field, so the loader has to supply the condition
    // itself: the block must come out as a single entry on the release transition.
    ASSERT_TRUE(OpenWithButton(7, SwfDefineButton(kButtonId, FourStateRecords(), TraceActions("clicked"))));
    QvxButtonCharacterDef* def = Definition();
    ASSERT_NE(def, nullptr);
    ASSERT_EQ(def->ConditionActions().Size(), 1u);
    EXPECT_EQ(def->ConditionActions()[0].conditions, uint32_t(kQvxButtonOverDownToOverUp));

    QvxButtonInstance* button = Button();
    ASSERT_NE(button, nullptr);
    // Each event is followed by a step, because FireEvent leaves the actions in a queue that the
    // step runs. A wrong trace is thus pinned to the event that caused it.
    for (uint32_t code : {VASEventId::kRollOver, VASEventId::kPress, VASEventId::kDragOut, VASEventId::kDragOver,
                          VASEventId::kReleaseOutside, VASEventId::kRollOut})
    {
        button->FireEvent(Event(code));
        EXPECT_EQ(host.Step().traces, Lines{}) << "event 0x" << std::hex << code;
    }
    // The button was rolled out just before, so this release has no press in front of it and still
    // runs the block: the event code picks the actions. The return value tells whether an action
    // answered.
    EXPECT_TRUE(button->FireEvent(Event(VASEventId::kRelease)));
    EXPECT_EQ(host.Step().traces, Lines{"clicked"});
}

TEST_F(ButtonTest, ActionOffsetZeroReadsNoActionsEvenWhenBytesFollow)
{
    // An empty action area makes the writer leave the action offset at 0. The stray bytes are
    // shaped like a valid last record, with size 0, the release condition and an end action, so a
    // reader that ignored the offset would find one entry instead of none.
    std::vector<uint8_t> body = SwfDefineButton2Raw(kButtonId, false, FourStateRecords(), {});
    // Condition bytes after the records that an offset of 0 does not point at.
    const std::vector<uint8_t> stray = {0, 0, kReleaseBit, 0, 0x00};
    body.insert(body.end(), stray.begin(), stray.end());
    ASSERT_TRUE(OpenWithButton(34, body));
    QvxButtonCharacterDef* def = Definition();
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->ConditionActions().Size(), 0u);
    EXPECT_EQ(def->Records().Size(), 4u);
}

TEST_F(ButtonTest, HostileConditionSizesReadNothingOutsideTheTag)
{
    // A valid first record (press), then the last record of the tag: its size field, a
    // release condition and 4 action bytes (8 bytes in all). The frame's DoAction follows
    // the tag, so a read past the tag's end would take its bytes.
    struct Case
    {
        uint16_t secondSize;
        uint32_t expectedEntries;
        uint32_t expectedSecondLength;
    };
    const std::vector<uint8_t> first = TraceActions("p");
    // The second record is 8 bytes long: 2 for the size, 2 for the condition and 4 of actions.
    // Size 8 therefore gives 8 - 4 = 4 action bytes, and 0 means up to the tag's end, also 4.
    // Sizes 1 to 3 do not cover the header and 9 is one byte too many; those entries are dropped.
    const Case cases[] = {
        {1, 1, 0},       // smaller than its own header
        {2, 1, 0},       //
        {3, 1, 0},       //
        {9, 1, 0},       // one byte past the tag
        {4000, 1, 0},    //
        {0, 2, 4},       // the last record: to the tag's end
        {8, 2, 4},       // exactly to the tag's end
    };
    for (const Case& c : cases)
    {
        SwfWriter area;
        // The size field counts itself and the condition word, hence the 4 added to the length of
        // the actions. It is also the distance to the next record, so a wrong value here would
        // make the reader look for the second one in the wrong place.
        area.U16(uint16_t(4 + first.size()));
        area.U16(kPressBit);
        area.Bytes(first);
        area.U16(c.secondSize);
        area.U16(kReleaseBit);
        // Only the number of these bytes matters. The test fires no release, so they are measured
        // and never run.
        area.Bytes({0x96, 0x01, 0x00, 0x00});
        HeadlessHost local;
        ASSERT_TRUE(OpenIn(local, 34, SwfDefineButton2Raw(kButtonId, false, FourStateRecords(), area.Take()),
                           TraceActions("outside")));
        QvxButtonCharacterDef* def = Definition(local);
        ASSERT_NE(def, nullptr);
        ASSERT_EQ(def->ConditionActions().Size(), c.expectedEntries) << "size " << c.secondSize;
        // The good first entry has to survive in each row: a bad size ends the reading there and
        // does not throw away what was read before. The length covers the actions alone, without
        // the 4 header bytes.
        EXPECT_EQ(def->ConditionActions()[0].actions->GetLength(), uint32_t(first.size()));
        if (c.expectedEntries > 1)
        {
            EXPECT_EQ(def->ConditionActions()[1].conditions, uint32_t(kReleaseBit));
            EXPECT_EQ(def->ConditionActions()[1].actions->GetLength(), c.expectedSecondLength) << "size " << c.secondSize;
        }
        EXPECT_EQ(local.Close(), "");
    }
}

// --- Instances ----------------------------------------------------------------------------------

TEST_F(ButtonTest, EventsSwitchTheStateAndItsRecordInstances)
{
    // Each row: trackAsMenu, the events fired in turn, the state after them, the records
    // that then stand (the hit-test record stands in every state).
    struct Case
    {
        bool trackAsMenu;
        std::vector<uint32_t> events;
        uint32_t state;
        std::vector<uint32_t> ids;
    };
    // Two rows differ in the menu flag only: after a press and a drag-out, a normal button stays
    // in over, as it still holds the mouse, while a menu button goes back to up. Other rows press
    // without a roll-over first and still reach down, so the event decides the new state and not
    // the path to it.
    const Case cases[] = {
        {false, {}, QvxButtonInstance::kUp, {kUpShape, kHitShape}},
        {false, {VASEventId::kRollOver}, QvxButtonInstance::kOver, {kOverShape, kHitShape}},
        {false, {VASEventId::kRollOver, VASEventId::kPress}, QvxButtonInstance::kDown, {kDownShape, kHitShape}},
        {false, {VASEventId::kPress, VASEventId::kRelease}, QvxButtonInstance::kOver, {kOverShape, kHitShape}},
        {false, {VASEventId::kPress, VASEventId::kDragOut}, QvxButtonInstance::kOver, {kOverShape, kHitShape}},
        {true, {VASEventId::kPress, VASEventId::kDragOut}, QvxButtonInstance::kUp, {kUpShape, kHitShape}},
        {false, {VASEventId::kPress, VASEventId::kDragOut, VASEventId::kDragOver}, QvxButtonInstance::kDown,
         {kDownShape, kHitShape}},
        {false, {VASEventId::kPress, VASEventId::kReleaseOutside}, QvxButtonInstance::kUp, {kUpShape, kHitShape}},
        {false, {VASEventId::kRollOver, VASEventId::kRollOut}, QvxButtonInstance::kUp, {kUpShape, kHitShape}},
    };
    for (const Case& c : cases)
    {
        // A fresh movie for each row, since a button keeps the state the row before left it in and
        // the first row expects an untouched one.
        HeadlessHost local;
        ASSERT_TRUE(OpenIn(local, 34, SwfDefineButton2(kButtonId, c.trackAsMenu, FourStateRecords(), {})));
        QvxButtonInstance* button = ButtonIn(local);
        ASSERT_NE(button, nullptr);
        for (uint32_t code : c.events)
            button->FireEvent(Event(code));
        EXPECT_EQ(button->GetState(), c.state) << "case with " << c.events.size() << " events, menu " << c.trackAsMenu;
        EXPECT_EQ(InstancedIds(button), c.ids) << "case with " << c.events.size() << " events";
        EXPECT_EQ(local.Close(), "");
    }
}

TEST_F(ButtonTest, RestartBringsBackTheUpStateAndItsRecords)
{
    ASSERT_TRUE(OpenWithButton(34, SwfDefineButton2(kButtonId, false, FourStateRecords(), {})));
    QvxButtonInstance* button = Button();
    ASSERT_NE(button, nullptr);
    button->FireEvent(Event(VASEventId::kPress));
    // Firing the press does not stand for a tracked mouse, so the count is set by hand. Without a
    // value other than 0 the check after Restart would prove nothing.
    button->SetMouseOverCount(1);
    ASSERT_EQ(InstancedIds(button), (std::vector<uint32_t>{kDownShape, kHitShape}));
    button->Restart();
    EXPECT_EQ(button->GetState(), QvxButtonInstance::kUp);
    EXPECT_EQ(button->GetMouseOverCount(), 0u);
    EXPECT_EQ(InstancedIds(button), (std::vector<uint32_t>{kUpShape, kHitShape}));
}

TEST_F(ButtonTest, ConditionActionsRunOnTheParentForTheirTransitionOnly)
{
    // 13 << 9 is 0x1A00: its low nine bits are 0, so the entry names a key and no transition. The
    // other two have only a transition bit and a key code of 0.
    const std::vector<SwfButtonCondition> conditions = {
        {kPressBit, TraceActions("press")},
        {kReleaseBit, TraceActions("release")},
        {uint16_t(13 << 9), TraceActions("enter")},
    };
    ASSERT_TRUE(OpenWithButton(34, SwfDefineButton2(kButtonId, false, FourStateRecords(), conditions)));
    QvxButtonInstance* button = Button();
    ASSERT_NE(button, nullptr);
    // A roll-over carries no key: the key-code entry must not answer it.
    EXPECT_FALSE(button->FireEvent(Event(VASEventId::kRollOver)));
    EXPECT_EQ(host.Step().traces, Lines{});
    EXPECT_TRUE(button->FireEvent(Event(VASEventId::kPress)));
    EXPECT_EQ(host.Step().traces, Lines{"press"});
    EXPECT_TRUE(button->FireEvent(Event(VASEventId::kRelease)));
    EXPECT_EQ(host.Step().traces, Lines{"release"});
}

TEST_F(ButtonTest, KeyConditionThirteenRunsOnEnterWithoutFocus)
{
    const std::vector<SwfButtonCondition> conditions = {
        {kReleaseBit, TraceActions("release")},
        {uint16_t(13 << 9), TraceActions("enter")},
        {uint16_t(uint16_t('a') << 9), TraceActions("a")},
    };
    ASSERT_TRUE(OpenWithButton(34, SwfDefineButton2(kButtonId, false, FourStateRecords(), conditions)));
    QvxButtonInstance* button = Button();
    ASSERT_NE(button, nullptr);
    struct Case
    {
        int16_t keyCode;
        uint8_t ascii;
        Lines traces;
    };
    // The letter 'a' arrives as key code 65 with character 97, and the entry holds 97, so a letter
    // is matched by its character and not by its key code. For Enter both are 13. 'b' matches no
    // entry and must leave `handled` at 0.
    const Case cases[] = {{13, 13, {"enter"}}, {65, 'a', {"a"}}, {66, 'b', {}}};
    for (const Case& c : cases)
    {
        VASEventId down(VASEventId::kKeyDown);
        down.keyCode = c.keyCode;
        down.asciiCode = c.ascii;
        down.controllerIndex = 0;
        uint32_t handled = 0;
        button->OnKeyEvent(down, &handled);
        EXPECT_EQ(handled != 0, !c.traces.empty()) << "key " << c.keyCode;
        EXPECT_EQ(host.Step().traces, c.traces) << "key " << c.keyCode;
        EXPECT_EQ(button->GetState(), QvxButtonInstance::kUp) << "a key press keeps the state";
    }
}

TEST_F(ButtonTest, SpaceOnAFocusedButtonPressesRunsThePressActionsThenReleases)
{
    const std::vector<SwfButtonCondition> conditions = {
        {kPressBit, TraceActions("press")},
        {kReleaseBit, TraceActions("release")},
    };
    struct Case
    {
        bool focused;
        bool focusRect;
        Lines traces;
    };
    // Space works as a click only when the button has the focus and its focus rectangle flag is
    // on. The last two rows each take away one of the two, and then nothing runs and the state
    // stays up.
    const Case cases[] = {
        {true, true, {"press", "release"}},
        {true, false, {}},
        {false, true, {}},
    };
    for (const Case& c : cases)
    {
        HeadlessHost local;
        ASSERT_TRUE(OpenIn(local, 34, SwfDefineButton2(kButtonId, false, FourStateRecords(), conditions)));
        QvxButtonInstance* button = ButtonIn(local);
        ASSERT_NE(button, nullptr);
        button->SetFocusRectFlag(c.focusRect);
        if (c.focused)
            local.Root()->SetFocusedCharacter(0, button);
        VASEventId down(VASEventId::kKeyDown);
        down.keyCode = 32;
        down.asciiCode = 32;
        down.controllerIndex = 0;
        uint32_t handled = 0;
        button->OnKeyEvent(down, &handled);
        // The press's actions ran inside the key event, before the release was fired.
        EXPECT_EQ(local.Log()->Has(34, "press"), !c.traces.empty());
        EXPECT_FALSE(local.Log()->Has(34, "release")) << "the release's actions wait for the queue";
        // The step's traces hold the press as well, although it ran earlier, because they collect
        // what was logged since the last step. The order shows that the press came before the
        // release.
        EXPECT_EQ(local.Step().traces, c.traces) << "focused " << c.focused << " rect " << c.focusRect;
        EXPECT_EQ(button->GetState(), c.traces.empty() ? QvxButtonInstance::kUp : QvxButtonInstance::kOver);
        // The focus is taken away before the host closes, so the root no longer points at the
        // button when the leak check runs.
        local.Root()->SetFocusedCharacter(0, nullptr);
        EXPECT_EQ(local.Close(), "");
    }
}

// A key that a button's key-press condition takes is the button's: the character it
// types reaches no focused field, and a Tab moves no focus. Other keys go on as usual.
TEST_F(ButtonTest, KeyTakenByAKeyPressConditionTypesNothingAndMovesNoFocus)
{
    // SWF key conditions have their own codes for keys that type nothing. Tab is 18 there but 9 as
    // an input key code, so the third row pairs a condition of 18 with a key of 9 and expects a
    // match.
    constexpr uint16_t kSwfTab = 18;
    struct Case
    {
        uint16_t condition;  // the SWF key code the button's key-press entry answers
        uint16_t keyCode;
        uint8_t ascii;
        uint32_t charCode;
        bool fieldFocused;
        Lines traces;
        std::vector<uint32_t> typed;
        bool buttonFocused;
    };
    // In the rows with a focused field the key either belongs to the button, and the field gets
    // nothing, or it does not, and 'b' is typed. In the Tab rows nothing has the focus: a taken
    // Tab leaves it so, while a free one moves it to the button.
    const Case cases[] = {
        {'a', 65, 'a', 'a', true, {"key"}, {}, false},
        {'a', 66, 'b', 'b', true, {}, {'b'}, false},
        {kSwfTab, 9, 9, 0, false, {"key"}, {}, false},
        {'a', 9, 9, 0, false, {}, {}, true},
    };
    for (const Case& c : cases)
    {
        HeadlessHost local;
        const std::vector<SwfButtonCondition> conditions = {{uint16_t(c.condition << 9), TraceActions("key")}};
        ASSERT_TRUE(OpenIn(local, 34, SwfDefineButton2(kButtonId, false, FourStateRecords(), conditions)));
        QvxMovieRoot* root = local.Root();
        QvxButtonInstance* button = ButtonIn(local);
        ASSERT_NE(button, nullptr);
        // The test owns the reference Create hands out and gives it back before Close. The field
        // is made in each row, but takes part only when the row focuses it; otherwise its list of
        // characters must stay empty.
        FakeTextFieldCharacter* field = FakeTextFieldCharacter::Create(root, nullptr, VRectF{0, 0, 100, 100});
        if (c.fieldFocused)
            root->SetFocusedCharacter(0, field);
        // A key down and its typed character, each handled before the next arrives.
        root->HandleEvent(QvxInputEvent::MakeKey(QvxInputEvent::kKeyDown, c.keyCode, c.ascii, 0));
        root->ProcessInput();
        // A charCode of 0 marks a key that types nothing, as Tab does here, so no character event
        // is sent for it.
        if (c.charCode)
        {
            root->HandleEvent(QvxInputEvent::MakeChar(c.charCode));
            root->ProcessInput();
        }
        EXPECT_EQ(local.Step().traces, c.traces) << "key " << c.keyCode;
        EXPECT_EQ(field->chars, c.typed) << "key " << c.keyCode;
        EXPECT_EQ(root->IsFocusedCharacter(button, 0), c.buttonFocused) << "key " << c.keyCode;
        root->SetFocusedCharacter(0, nullptr);
        field->QvxCharacter::Release();
        EXPECT_EQ(local.Close(), "");
    }
}

// A taken key swallows only the character it typed itself. A dead key types nothing
// on its own: the character it composes with the next key (a taken one here) reaches the
// focused field, and so does the one a dead key and a taken Space make. The key events
// come as a recording gives them: the key, its typed character on its own, the key up.
TEST_F(ButtonTest, TakenKeySwallowsOnlyItsOwnCharacterNotOneADeadKeyComposed)
{
    // Both keys the input presses after the dead key have an entry, so each composed character
    // arrives right after a key the button took. That is the case in which a rule swallowing any
    // next character would go wrong.
    const std::vector<SwfButtonCondition> conditions = {{uint16_t('a' << 9), TraceActions("a")},
                                                        {uint16_t(' ' << 9), TraceActions("space")}};
    ASSERT_TRUE(OpenWithButton(34, SwfDefineButton2(kButtonId, false, FourStateRecords(), conditions)));
    QvxMovieRoot* root = host.Root();
    FakeTextFieldCharacter* field = FakeTextFieldCharacter::Create(root, nullptr, VRectF{0, 0, 100, 100});
    root->SetFocusedCharacter(0, field);
    const char* input = R"([
        {"type": "KeyDown", "key": {"Char": "\""}}, {"type": "KeyUp", "key": {"Char": "\""}},
        {"type": "KeyDown", "key": {"Char": "a"}}, {"type": "TextInput", "codepoint": "\u00e4"},
        {"type": "KeyUp", "key": {"Char": "a"}},
        {"type": "KeyDown", "key": {"Char": "\""}}, {"type": "KeyUp", "key": {"Char": "\""}},
        {"type": "KeyDown", "key": "Space"}, {"type": "TextInput", "codepoint": "\""},
        {"type": "KeyUp", "key": "Space"},
        {"type": "KeyDown", "key": {"Char": "a"}}, {"type": "TextInput", "codepoint": "a"},
        {"type": "KeyUp", "key": {"Char": "a"}},
        {"type": "KeyDown", "key": {"Char": "b"}}, {"type": "TextInput", "codepoint": "b"},
        {"type": "KeyUp", "key": {"Char": "b"}}
    ])";
    std::vector<std::vector<ConformanceStep>> frames;
    std::string error;
    ASSERT_TRUE(ParseConformanceSteps(input, &frames, &error)) << error;
    // The input asks for no frame in between, so all its steps land in one list, and the single
    // host.Step() further down collects the traces of them all. The assert also guards the index 0
    // below.
    ASSERT_EQ(frames.size(), 1u);
    for (const ConformanceStep& step : frames[0])
        PlayConformanceStep(root, step);
    EXPECT_EQ(host.Step().traces, (Lines{"a", "space", "a"}));
    // Of the four characters sent, only the plain 'a' is missing: it equals what the taken key
    // types itself. 0xE4 and the quote differ from 'a' and the space of their taken keys and get
    // through, and 'b' has no entry.
    EXPECT_EQ(field->chars, (std::vector<uint32_t>{0xE4, '"', 'b'}));
    root->SetFocusedCharacter(0, nullptr);
    field->QvxCharacter::Release();
}

TEST_F(ButtonTest, DisabledButtonIgnoresEveryEventAndKeepsItsState)
{
    const std::vector<SwfButtonCondition> conditions = {
        {kRollOverBit, TraceActions("over")},
        {kPressBit, TraceActions("press")},
        {uint16_t(13 << 9), TraceActions("enter")},
    };
    ASSERT_TRUE(OpenWithButton(34, SwfDefineButton2(kButtonId, false, FourStateRecords(), conditions)));
    QvxButtonInstance* button = Button();
    ASSERT_NE(button, nullptr);
    // The flag has to close each way in, so the test tries mouse events, a key that has an entry
    // and the keyboard focus. With the button enabled, the roll-over, the press and Enter would
    // each leave a trace.
    button->SetEnabledFlag(false);
    host.Root()->SetFocusedCharacter(0, button);
    for (uint32_t code : {VASEventId::kRollOver, VASEventId::kPress, VASEventId::kRelease, VASEventId::kDragOut})
        EXPECT_FALSE(button->FireEvent(Event(code))) << std::hex << code;
    VASEventId enter(VASEventId::kKeyDown);
    enter.keyCode = 13;
    enter.asciiCode = 13;
    enter.controllerIndex = 0;
    uint32_t handled = 0;
    button->OnKeyEvent(enter, &handled);
    EXPECT_FALSE(button->OnKeyboardFocusIn(0));
    EXPECT_EQ(host.Step().traces, Lines{});
    EXPECT_EQ(button->GetState(), QvxButtonInstance::kUp);
    host.Root()->SetFocusedCharacter(0, nullptr);
}

TEST_F(ButtonTest, SecondMouseRollingOverLeavesStateAndActionsToTheFirst)
{
    const std::vector<SwfButtonCondition> conditions = {{kRollOverBit, TraceActions("over")}};
    ASSERT_TRUE(OpenWithButton(34, SwfDefineButton2(kButtonId, false, FourStateRecords(), conditions)));
    QvxButtonInstance* button = Button();
    ASSERT_NE(button, nullptr);
    // The count of 1 alone makes this a second mouse; the event is otherwise the same as the one
    // fired with 0 below. The refused event must not use up the transition, so the roll-over with
    // count 0 still runs its action afterwards.
    EXPECT_FALSE(button->FireEvent(Event(VASEventId::kRollOver, 1)));
    EXPECT_EQ(host.Step().traces, Lines{});
    EXPECT_EQ(button->GetState(), QvxButtonInstance::kUp);
    EXPECT_TRUE(button->FireEvent(Event(VASEventId::kRollOver, 0)));
    EXPECT_EQ(host.Step().traces, Lines{"over"});
    EXPECT_EQ(button->GetState(), QvxButtonInstance::kOver);
}

TEST_F(ButtonTest, KeyboardFocusRollsOverButLeavesWithoutRollOutWhileNoRectangleShows)
{
    const std::vector<SwfButtonCondition> conditions = {{kRollOverBit, TraceActions("over")},
                                                        {0x2, TraceActions("out")}};
    ASSERT_TRUE(OpenWithButton(34, SwfDefineButton2(kButtonId, false, FourStateRecords(), conditions)));
    QvxButtonInstance* button = Button();
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->OnKeyboardFocusIn(0));
    EXPECT_EQ(button->GetState(), QvxButtonInstance::kOver);
    // A precondition of what follows: the missing roll-out is expected only while the focus group
    // shows no rectangle, so the test stops here if one is shown.
    ASSERT_FALSE(host.Root()->IsFocusRectShown(0));
    // True means the focus may leave. The "out" entry is there to show up in the traces if a
    // roll-out were fired after all.
    EXPECT_TRUE(button->OnKeyboardFocusOut(nullptr, 0, QvxScriptCharacter::kFocusByKeyOrScript))
        << "a button never refuses to give the focus up";
    EXPECT_EQ(button->GetState(), QvxButtonInstance::kOver) << "no roll-out while the group shows no rectangle";
    EXPECT_EQ(host.Step().traces, (Lines{"over"}));
}

TEST_F(ButtonTest, BoundsFollowTheStateAndTheFocusRectangleTakesTheHitArea)
{
    ASSERT_TRUE(OpenWithButton(34, SwfDefineButton2(kButtonId, false, FourStateRecords(), {})));
    QvxButtonInstance* button = Button();
    ASSERT_NE(button, nullptr);
    VRectF r;
    // The default matrix keeps the result in the button's own coordinates, in twips. The hit
    // record stands in the up state too, yet it must not count here: the right edge is 200 and not
    // 1000.
    button->GetBounds(&r, VMatrix2D());
    EXPECT_FLOAT_EQ(r.right, 200.0f) << "up shows the 200-twip shape";
    button->FireEvent(Event(VASEventId::kPress));
    button->GetBounds(&r, VMatrix2D());
    EXPECT_FLOAT_EQ(r.right, 400.0f) << "down shows the 400-twip shape";
    button->GetStateBounds(&r, VMatrix2D(), QvxButtonInstance::kBoundsHitTest);
    EXPECT_FLOAT_EQ(r.right, 1000.0f);
    button->GetFocusBounds(&r);
    EXPECT_FLOAT_EQ(r.right, 1000.0f) << "the focus rectangle is the hit area's";
    // `r` still holds the hit area's rectangle from the call before, so this also shows that the
    // method writes an empty result instead of leaving the old values.
    button->GetStateBounds(&r, VMatrix2D(), QvxButtonInstance::kBoundsOver);
    EXPECT_FALSE(r.left < r.right) << "the over record has no instance while down";

    // The hit test goes through the hit area's shape, inside the state's bounds.
    EXPECT_TRUE(button->PointTest(VPointF{100.0f, 100.0f}, kQvxPointTestShape));
    EXPECT_FALSE(button->PointTest(VPointF{900.0f, 900.0f}, kQvxPointTestShape))
        << "outside the down state's bounds";
    QvxMouseSearch search;
    // The mouse search goes by the hit area alone. The point 900,900 lies inside its 1000 twips
    // and finds the button, although PointTest refuses the same point because the down shape ends
    // at 400. At x 1500 the hit area has ended as well.
    EXPECT_EQ(button->FindTopMostMouseTarget(VPointF{900.0f, 900.0f}, search), button);
    EXPECT_EQ(button->FindTopMostMouseTarget(VPointF{1500.0f, 100.0f}, search), nullptr);
}

TEST_F(ButtonTest, MouseInputDrivesTheButtonThroughTheTracking)
{
    // Pixels: the hit area covers 0 to 50; 200 is outside. Each row moves or presses the
    // mouse, plays a frame and states the button's state and the traces of the step.
    struct Move
    {
        float x, y;
        uint32_t buttons;
        uint32_t state;
        Lines traces;
    };
    struct Case
    {
        bool trackAsMenu;
        std::vector<Move> moves;
    };
    // Positions are pixels of 20 twips, so the hit area's 1000 twips end at 50. Letting go outside
    // runs the release-outside action only for the normal button, which kept the mouse after the
    // drag-out. The menu button gave it up when it went to up, so its last step traces nothing.
    const Case cases[] = {
        {false,
         {{10, 10, 0, QvxButtonInstance::kOver, {"over"}},
          {10, 10, 1, QvxButtonInstance::kDown, {"press"}},
          {200, 200, 1, QvxButtonInstance::kOver, {"dragOut"}},
          {200, 200, 0, QvxButtonInstance::kUp, {"releaseOutside"}}}},
        {true,
         {{10, 10, 0, QvxButtonInstance::kOver, {"over"}},
          {10, 10, 1, QvxButtonInstance::kDown, {"press"}},
          {200, 200, 1, QvxButtonInstance::kUp, {"dragOut"}},
          {200, 200, 0, QvxButtonInstance::kUp, {}}}},
    };
    const std::vector<SwfButtonCondition> conditions = {
        {kRollOverBit, TraceActions("over")},
        {kPressBit, TraceActions("press")},
        {0x10, TraceActions("dragOut")},
        {0x40, TraceActions("releaseOutside")},
    };
    for (const Case& c : cases)
    {
        HeadlessHost local;
        ASSERT_TRUE(OpenIn(local, 34, SwfDefineButton2(kButtonId, c.trackAsMenu, FourStateRecords(), conditions)));
        QvxButtonInstance* button = ButtonIn(local);
        ASSERT_NE(button, nullptr);
        for (size_t i = 0; i < c.moves.size(); ++i)
        {
            const Move& m = c.moves[i];
            // The call hands over position and buttons, and the step turns the change into events.
            // Each row changes one thing, either the position or the button, so each step brings
            // at most one event and the traces tell exactly which.
            local.Root()->NotifyMouseState(m.x, m.y, m.buttons, 0);
            EXPECT_EQ(local.Step().traces, m.traces) << "menu " << c.trackAsMenu << " step " << i;
            EXPECT_EQ(button->GetState(), m.state) << "menu " << c.trackAsMenu << " step " << i;
        }
        EXPECT_EQ(local.Close(), "");
    }
}

TEST_F(ButtonTest, SecondMouseRollingOverGetsCountOneAndChangesNothing)
{
    const std::vector<SwfButtonCondition> conditions = {{kRollOverBit, TraceActions("over")}};
    ASSERT_TRUE(OpenWithButton(34, SwfDefineButton2(kButtonId, false, FourStateRecords(), conditions)));
    QvxButtonInstance* button = Button();
    ASSERT_NE(button, nullptr);
    // The root returns the count it took on, so the assert makes sure that the second mouse exists
    // before its position is sent. The last argument of NotifyMouseState is the index of the
    // mouse.
    ASSERT_EQ(host.Root()->SetMouseCount(2), 2u);
    host.Root()->NotifyMouseState(10, 10, 0, 0);
    EXPECT_EQ(host.Step().traces, Lines{"over"});
    // Here the tracking keeps the count. It is 0 when the first mouse enters, so that roll-over
    // runs its action. The second finds it at 1, carries that in its event and is ignored, but
    // still raises the count to 2.
    EXPECT_EQ(button->GetMouseOverCount(), 1u);
    host.Root()->NotifyMouseState(20, 20, 0, 1);
    EXPECT_EQ(host.Step().traces, Lines{}) << "the second mouse's roll-over carries count 1";
    EXPECT_EQ(button->GetMouseOverCount(), 2u);
    EXPECT_EQ(button->GetState(), QvxButtonInstance::kOver);
}

TEST_F(ButtonTest, ScriptsSeeAButtonWithTheButtonPrototype)
{
    // These actions work on a stack: GetVariable turns a name into its value, GetMember takes an
    // object and a name, and SetMember takes an object, a name and a value, so they must be pushed
    // in that order.
    ActionAssembler a;
    // trace(b.useHandCursor); trace(b.__proto__ == Button.prototype); b.enabled = false;
    // trace(b.enabled); trace(b._name)
    a.Push({Item::String("b")});
    a.GetVariable();
    a.Push({Item::String("useHandCursor")});
    a.GetMember();
    a.Trace();
    a.Push({Item::String("b")});
    a.GetVariable();
    a.Push({Item::String("__proto__")});
    a.GetMember();
    a.Push({Item::String("Button")});
    a.GetVariable();
    a.Push({Item::String("prototype")});
    a.GetMember();
    a.Action(0x49); // equals2
    a.Trace();
    a.Push({Item::String("b")});
    a.GetVariable();
    a.Push({Item::String("enabled"), Item::Bool(false)});
    a.SetMember();
    a.Push({Item::String("b")});
    a.GetVariable();
    a.Push({Item::String("enabled")});
    a.GetMember();
    a.Trace();
    a.Push({Item::String("b")});
    a.GetVariable();
    a.Push({Item::String("_name")});
    a.GetMember();
    a.Trace();
    a.End();
    ASSERT_TRUE(OpenWithButton(34, SwfDefineButton2(kButtonId, false, FourStateRecords(), {}), a.Bytes()));
    EXPECT_EQ(host.FirstStep().traces, (Lines{"true", "true", "false", "b"}));
    QvxButtonInstance* button = Button();
    ASSERT_NE(button, nullptr);
    // The script wrote a plain member. The refused press shows that the write reached the
    // instance's own flag and did not just make a property on the script object.
    EXPECT_FALSE(button->FireEvent(Event(VASEventId::kPress))) << "the script disabled it";
}

TEST_F(ButtonTest, WatchCallbackOnAButtonMemberRunsWithTheButtonAsThis)
{
    // b.watch("x", function (n, o, v) { trace(this._name); return v; }); b.x = 5; trace(b.x)
    ActionAssembler body;
    // The function body is assembled on its own, since DefineFunction embeds it with its length.
    // It returns `v`, because the watch stores what the callback returns: without that the last
    // trace would not be 5.
    body.Push({Item::String("this")});
    body.GetVariable();
    body.Push({Item::String("_name")});
    body.GetMember();
    body.Trace();
    body.Push({Item::String("v")});
    body.GetVariable();
    body.Return();
    ActionAssembler a;
    // An empty name leaves the function on the stack instead of binding it to a variable. It then
    // serves as the second argument of watch: arguments are pushed last first, followed by their
    // count, the object and the method name.
    a.DefineFunction("", {"n", "o", "v"}, body);
    a.Push({Item::String("x"), Item::Int(2), Item::String("b")});
    a.GetVariable();
    a.Push({Item::String("watch")});
    a.CallMethod();
    // Drops the result of watch, which nothing uses.
    a.Pop();
    a.Push({Item::String("b")});
    a.GetVariable();
    a.Push({Item::String("x"), Item::Int(5)});
    // The write calls the callback before the value is stored, so the trace of `_name` comes ahead
    // of the trace of b.x, and the expected order is "b", then "5".
    a.SetMember();
    a.Push({Item::String("b")});
    a.GetVariable();
    a.Push({Item::String("x")});
    a.GetMember();
    a.Trace();
    a.End();
    ASSERT_TRUE(OpenWithButton(34, SwfDefineButton2(kButtonId, false, FourStateRecords(), {}), a.Bytes()));
    EXPECT_EQ(host.FirstStep().traces, (Lines{"b", "5"}));
}

TEST_F(ButtonTest, Scale9GridReadsAndWritesTheButtonsCornersAsARectangle)
{
    // The file gives the grid as x 1, y 2, width 30, height 40 pixels; the script reads it,
    // then sets x 2, y 3, width 50, height 60 and reads that back.
    auto traceGrid = [](ActionAssembler& a) {
        for (const char* member : {"x", "y", "width", "height"})
        {
            a.Push({Item::String("b")});
            a.GetVariable();
            a.Push({Item::String("scale9Grid")});
            a.GetMember();
            a.Push({Item::String(member)});
            a.GetMember();
            a.Trace();
        }
    };
    ActionAssembler a;
    traceGrid(a);
    a.Push({Item::String("b")});
    a.GetVariable();
    // The member name waits below while the call builds the value. The constructor's arguments are
    // pushed last first, so 60, 50, 3, 2 means Rectangle(2, 3, 50, 60). The new object then lies
    // on top of "b" and the name, just as SetMember needs it.
    a.Push({Item::String("scale9Grid"), Item::Int(60), Item::Int(50), Item::Int(3), Item::Int(2), Item::Int(4),
            Item::String("flash")});
    a.GetVariable();
    a.Push({Item::String("geom")});
    a.GetMember();
    a.Push({Item::String("Rectangle")});
    a.Action(0x53); // NewMethod
    a.SetMember();
    traceGrid(a);
    a.End();
    SwfMovie movie;
    AddShapes(movie.tags);
    movie.tags.Add(34, SwfDefineButton2(kButtonId, false, FourStateRecords(), {}));
    SwfWriter grid;
    grid.U16(kButtonId);
    // The writer takes the x range and then the y range, in twips. 20 to 620 gives x 1 and width
    // 600 / 20 = 30; 40 to 840 gives y 2 and height 800 / 20 = 40.
    grid.Rect(20, 620, 40, 840);
    movie.tags.Add(78, grid.Take()); // DefineScalingGrid
    PlaceButton(movie.tags, kButtonId, "b");
    movie.tags.Add(12, a.Bytes());
    movie.tags.ShowFrame();
    movie.tags.End();
    ASSERT_TRUE(movie.WriteFile(dir / "grid.swf"));
    ASSERT_TRUE(host.Open(dir.Path(), "grid.swf")) << host.Error();
    m_open = true;

    EXPECT_EQ(host.FirstStep().traces, (Lines{"1", "2", "30", "40", "2", "3", "50", "60"}));
    QvxButtonInstance* button = Button();
    ASSERT_NE(button, nullptr);
    // The instance stores corners in twips and not a width and height: left is 2 * 20 = 40 and
    // right is 40 + 50 * 20 = 1040; top is 3 * 20 = 60 and bottom is 60 + 60 * 20 = 1260.
    const VRectF* corners = button->GetScale9Grid();
    ASSERT_NE(corners, nullptr);
    EXPECT_EQ(corners->left, 40.0f);
    EXPECT_EQ(corners->top, 60.0f);
    EXPECT_EQ(corners->right, 1040.0f) << "the grid's width went in twice";
    EXPECT_EQ(corners->bottom, 1260.0f);
}

TEST_F(ButtonTest, ScriptObjectOutlivingItsButtonNoLongerReachesIt)
{
    // Frame 1 places the button, frame 2 removes it again.
    SwfMovie movie;
    movie.frameCount = 2;
    AddShapes(movie.tags);
    movie.tags.Add(34, SwfDefineButton2(kButtonId, false, FourStateRecords(), {}));
    PlaceButton(movie.tags, kButtonId, "b");
    movie.tags.ShowFrame();
    // Tag 28 names only a depth, so the 1 has to match the depth at which PlaceButton put the
    // button.
    SwfWriter remove;
    remove.U16(1);
    movie.tags.Add(28, remove.Take());
    movie.tags.ShowFrame();
    movie.tags.End();
    ASSERT_TRUE(movie.WriteFile(dir / "removed.swf"));
    ASSERT_TRUE(host.Open(dir.Path(), "removed.swf")) << host.Error();
    m_open = true;

    QvxButtonInstance* button = Button();
    ASSERT_NE(button, nullptr);
    VASScriptObject* object = button->GetScriptObject();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetOwnerCharacter(), static_cast<VASScriptTarget*>(button));
    // This reference has to be taken before the step, because removing the button drops the
    // button's own hold on the object, and the check after it needs the object alive.
    object->AddRef();
    host.Step();
    EXPECT_EQ(Button(), nullptr) << "the second frame removes the button";
    // The button is freed now; a plain pointer back would be read after its free here.
    EXPECT_EQ(object->GetOwnerCharacter(), nullptr);
    // Gives back the test's reference before TearDown closes the host; otherwise the object would
    // count as memory the movie left behind.
    object->ReleaseChecked();
}
} // namespace
