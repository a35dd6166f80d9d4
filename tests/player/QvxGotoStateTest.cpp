#include "player/QvxGotoState.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "player/QvxFrameCommands.h"
#include "script/vm/VASEventId.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/swf/SwfWriter.h"

namespace
{
using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

class GotoStateTest : public KernelTest
{
};

// What the replay did to the sprite, one line per call.
class RecordingGotoTarget final : public QvxGotoTarget
{
public:
    void GotoAddDisplayObject(const QvxPlaceParams& placement, const char* name, const QvxClipEventList* clipEvents,
                              int32_t creationFrame, uint32_t placeFlags) override
    {
        lines.push_back("add " + Placement(placement) + " name=" + (name ? name : "-") +
                        " events=" + std::to_string(clipEvents ? clipEvents->Size() : 0) +
                        " frame=" + std::to_string(creationFrame) + " place=" + std::to_string(placeFlags));
    }
    void GotoUpdatePlacement(const QvxPlaceParams& placement) override { lines.push_back("move " + Placement(placement)); }
    void GotoReplaceDisplayObject(const QvxPlaceParams& placement, const char* name) override
    {
        lines.push_back("replace " + Placement(placement) + " name=" + (name ? name : "-"));
    }
    void GotoRemoveAtDepth(int32_t depth, uint32_t characterId) override
    {
        lines.push_back("remove d=" + std::to_string(depth) +
                        (characterId == kQvxNoCharacterId ? " any" : " id=" + std::to_string(characterId)));
    }
    void GotoDisplayChanged() override { lines.push_back("changed"); }

    static std::string Placement(const QvxPlaceParams& p)
    {
        char text[160];
        std::snprintf(text, sizeof(text), "d=%d id=%u tx=%g red=%g ratio=%.2f flags=%02X filters=%u blend=%u", p.depth,
                      p.characterId, double(p.matrix.tx), double(p.colorTransform.redMultiply), double(p.ratio),
                      unsigned(p.flags), p.filters.Size(), unsigned(p.blendMode));
        return text;
    }

    Lines lines;
};

// A kept body with the NUL the loaders put after it.
struct Kept
{
    explicit Kept(Bytes bytes) : data(std::move(bytes))
    {
        size = uint32_t(data.size());
        data.push_back(0);
    }
    Bytes data;
    uint32_t size;
};

// The fields of a PlaceObject2/3 to write; a negative value leaves a field out.
struct Place
{
    bool move = false;
    int32_t id = -1;
    int32_t tx = -1;        // matrix with this translation
    int32_t redMult = -1;   // CXFORMWITHALPHA with this red multiplier (of 256)
    int32_t ratio = -1;     // u16
    const char* name = nullptr;
    bool unload = false;    // a clip-action record for the unload event
    bool third = false;     // PlaceObject3 with a blur filter and blend mode 3
};

// Owns the commands of one scenario, as a movie's frame storage would.
class Commands
{
public:
    QvxFrameCommand* Add(const Place& p, int32_t depth)
    {
        SwfWriter w;
        uint8_t flags = 0;
        if (p.move)
            flags |= 0x01;
        if (p.id >= 0)
            flags |= 0x02;
        if (p.tx >= 0)
            flags |= 0x04;
        if (p.redMult >= 0)
            flags |= 0x08;
        if (p.ratio >= 0)
            flags |= 0x10;
        if (p.name)
            flags |= 0x20;
        if (p.unload)
            flags |= 0x80;
        w.U8(flags);
        if (p.third)
            w.U8(0x03); // a filter list and a blend mode
        w.U16(uint16_t(depth));
        if (p.id >= 0)
            w.U16(uint16_t(p.id));
        if (p.tx >= 0)
            w.Matrix(false, 0, 0, false, 0, 0, p.tx, 0);
        if (p.redMult >= 0)
        {
            w.Bits(0, 1); // no add terms
            w.Bits(1, 1); // multiply terms
            w.Bits(10, 4);
            w.SBits(p.redMult, 10);
            w.SBits(256, 10);
            w.SBits(256, 10);
            w.SBits(256, 10);
            w.Align();
        }
        if (p.ratio >= 0)
            w.U16(uint16_t(p.ratio));
        if (p.name)
            w.String(p.name);
        if (p.third)
        {
            w.U8(1); // one blur filter
            w.U8(1);
            w.U32(0x00020000);
            w.U32(0x00020000);
            w.U8(uint8_t(1 << 3));
            w.U8(3); // blend mode
        }
        if (p.unload)
        {
            w.U16(0);
            w.U32(VASEventId::kUnload);
            w.U32(VASEventId::kUnload);
            w.U32(1);
            w.U8(0x00); // an empty action list
            w.U32(0);
        }
        m_bodies.push_back(std::make_unique<Kept>(w.Take()));
        const Kept& kept = *m_bodies.back();
        m_commands.emplace_back(new QvxPlaceObject2Tag(kept.data.data(), kept.size, true, p.third));
        return m_commands.back().get();
    }

    // PlaceObject of the first version: id, depth, matrix.
    QvxFrameCommand* AddFirstVersion(int32_t id, int32_t depth, int32_t tx)
    {
        SwfWriter w;
        w.U16(uint16_t(id));
        w.U16(uint16_t(depth));
        w.Matrix(false, 0, 0, false, 0, 0, tx, 0);
        m_bodies.push_back(std::make_unique<Kept>(w.Take()));
        const Kept& kept = *m_bodies.back();
        m_commands.emplace_back(new QvxPlaceObjectTag(kept.data.data(), kept.size, false));
        return m_commands.back().get();
    }

    QvxFrameCommand* AddRemove(int32_t depth, uint32_t id = kQvxNoCharacterId)
    {
        m_commands.emplace_back(new QvxRemoveObjectTag(depth, id));
        return m_commands.back().get();
    }

    QvxFrameCommand* AddBackground()
    {
        m_commands.emplace_back(new QvxSetBackgroundColorTag(VColor{0xFF102030u}));
        return m_commands.back().get();
    }

private:
    struct Delete
    {
        void operator()(QvxFrameCommand* command) const { delete command; }
    };
    std::vector<std::unique_ptr<Kept>> m_bodies;
    std::vector<std::unique_ptr<QvxFrameCommand, Delete>> m_commands;
};

Place NewAt(int32_t id, int32_t tx, const char* name = nullptr, bool unload = false)
{
    Place p;
    p.id = id;
    p.tx = tx;
    p.name = name;
    p.unload = unload;
    return p;
}

Place MoveMatrix(int32_t tx)
{
    Place p;
    p.move = true;
    p.tx = tx;
    return p;
}

Place ReplaceBy(int32_t id)
{
    Place p;
    p.move = true;
    p.id = id;
    return p;
}

// One command of a skipped frame.
struct Step
{
    int32_t frame;
    enum What
    {
        kPlace,
        kPlaceFirst,
        kRemove,
        kBackground
    } what;
    int32_t depth;
    Place place;
};

struct Scenario
{
    const char* fault;
    bool backward;
    std::vector<Step> steps;
    Lines expected;
    uint32_t nodes; // nodes left before the application
};

Step At(int32_t frame, int32_t depth, const Place& place)
{
    return {frame, Step::kPlace, depth, place};
}
Step RemoveAt(int32_t frame, int32_t depth)
{
    return {frame, Step::kRemove, depth, Place()};
}

// Collects the steps through the commands' AddToGotoState and applies the state.
Lines Replay(const Scenario& s, uint32_t* nodes)
{
    Commands commands;
    QvxGotoState state(s.backward, nullptr);
    for (const Step& step : s.steps)
    {
        QvxFrameCommand* command = nullptr;
        switch (step.what)
        {
        case Step::kPlace:
            command = commands.Add(step.place, step.depth);
            break;
        case Step::kPlaceFirst:
            command = commands.AddFirstVersion(step.place.id, step.depth, step.place.tx);
            break;
        case Step::kRemove:
            command = commands.AddRemove(step.depth);
            break;
        case Step::kBackground:
            command = commands.AddBackground();
            break;
        }
        command->AddToGotoState(&state, step.frame);
    }
    *nodes = state.NodeCount();
    RecordingGotoTarget target;
    state.Apply(&target);
    return target.lines;
}

TEST_F(GotoStateTest, SkippedFramesFoldIntoTheNetEffectPerDepth)
{
    Place moveColour;
    moveColour.move = true;
    moveColour.tx = 100;
    moveColour.redMult = 128;
    Place moveRatio;
    moveRatio.move = true;
    moveRatio.ratio = 65535;
    Place replaceNamed = ReplaceBy(9);
    replaceNamed.name = "swapped";
    Place third = NewAt(4, 60);
    third.third = true;
    Place moveThird;
    moveThird.move = true;
    moveThird.third = true;

    const std::vector<Scenario> scenarios = {
        {"placed and removed within the skipped frames is never created",
         false,
         {At(1, 3, NewAt(5, 20, "gone")), RemoveAt(2, 3)},
         {},
         0},
        {"placed and removed with an unload handler is created and removed so the handler runs",
         false,
         {At(1, 3, NewAt(5, 20, "gone", true)), RemoveAt(2, 3)},
         {"add d=3 id=5 tx=20 red=1 ratio=0.00 flags=06 filters=0 blend=0 name=gone events=1 frame=1 place=4",
          "remove d=3 any", "changed"},
         2},
        {"going backward a placement with an unload handler removed again simply cancels",
         true,
         {At(0, 3, NewAt(5, 20, "gone", true)), RemoveAt(1, 3)},
         {},
         0},
        {"moves of a depth keep one node: matrix of the last move with one, colour of an earlier move",
         false,
         {At(1, 2, moveColour), At(2, 2, MoveMatrix(300)), At(3, 2, moveRatio)},
         {"move d=2 id=262144 tx=300 red=0.5 ratio=1.00 flags=1D filters=0 blend=0", "changed"},
         1},
        {"going backward removes cancel placements and record nothing for other depths",
         true,
         {At(0, 1, NewAt(5, 20)), At(0, 2, NewAt(6, 40)), RemoveAt(1, 1), RemoveAt(1, 7)},
         {"add d=2 id=6 tx=40 red=1 ratio=0.00 flags=06 filters=0 blend=0 name=- events=0 frame=0 place=4"},
         1},
        {"forward remove then place at one depth gives the removal first, then the placement",
         false,
         {RemoveAt(1, 4), At(2, 4, NewAt(9, 80, "again"))},
         {"remove d=4 any", "changed",
          "add d=4 id=9 tx=80 red=1 ratio=0.00 flags=06 filters=0 blend=0 name=again events=0 frame=2 place=4"},
         2},
        {"a removal of a depth moved within the skipped frames drops the move and records the removal",
         false,
         {At(1, 6, MoveMatrix(10)), RemoveAt(2, 6)},
         {"remove d=6 any", "changed"},
         1},
        {"a character placed then replaced within the skipped frames stays a placement of the new id",
         false,
         {At(1, 1, NewAt(5, 20, "kept")), At(3, 1, ReplaceBy(6))},
         {"add d=1 id=6 tx=20 red=1 ratio=0.00 flags=07 filters=0 blend=0 name=kept events=0 frame=3 place=4"},
         1},
        {"a replace of a character from before the goto replaces it, keeping the name of its command",
         false,
         {At(2, 1, replaceNamed)},
         {"replace d=1 id=9 tx=0 red=1 ratio=0.00 flags=02 filters=0 blend=0 name=swapped"},
         1},
        {"a move after a placement moves the new character, created at the placement's frame",
         false,
         {At(1, 8, NewAt(5, 20, "mover")), At(4, 8, MoveMatrix(500))},
         {"add d=8 id=5 tx=500 red=1 ratio=0.00 flags=07 filters=0 blend=0 name=mover events=0 frame=1 place=4"},
         1},
        {"depths are applied in the order first touched, not in depth order",
         false,
         {At(1, 9, NewAt(1, 10)), At(1, 2, NewAt(2, 20)), At(2, 9, MoveMatrix(30))},
         {"add d=9 id=1 tx=30 red=1 ratio=0.00 flags=07 filters=0 blend=0 name=- events=0 frame=1 place=4",
          "add d=2 id=2 tx=20 red=1 ratio=0.00 flags=06 filters=0 blend=0 name=- events=0 frame=1 place=4"},
         2},
        {"a first-version PlaceObject over a moved depth takes every component and keeps the move",
         false,
         {At(1, 5, MoveMatrix(10)), {2, Step::kPlaceFirst, 5, NewAt(12, 70)}},
         {"move d=5 id=12 tx=70 red=1 ratio=0.00 flags=07 filters=0 blend=0", "changed"},
         1},
        {"filters and blend mode of a PlaceObject3 survive a later move without them",
         false,
         {At(1, 3, third), At(2, 3, moveThird), At(3, 3, MoveMatrix(90))},
         {"add d=3 id=4 tx=90 red=1 ratio=0.00 flags=A7 filters=1 blend=3 name=- events=0 frame=1 place=4"},
         1},
        {"background colours add nothing",
         false,
         {{1, Step::kBackground, 0, Place()}},
         {},
         0},
    };
    for (const Scenario& s : scenarios)
    {
        SCOPED_TRACE(s.fault);
        uint32_t nodes = 0;
        const Lines lines = Replay(s, &nodes);
        EXPECT_EQ(lines, s.expected);
        EXPECT_EQ(nodes, s.nodes);
    }
}

TEST_F(GotoStateTest, NodesComeFromBlocksOfFiftyAndDroppedNodesAreReused)
{
    QvxGotoState state(false, nullptr);
    std::vector<QvxGotoDepthState*> nodes;
    for (int32_t i = 0; i < 120; ++i)
        nodes.push_back(state.CreateNode(1000 - i));
    EXPECT_EQ(state.BlockCount(), 3u);
    EXPECT_EQ(state.NodeCount(), 120u);

    for (int32_t i = 0; i < 10; ++i)
        state.DropNode(nodes[size_t(i) * 3]);
    EXPECT_EQ(state.FreeNodeCount(), 10u);
    EXPECT_EQ(state.NodeCount(), 110u);

    // The 10 returned nodes serve the next 10, then the third block's spare 30.
    for (int32_t i = 0; i < 40; ++i)
        ASSERT_NE(state.CreateNode(i), nullptr);
    EXPECT_EQ(state.FreeNodeCount(), 0u);
    EXPECT_EQ(state.BlockCount(), 3u);
    ASSERT_NE(state.CreateNode(5000), nullptr);
    EXPECT_EQ(state.BlockCount(), 4u);
    // The kernel fixture fails the test when the destructor leaves a block behind.
}

TEST_F(GotoStateTest, DepthIndexStaysSortedAndTheNewestNodeOfADepthIsFound)
{
    QvxGotoState state(false, nullptr);
    const int32_t depths[] = {40, 3, 17, 3, 99, 1, 17, 3};
    std::vector<QvxGotoDepthState*> made;
    for (int32_t d : depths)
        made.push_back(state.CreateNode(d));
    ASSERT_EQ(state.NodeCount(), 8u);
    for (uint32_t i = 1; i < state.NodeCount(); ++i)
        EXPECT_LE(state.NodeAt(i - 1)->depth, state.NodeAt(i)->depth);
    // Nodes of one depth keep their creation order; lookups answer the newest.
    EXPECT_EQ(state.NodeAt(1), made[1]);
    EXPECT_EQ(state.NodeAt(2), made[3]);
    EXPECT_EQ(state.NodeAt(3), made[7]);
    EXPECT_EQ(state.Find(3), made[7]);
    EXPECT_EQ(state.Find(17), made[6]);
    EXPECT_EQ(state.Find(2), nullptr);
    EXPECT_EQ(state.Find(100), nullptr);
    made[7]->flags |= QvxGotoDepthState::kRemoved;
    EXPECT_EQ(state.FindLive(3), nullptr);

    // Creation order is kept across depths, and a dropped node leaves both orders.
    state.DropNode(made[3]);
    std::vector<const QvxGotoDepthState*> order;
    for (const QvxGotoDepthState* n = state.Oldest(); n; n = state.NewerThan(n))
        order.push_back(n);
    const std::vector<const QvxGotoDepthState*> expected = {made[0], made[1], made[2], made[4],
                                                           made[5], made[6], made[7]};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(state.NodeCount(), 7u);
    EXPECT_EQ(state.NodeAt(2), made[7]);
}

TEST_F(GotoStateTest, NewNodeStartsUnsetAndRemovalNodesCarryTheRemovedFlag)
{
    QvxGotoState state(false, nullptr);
    QvxGotoDepthState* node = state.CreateNode(12);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->frame, -1);
    EXPECT_EQ(node->kind, QvxGotoDepthState::kKindFresh);
    EXPECT_EQ(node->flags, 0);
    for (QvxPlaceCommand* source : node->sources)
        EXPECT_EQ(source, nullptr);
    state.DropNode(node);

    // A reused node is fresh again.
    Commands commands;
    commands.AddRemove(12)->AddToGotoState(&state, 3);
    const QvxGotoDepthState* removal = state.Find(12);
    ASSERT_NE(removal, nullptr);
    EXPECT_EQ(removal, node);
    EXPECT_EQ(removal->kind, QvxGotoDepthState::kKindRemove);
    EXPECT_EQ(removal->flags, QvxGotoDepthState::kRemoved);
    EXPECT_EQ(removal->frame, -1);
    EXPECT_EQ(state.FreeNodeCount(), 0u);
}
} // namespace
