#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "player/input/QvxInputEvent.h"
#include "player/input/QvxTabOrder.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"
#include "tests/player/DisplayTestFixture.h"
#include "tests/support/fakes/InputDoubles.h"

using namespace displaytest;

namespace
{
constexpr uint32_t kEventRelease = 0x800;
constexpr uint16_t kTab = 9;
constexpr uint16_t kRight = 0x27;

// A unit square (1000 twips) and button clips made of it: each placement scales it to the
// rectangle (x, y)-(x + w, y + h) in twips.
struct Box
{
    const char* name;
    int32_t x, y, w, h;
};

SwfTags ButtonsMovie(const std::vector<Box>& boxes)
{
    SwfTags tags;
    tags.Add(2, RectShape(1, 0, 0, 1000, 1000));
    AddSprite(tags, 10, {Placement{1, 1}});
    uint16_t depth = 1;
    for (const Box& box : boxes)
        AddPlace(tags, Placement{depth++, 10, box.name, box.w / 1000.0f, box.h / 1000.0f, box.x, box.y, 0,
                                 kEventRelease});
    tags.ShowFrame();
    return tags;
}

std::string Name(QvxCharacter* c)
{
    if (!c)
        return "none";
    const char* name = c->GetInstanceName();
    return name && *name ? name : "?";
}

QvxInputEvent Key(uint16_t code, uint8_t modifiers = 0)
{
    return QvxInputEvent::MakeKey(QvxInputEvent::kKeyDown, code, 0, 0, modifiers);
}

QvxTabOrder::Entry At(float left, float top, float right, float bottom, uintptr_t id)
{
    return QvxTabOrder::Entry{reinterpret_cast<QvxScriptCharacter*>(id), VRectF{left, top, right, bottom}, 0};
}
} // namespace

class FocusTest : public DisplayTest
{
protected:
    // The name of the controller's focus after the keys were handled in one input pass.
    std::string Press(std::initializer_list<QvxInputEvent> keys, uint32_t controller = 0)
    {
        for (const QvxInputEvent& key : keys)
            root->HandleEvent(key);
        root->ProcessInput();
        Drain();
        root->ResetTabLists();
        return Holder(controller);
    }
    std::string Holder(uint32_t controller = 0)
    {
        QvxScriptCharacter* holder = root->GetFocusHolder(controller);
        const std::string name = Name(holder);
        if (holder)
            holder->Release();
        return name;
    }
};

// Tab without a focus starts at the first character of the tab order, Shift-Tab at the
// last; Tab then walks left to right, row by row, and wraps.
TEST_F(FocusTest, TabFromNoFocusPicksTheFirstAndShiftTabTheLast)
{
    Start(ButtonsMovie({{"c", 1000, 4000, 2000, 1000}, {"b", 5000, 1000, 2000, 1000}, {"a", 1000, 1000, 2000, 1000}}));
    EXPECT_EQ(Press({Key(kTab)}), "a");
    EXPECT_EQ(Press({Key(kTab)}), "b");
    EXPECT_EQ(Press({Key(kTab)}), "c");
    EXPECT_EQ(Press({Key(kTab)}), "a") << "wraps";
    EXPECT_TRUE(root->IsFocusRectShown(0)) << "keyboard focus shows the rectangle";

    root->SetFocusedCharacter(0, nullptr);
    EXPECT_EQ(Press({Key(kTab, QvxInputEvent::kModShift)}), "c");
    EXPECT_EQ(Press({Key(kTab, QvxInputEvent::kModShift)}), "b");
}

// Two Tabs in one input pass move two steps; the focus change goes through Selection's
// queue (reason 2) and is broadcast.
TEST_F(FocusTest, FocusChangeGoesThroughSelectionQueueAndBroadcast)
{
    Start(ButtonsMovie({{"a", 1000, 1000, 2000, 1000}, {"b", 5000, 1000, 2000, 1000}, {"c", 9000, 1000, 2000, 1000}}));
    RecordingFocusServices services(root);
    EXPECT_EQ(Press({Key(kTab), Key(kTab)}), "b");
    ASSERT_EQ(services.calls.size(), 2u);
    EXPECT_EQ(services.calls[0].kind, "queue");
    EXPECT_EQ(services.calls[0].reason, 2u);
    EXPECT_EQ(Name(static_cast<QvxScriptCharacter*>(services.calls[0].first)), "b");
    EXPECT_EQ(services.calls[1].kind, "broadcast");
    EXPECT_EQ(services.calls[1].first, nullptr) << "no old focus";
}

// Rows: tops within 20 twips are one row (ordered by horizontal centre); 21 apart they
// are ordered by vertical centre.
TEST(TabOrderTest, TopsTwentyTwipsApartAreOneRowTwentyOneAreNot)
{
    // The clip at x 0 lies `top` twips lower than the one at x 3000.
    for (float top : {0.0f, 20.0f, -20.0f, 21.0f, 500.0f})
    {
        const QvxTabOrder::Entry atRight = At(3000, 0, 4000, 1000, 1);
        const QvxTabOrder::Entry atLeft = At(0, top, 1000, top + 1000, 2);
        const bool leftFirst = QvxTabOrder::ByPosition(atLeft, atRight);
        const bool rightFirst = QvxTabOrder::ByPosition(atRight, atLeft);
        if (top > 20.0f)
        {
            EXPECT_FALSE(leftFirst) << top;
            EXPECT_TRUE(rightFirst) << top << ": the higher one first";
        }
        else
        {
            EXPECT_TRUE(leftFirst) << top << ": one row, left to right";
            EXPECT_FALSE(rightFirst) << top;
        }
    }
}

// The row test is no strict weak ordering (a ~ b and b ~ c without a ~ c): the sort must
// still stay inside the array and keep every entry exactly once.
TEST(TabOrderTest, SortWithInconsistentRowTestKeepsEveryEntryOnce)
{
    std::mt19937 random(51);
    std::uniform_int_distribution<int> top(0, 400);
    std::uniform_int_distribution<int> left(0, 20000);
    for (uint32_t count : {2u, 9u, 10u, 11u, 64u, 500u})
    {
        std::vector<QvxTabOrder::Entry> entries;
        for (uint32_t i = 0; i < count; ++i)
        {
            const float y = float(top(random));
            const float x = float(left(random));
            entries.push_back(At(x, y, x + 500, y + 100 + float(i % 7) * 10, i + 1));
        }
        QvxTabOrder::Sort(entries.data(), count, false);
        std::vector<uintptr_t> ids;
        for (const QvxTabOrder::Entry& e : entries)
            ids.push_back(reinterpret_cast<uintptr_t>(e.character));
        std::sort(ids.begin(), ids.end());
        for (uint32_t i = 0; i < count; ++i)
            ASSERT_EQ(ids[i], i + 1) << "count " << count;
    }
    // With clearly separated rows the order is the reading order.
    std::vector<QvxTabOrder::Entry> grid;
    for (uint32_t i = 0; i < 30; ++i)
    {
        const uint32_t index = (i * 17) % 30;
        const float y = float(index / 5) * 2000.0f;
        const float x = float(index % 5) * 3000.0f;
        grid.push_back(At(x, y, x + 1000, y + 1000, index + 1));
    }
    QvxTabOrder::Sort(grid.data(), uint32_t(grid.size()), false);
    for (uint32_t i = 0; i < grid.size(); ++i)
        EXPECT_EQ(reinterpret_cast<uintptr_t>(grid[i].character), i + 1);
    std::vector<QvxTabOrder::Entry> indexed = {At(0, 0, 1, 1, 3), At(0, 0, 1, 1, 1), At(0, 0, 1, 1, 2)};
    indexed[0].tabIndex = 30;
    indexed[1].tabIndex = 10;
    indexed[2].tabIndex = 20;
    QvxTabOrder::Sort(indexed.data(), 3, true);
    EXPECT_EQ(indexed[0].tabIndex, 10);
    EXPECT_EQ(indexed[2].tabIndex, 30);
}

// Characters that tie keep the order they were collected in (depth first, depth order):
// the reference walk of equal tab indexes. Each row sorts its entries (id = collected
// position) and lists the ids in the expected order; the counts straddle the switch
// from insertion sort to quicksort at ten.
TEST(TabOrderTest, TiesKeepTheCollectedOrderInsteadOfThePivotsWhim)
{
    struct Row
    {
        const char* fault;
        std::vector<int16_t> tabIndexes;  // empty: sort by position, every rect the same
        uint32_t count;
        std::vector<uintptr_t> expected;
    };
    const std::vector<Row> rows = {
        {"21 equal indexes: the middle one was moved to the front",
         std::vector<int16_t>(21, 2), 21,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}},
        {"equal indexes among others stay in collected order",
         {5, 2, 5, 1, 2, 5, 2, 1, 5, 2, 5, 1}, 12, {4, 8, 12, 2, 5, 7, 10, 1, 3, 6, 9, 11}},
        {"nine equal indexes (insertion sort)", std::vector<int16_t>(9, 7), 9, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"12 characters on one spot keep the collected order", {}, 12, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.fault);
        std::vector<QvxTabOrder::Entry> entries;
        for (uint32_t i = 0; i < row.count; ++i)
        {
            entries.push_back(At(1000, 1000, 2000, 1400, i + 1));
            if (!row.tabIndexes.empty())
                entries.back().tabIndex = row.tabIndexes[i];
        }
        QvxTabOrder::Sort(entries.data(), row.count, !row.tabIndexes.empty());
        std::vector<uintptr_t> ids;
        for (const QvxTabOrder::Entry& e : entries)
            ids.push_back(reinterpret_cast<uintptr_t>(e.character));
        EXPECT_EQ(ids, row.expected);
    }
}

// A second right arrow keeps the band of the first press: from the tall clip c the
// search still looks in a's band and finds f, not e (which only c's own band reaches).
TEST_F(FocusTest, SecondRightArrowKeepsTheFirstBand)
{
    Start(ButtonsMovie({{"a", 0, 0, 1000, 1000},
                        {"c", 2000, -2000, 1000, 5000},
                        {"e", 4000, 2000, 1000, 800},
                        {"f", 6000, 0, 1000, 1000}}));
    QvxSprite* a = Clip(level0, "a");
    ASSERT_NE(a, nullptr);
    root->SetFocusedCharacter(0, a);
    root->SetFocusRectShown(0, true);
    EXPECT_EQ(Press({Key(kRight)}), "c");
    EXPECT_EQ(Press({Key(kRight)}), "f");

    // Starting at c afresh, its own band reaches e.
    root->SetFocusedCharacter(0, Clip(level0, "c"));
    root->SetFocusRectShown(0, true);
    root->HandleEvent(Key(0x25));  // another direction forgets the band
    root->ProcessInput();
    root->SetFocusedCharacter(0, Clip(level0, "c"));
    EXPECT_EQ(Press({Key(kRight)}), "e");
}

// Arrows move only while the focus rectangle shows.
TEST_F(FocusTest, ArrowsNeedTheFocusRectangle)
{
    Start(ButtonsMovie({{"a", 0, 0, 1000, 1000}, {"b", 3000, 0, 1000, 1000}}));
    root->SetFocusedCharacter(0, Clip(level0, "a"));
    root->SetFocusRectShown(0, false);
    EXPECT_EQ(Press({Key(kRight)}), "a");
    root->SetFocusRectShown(0, true);
    EXPECT_EQ(Press({Key(kRight)}), "b");
}

// A candidate overlapping the band by 39 twips is not in line (a farther one in line
// wins); by 40 it is, and being nearer it wins.
TEST_F(FocusTest, ThirtyNineTwipOverlapIsNotInLine)
{
    Start(ButtonsMovie({{"a", 0, 0, 1000, 1000}, {"near", 3000, 961, 1000, 1000}, {"far", 6000, 900, 1000, 1000}}));
    QvxSprite* a = Clip(level0, "a");
    QvxSprite* nearClip = Clip(level0, "near");
    ASSERT_TRUE(a && nearClip);
    struct Row
    {
        float top;
        const char* expected;
    } rows[] = {{961.0f, "far"}, {960.0f, "near"}};
    for (const Row& row : rows)
    {
        VMatrix2D m = nearClip->GetMatrix();
        m.ty = row.top;
        nearClip->SetMatrix(m);
        root->SetFocusedCharacter(0, a);
        root->SetFocusRectShown(0, true);
        root->HandleEvent(Key(0x28));  // forget the last direction
        root->SetFocusedCharacter(0, a);
        EXPECT_EQ(Press({Key(kRight)}), row.expected) << "top " << row.top;
    }
}

// A click moves the focus to what can take it; a field that lets go of the focus on a
// click elsewhere loses it to nothing.
TEST_F(FocusTest, ClickMovesTheFocusOfTheMouseGroup)
{
    Start(ButtonsMovie({{"a", 1000, 1000, 2000, 1000}}));
    root->HandleEvent(QvxInputEvent::MakeMouse(QvxInputEvent::kMouseDown, 100, 75));
    root->HandleEvent(QvxInputEvent::MakeMouse(QvxInputEvent::kMouseUp, 100, 75));
    root->ProcessInput();
    Drain();
    EXPECT_EQ(Holder(), "a");

    FakeTextFieldCharacter* field = FakeTextFieldCharacter::Create(root, nullptr, VRectF{0, 0, 10, 10});
    root->SetFocusedCharacter(0, field);
    root->HandleEvent(QvxInputEvent::MakeMouse(QvxInputEvent::kMouseDown, 500, 350));
    root->ProcessInput();
    Drain();
    EXPECT_EQ(Holder(), "none") << "the field let go on a click on nothing";

    // A typed character goes to the focus.
    root->SetFocusedCharacter(0, field);
    root->HandleEvent(QvxInputEvent::MakeChar(0x41));
    root->ProcessInput();
    EXPECT_EQ(field->chars, std::vector<uint32_t>{0x41});
    root->SetFocusedCharacter(0, nullptr);
    field->Release();
}

// Focus groups: a controller in group 5 makes six groups; each group has its own focus.
TEST_F(FocusTest, ControllerFocusGroupsKeepTheirOwnFocus)
{
    Start(ButtonsMovie({{"a", 1000, 1000, 2000, 1000}, {"b", 5000, 1000, 2000, 1000}}));
    EXPECT_TRUE(root->SetControllerFocusGroup(3, 5));
    EXPECT_EQ(root->GetFocusGroupCount(), 6u);
    EXPECT_FALSE(root->SetControllerFocusGroup(16, 1));
    root->HandleEvent(QvxInputEvent::MakeKey(QvxInputEvent::kKeyDown, kTab, 0, 0, 0, 3));
    root->HandleEvent(QvxInputEvent::MakeKey(QvxInputEvent::kKeyDown, kTab, 0, 0, 0, 3));
    root->ProcessInput();
    Drain();
    EXPECT_EQ(Holder(3), "b");
    EXPECT_EQ(Holder(0), "none") << "group 0 is untouched";
}

// The focus frame: 12 vertices whose 8 triangles cover exactly a 40-twip frame inside the
// rectangle widened by 20 twips per group, in the group's colour.
TEST(FocusRectTest, FrameHasTwelveVerticesEightTrianglesAndTheGroupColour)
{
    struct Row
    {
        uint32_t group;
        uint32_t argb;
    } rows[] = {{0, 0xFFFFFF00u}, {1, 0xFFEF7FD0u}, {2, 0xFFDEFEA0u}};
    const VRectF rect{1000, 2000, 3000, 2500};
    for (const Row& row : rows)
    {
        int16_t v[24];
        uint32_t argb = 0;
        QvxMovieRoot::MakeFocusFrame(rect, row.group, v, &argb);
        EXPECT_EQ(argb, row.argb) << "group " << row.group;
        const float widen = 20.0f * float(row.group);
        float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
        for (int i = 0; i < 12; ++i)
        {
            minX = std::min(minX, float(v[2 * i]));
            maxX = std::max(maxX, float(v[2 * i]));
            minY = std::min(minY, float(v[2 * i + 1]));
            maxY = std::max(maxY, float(v[2 * i + 1]));
        }
        EXPECT_EQ(minX, rect.left - widen);
        EXPECT_EQ(maxX, rect.right + widen);
        EXPECT_EQ(minY, rect.top - widen);
        EXPECT_EQ(maxY, rect.bottom + widen);
        double area = 0.0;
        for (int t = 0; t < 8; ++t)
        {
            const uint16_t* tri = &QvxMovieRoot::kFocusFrameIndices[3 * t];
            ASSERT_LT(tri[0], 12);
            ASSERT_LT(tri[1], 12);
            ASSERT_LT(tri[2], 12);
            const double x0 = v[2 * tri[0]], y0 = v[2 * tri[0] + 1];
            const double x1 = v[2 * tri[1]], y1 = v[2 * tri[1] + 1];
            const double x2 = v[2 * tri[2]], y2 = v[2 * tri[2] + 1];
            area += std::abs((x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0)) / 2.0;
        }
        const double w = rect.right - rect.left + 2 * widen;
        const double h = rect.bottom - rect.top + 2 * widen;
        EXPECT_DOUBLE_EQ(area, w * h - (w - 80.0) * (h - 80.0)) << "group " << row.group;
    }
    int16_t v[24];
    uint32_t argb = 0;
    QvxMovieRoot::MakeFocusFrame(VRectF{-40000, 0, 40000, 100}, 0, v, &argb);
    EXPECT_EQ(v[0], -32768) << "coordinates are clamped to 16 bits";
    EXPECT_EQ(v[2], 32767);
}

// The movie draws the frame of the focused clip after everything else, and none when
// the rectangle is hidden.
TEST_F(FocusTest, DisplayDrawsTheFocusFrameOfTheShownGroup)
{
    Start(ButtonsMovie({{"a", 1000, 1000, 2000, 1000}}));
    QvxViewport viewport;
    viewport.bufferWidth = 550;
    viewport.bufferHeight = 400;
    viewport.width = 550;
    viewport.height = 400;
    root->SetViewport(viewport);
    root->SetFocusedCharacter(0, Clip(level0, "a"));
    for (bool shown : {true, false})
    {
        root->SetFocusRectShown(0, shown);
        renderer->ClearCalls();
        root->Display();
        const std::vector<std::string> calls = renderer->Calls();
        const bool drawn = std::find(calls.begin(), calls.end(), "SetSolidFill ffffff00") != calls.end() &&
                           std::find(calls.begin(), calls.end(), "DrawIndexedTriangleList 0 0 12 0 8") != calls.end();
        EXPECT_EQ(drawn, shown);
    }
}
