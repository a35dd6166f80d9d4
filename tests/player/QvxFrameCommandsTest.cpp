#include "player/QvxFrameCommands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "script/vm/actions/VASActionData.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/swf/SwfWriter.h"

namespace
{
using Bytes = std::vector<uint8_t>;

class FrameCommandsTest : public KernelTest
{
};

// A body with a NUL after it, as the loaders keep it.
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

void Filter(SwfWriter& w)
{
    // A blur filter: id 1, blur x and y (16.16), passes << 3.
    w.U8(1);
    w.U32(0x00020000);
    w.U32(0x00030000);
    w.U8(uint8_t(1 << 3));
}

// Clip actions: reserved, all flags, records {flags, size, [key], actions}, end.
void ClipActions(SwfWriter& w, bool wide, const std::vector<std::pair<uint32_t, Bytes>>& records)
{
    w.U16(0);
    uint32_t all = 0;
    for (const auto& r : records)
        all |= r.first;
    wide ? w.U32(all) : w.U16(uint16_t(all));
    for (const auto& r : records)
    {
        wide ? w.U32(r.first) : w.U16(uint16_t(r.first));
        w.U32(uint32_t(r.second.size()));
        w.Bytes(r.second);
    }
    wide ? w.U32(0) : w.U16(0);
}

struct PlaceCase
{
    const char* what;
    int tag;     // 4, 26, 70
    int version; // SWF version of the movie
    Bytes body;
    bool po1ColorTransform;
    // Expected:
    uint32_t characterId;
    int32_t depth;
    uint8_t flags;        // decoded has-flags
    uint8_t placeFlags;   // GetPlaceFlags
    QvxPlaceKind kind;
    const char* name;     // null: none
    uint16_t clipDepth;
    uint8_t blendMode;
    uint32_t filterCount;
    float tx;
    float redMultiply;
    std::vector<uint32_t> events; // the clip-event codes decoded
    uint32_t allEventFlags;
};

Bytes Po2(uint8_t flags, const std::function<void(SwfWriter&)>& rest)
{
    SwfWriter w;
    w.U8(flags);
    rest(w);
    return w.Take();
}

Bytes Po3(uint8_t flags, uint8_t flags2, const std::function<void(SwfWriter&)>& rest)
{
    SwfWriter w;
    w.U8(flags);
    w.U8(flags2);
    rest(w);
    return w.Take();
}

std::vector<PlaceCase> Cases()
{
    std::vector<PlaceCase> c;
    // PlaceObject with and without a colour transform.
    {
        SwfWriter w;
        w.U16(7);
        w.U16(3);
        w.Matrix(false, 0, 0, false, 0, 0, 200, 0);
        c.push_back({"PlaceObject without cxform", 4, 5, w.Take(), false, 7, 3, 0x07, 7, kQvxPlaceNew, nullptr, 0, 0, 0,
                     200, 1.0f, {}, 0});
    }
    {
        SwfWriter w;
        w.U16(8);
        w.U16(4);
        w.Matrix(false, 0, 0, false, 0, 0, 40, 0);
        // CXFORM with multiply terms only: red 128/256.
        w.Bits(0, 1);
        w.Bits(1, 1);
        w.Bits(9, 4);
        w.SBits(128, 9);
        w.SBits(256, 9);
        w.SBits(256, 9);
        w.Align();
        c.push_back({"PlaceObject with cxform", 4, 5, w.Take(), true, 8, 4, 0x0F, 15, kQvxPlaceNew, nullptr, 0, 0, 0, 40,
                     0.5f, {}, 0});
    }
    // PlaceObject2: place, move, replace; name and clip depth never reach the place flags.
    c.push_back({"PO2 place with name and clip depth", 26, 8, Po2(0x62 | 0x04, [](SwfWriter& w) {
                     w.U16(5);
                     w.U16(12);
                     w.Matrix(false, 0, 0, false, 0, 0, 20, 0);
                     w.String("ball");
                     w.U16(9);
                 }),
                 false, 12, 5, 0x46, 0x46, kQvxPlaceNew, "ball", 9, 0, 0, 20, 1.0f, {}, 0});
    c.push_back({"PO2 move", 26, 8, Po2(0x01 | 0x10, [](SwfWriter& w) {
                     w.U16(6);
                     w.U16(32768);
                 }),
                 false, kQvxNoCharacterId, 6, 0x10, 0x11, kQvxPlaceMoveOnly, nullptr, 0, 0, 0, 0, 1.0f, {}, 0});
    c.push_back({"PO2 replace", 26, 8, Po2(0x03, [](SwfWriter& w) {
                     w.U16(6);
                     w.U16(44);
                 }),
                 false, 44, 6, 0x02, 0x03, kQvxPlaceReplace, nullptr, 0, 0, 0, 0, 1.0f, {}, 0});
    // Clip actions: 16-bit event flags below SWF 6, 32-bit from 6 on.
    c.push_back({"PO2 clip actions SWF 5", 26, 5, Po2(0x82, [](SwfWriter& w) {
                     w.U16(2);
                     w.U16(1);
                     ClipActions(w, false, {{0x0001, {0x07, 0x00}}, {0x0002, {0x00}}});
                 }),
                 false, 1, 2, 0x02, 0x02, kQvxPlaceNew, nullptr, 0, 0, 0, 0, 1.0f, {0x1, 0x2}, 0x3});
    c.push_back({"PO2 clip actions SWF 6 with key press", 26, 6, Po2(0x82, [](SwfWriter& w) {
                     w.U16(2);
                     w.U16(1);
                     ClipActions(w, true, {{0x20000, {0x41, 0x00}}, {0x40000, {0x00}}});
                 }),
                 false, 1, 2, 0x02, 0x02, kQvxPlaceNew, nullptr, 0, 0, 0, 0, 1.0f, {0x20000, 0x40000}, 0x60000});
    // PlaceObject3: blend 0 and 15 become 1, five filters keep four; events always 32-bit.
    c.push_back({"PO3 blend 0", 70, 8, Po3(0x02, 0x02, [](SwfWriter& w) {
                     w.U16(1);
                     w.U16(3);
                     w.U8(0);
                 }),
                 false, 3, 1, 0x82, 0x82, kQvxPlaceNew, nullptr, 0, 1, 0, 0, 1.0f, {}, 0});
    c.push_back({"PO3 blend 15 and cache byte", 70, 8, Po3(0x02, 0x06, [](SwfWriter& w) {
                     w.U16(1);
                     w.U16(3);
                     w.U8(15);
                     w.U8(1);
                 }),
                 false, 3, 1, 0x82, 0x82, kQvxPlaceNew, nullptr, 0, 1, 0, 0, 1.0f, {}, 0});
    c.push_back({"PO3 blend 14 kept", 70, 8, Po3(0x02, 0x02, [](SwfWriter& w) {
                     w.U16(1);
                     w.U16(3);
                     w.U8(14);
                 }),
                 false, 3, 1, 0x82, 0x82, kQvxPlaceNew, nullptr, 0, 14, 0, 0, 1.0f, {}, 0});
    c.push_back({"PO3 five filters keep four, then clip actions", 70, 5, Po3(0x82, 0x01, [](SwfWriter& w) {
                     w.U16(2);
                     w.U16(3);
                     w.U8(5);
                     for (int i = 0; i < 5; ++i)
                         Filter(w);
                     ClipActions(w, true, {{0x10, {0x00}}});
                 }),
                 false, 3, 2, 0x22, 0x22, kQvxPlaceNew, nullptr, 0, 0, 4, 0, 1.0f, {0x10}, 0x10});
    return c;
}

TEST_F(FrameCommandsTest, PlaceBodiesDecodeToTheirFieldsKindsAndPlaceFlags)
{
    for (const PlaceCase& pc : Cases())
    {
        SCOPED_TRACE(pc.what);
        Kept kept(pc.body);
        QvxPlaceCommand* command = nullptr;
        alignas(QvxPlaceObject2Tag) unsigned char storage[sizeof(QvxPlaceObject2Tag) + sizeof(QvxPlaceObjectTag)];
        if (pc.tag == 4)
            command = new (storage) QvxPlaceObjectTag(kept.data.data(), kept.size, pc.po1ColorTransform);
        else
            command = new (storage) QvxPlaceObject2Tag(kept.data.data(), kept.size, pc.version >= 6, pc.tag == 70);

        QvxPlaceCommandData data;
        command->DecodeBody(&data);
        EXPECT_EQ(data.params.characterId, pc.characterId);
        EXPECT_EQ(data.params.depth, pc.depth);
        EXPECT_EQ(data.params.flags, pc.flags);
        EXPECT_EQ(command->GetPlaceFlags(), pc.placeFlags);
        if (pc.tag != 70)
        {
            EXPECT_EQ(command->GetPlaceFlags() & 0xA0, 0);
        }
        EXPECT_EQ(data.kind, pc.kind);
        if (pc.name)
        {
            ASSERT_NE(data.name, nullptr);
            EXPECT_STREQ(data.name, pc.name);
            // The name points into the kept body, not at a copy.
            EXPECT_GE(data.name, reinterpret_cast<const char*>(kept.data.data()));
            EXPECT_LT(data.name, reinterpret_cast<const char*>(kept.data.data() + kept.size));
        }
        else
        {
            EXPECT_EQ(data.name, nullptr);
        }
        EXPECT_EQ(data.params.clipDepth, pc.clipDepth);
        EXPECT_EQ(data.params.blendMode, pc.blendMode);
        EXPECT_EQ(data.params.filters.Size(), pc.filterCount);
        if (pc.filterCount > 0)
        {
            EXPECT_FLOAT_EQ(data.params.filters[0].blurX, 2.0f);
        }
        EXPECT_FLOAT_EQ(data.params.matrix.tx, pc.tx);
        EXPECT_FLOAT_EQ(data.params.colorTransform.redMultiply, pc.redMultiply);
        EXPECT_EQ(data.allEventFlags, pc.allEventFlags);
        if (pc.flags & kQvxPlaceRatio)
        {
            EXPECT_NEAR(data.params.ratio, 32768.0f / 65535.0f, 1e-6);
        }

        if (pc.events.empty())
        {
            EXPECT_EQ(data.clipEvents, nullptr);
            EXPECT_EQ(command->ClipEventHandlers(), nullptr);
        }
        else
        {
            ASSERT_NE(data.clipEvents, nullptr);
            ASSERT_EQ(data.clipEvents->Size(), pc.events.size());
            for (uint32_t i = 0; i < pc.events.size(); ++i)
            {
                const QvxClipEventHandler& h = (*data.clipEvents)[i];
                EXPECT_EQ(h.event.code, pc.events[i]);
                EXPECT_EQ(h.event.keyCode, (pc.events[i] & 0x20000) ? 0x41 : 0);
                ASSERT_NE(h.actions, nullptr);
                EXPECT_EQ(h.actions->GetBytes()[h.actions->GetLength() - 1], 0x00);
            }
            // Decoded once and shared: a second decode and the direct query give the same list.
            QvxPlaceCommandData again;
            command->DecodeBody(&again);
            EXPECT_EQ(again.clipEvents, data.clipEvents);
            EXPECT_EQ(command->ClipEventHandlers(), data.clipEvents);
        }
        command->~QvxPlaceCommand();
    }
}

// The key-press record's key code counts in its size: the action bytes are one fewer.
TEST_F(FrameCommandsTest, KeyPressKeyCodeIsNotPartOfTheActions)
{
    Kept kept(Po2(0x82, [](SwfWriter& w) {
        w.U16(1);
        w.U16(1);
        ClipActions(w, true, {{0x20000, {0x20, 0x07, 0x00}}});
    }));
    QvxPlaceObject2Tag command(kept.data.data(), kept.size, true, false);
    const QvxClipEventList* list = command.ClipEventHandlers();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Size(), 1u);
    EXPECT_EQ((*list)[0].event.keyCode, 0x20);
    ASSERT_EQ((*list)[0].actions->GetLength(), 2u);
    EXPECT_EQ((*list)[0].actions->GetBytes()[0], 0x07);
}

// Record sizes from the file are claims: 0 with key press, 0xFFFFFFFF and one past the
// body end the list; nothing is read or allocated past the body.
TEST_F(FrameCommandsTest, HostileClipActionSizesEndTheListInsideTheBody)
{
    struct Row
    {
        const char* what;
        uint32_t flags;
        uint32_t size;
        uint32_t expectedHandlers;
    };
    const Row rows[] = {
        {"size 0 with key press", 0x20000, 0, 1},
        {"size 0xFFFFFFFF", 0x1, 0xFFFFFFFFu, 1},
        {"size one past the body", 0x1, 3, 1},
        {"size 0 without key press is an empty handler", 0x1, 0, 2},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        Kept kept(Po2(0x82, [&](SwfWriter& w) {
            w.U16(1);
            w.U16(1);
            w.U16(0);
            w.U32(0x3);
            // A sound first record, then the hostile one with two bytes after its size.
            w.U32(0x2);
            w.U32(1);
            w.U8(0);
            w.U32(row.flags);
            w.U32(row.size);
            w.U8(0);
            w.U8(0);
        }));
        QvxPlaceObject2Tag command(kept.data.data(), kept.size, true, false);
        const QvxClipEventList* list = command.ClipEventHandlers();
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->Size(), row.expectedHandlers);
        EXPECT_EQ((*list)[0].event.code, 0x2u);
    }
}

// Cut bodies read as zeros: no read leaves the kept bytes (ASan would see it).
TEST_F(FrameCommandsTest, CutBodiesDecodeWithoutReadingPastThem)
{
    const Bytes full = Po3(0xFF, 0x07, [](SwfWriter& w) {
        w.U16(1);
        w.U16(2);
        w.Matrix(true, 65536, 65536, false, 0, 0, 10, 10);
        w.U8(0); // empty CXFORMWITHALPHA
        w.U16(3);
        w.String("n");
        w.U16(4);
        w.U8(1);
        Filter(w);
        w.U8(3);
        w.U8(1);
        ClipActions(w, true, {{0x1, {0x00}}});
    });
    for (size_t cut = 0; cut <= full.size(); ++cut)
    {
        SCOPED_TRACE(cut);
        // A heap block of exactly the cut length plus the NUL.
        std::vector<uint8_t> bytes(full.begin(), full.begin() + long(cut));
        bytes.push_back(0);
        bytes.shrink_to_fit();
        for (bool third : {false, true})
        {
            QvxPlaceObject2Tag command(bytes.data(), uint32_t(cut), true, third);
            QvxPlaceCommandData data;
            command.DecodeBody(&data);
            // Both flag bytes have the move and character bits.
            EXPECT_EQ(data.kind, cut > 0 ? kQvxPlaceReplace : kQvxPlaceNew);
            if (third && cut >= 4)
            {
                EXPECT_EQ(data.params.depth, 1);
            }
            if (third && cut >= 6)
            {
                EXPECT_EQ(data.params.characterId, 2u);
            }
            if (cut == full.size() && third)
            {
                EXPECT_STREQ(data.name, "n");
                ASSERT_NE(data.clipEvents, nullptr);
                EXPECT_EQ(data.clipEvents->Size(), 1u);
            }
            if (data.name)
            {
                EXPECT_LE(std::strlen(data.name), cut);
            }
        }
    }
}

class RecordingTarget : public QvxFrameCommandTarget
{
public:
    void AddDisplayObject(const QvxPlaceCommandData& data) override { calls.push_back("add " + Describe(data)); }
    void MoveDisplayObject(const QvxPlaceParams& params) override
    {
        calls.push_back("move " + std::to_string(params.depth));
    }
    void ReplaceDisplayObject(const QvxPlaceCommandData& data) override { calls.push_back("replace " + Describe(data)); }
    void RemoveFromDepthList(int32_t depth, uint32_t id) override
    {
        calls.push_back("remove " + std::to_string(depth) + " " + std::to_string(id));
    }
    void SetBackgroundColorCommand(VColor color) override { calls.push_back("background " + std::to_string(color.argb)); }
    static std::string Describe(const QvxPlaceCommandData& d)
    {
        return std::to_string(d.params.depth) + " " + std::to_string(d.params.characterId) + " " +
               (d.name ? d.name : "-");
    }
    std::vector<std::string> calls;
};

TEST_F(FrameCommandsTest, ExecuteSendsEachKindToItsSpriteOperation)
{
    Kept place(Po2(0x22, [](SwfWriter& w) {
        w.U16(3);
        w.U16(9);
        w.String("a");
    }));
    Kept move(Po2(0x01, [](SwfWriter& w) { w.U16(3); }));
    Kept replace(Po2(0x03, [](SwfWriter& w) {
        w.U16(3);
        w.U16(10);
    }));
    QvxPlaceObject2Tag c1(place.data.data(), place.size, true, false);
    QvxPlaceObject2Tag c2(move.data.data(), move.size, true, false);
    QvxPlaceObject2Tag c3(replace.data.data(), replace.size, true, false);
    QvxRemoveObjectTag r1(3, 10);
    QvxRemoveObjectTag r2(4, kQvxNoCharacterId);
    QvxSetBackgroundColorTag bg(VColor::FromRgba(1, 2, 3, 255));
    RecordingTarget target;
    for (QvxFrameCommand* c : std::initializer_list<QvxFrameCommand*>{&c1, &c2, &c3, &r1, &r2, &bg})
        c->Execute(&target);
    const std::vector<std::string> expected = {
        "add 3 9 a", "move 3", "replace 3 10 -", "remove 3 10", "remove 4 262144",
        "background " + std::to_string(0xFF010203u)};
    EXPECT_EQ(target.calls, expected);
}

TEST_F(FrameCommandsTest, ScriptPlacementFlagsNameOnlyWhatIsGiven)
{
    QvxPlaceParams p;
    p.flags = 0xFF;
    p.filters.Resize(2);
    VColorTransform ct;
    VMatrix2D m;
    p.Set(5, 0x4001, true, ct, false, m, 0.5f, 3, true, 4);
    EXPECT_EQ(p.flags, kQvxPlaceColorTransform | kQvxPlaceBlendMode);
    EXPECT_EQ(p.filters.Size(), 0u);
    EXPECT_EQ(p.depth, 0x4001);
    EXPECT_EQ(p.characterId, 5u);
    EXPECT_EQ(p.clipDepth, 3);
    EXPECT_EQ(p.blendMode, 4);
    p.Set(5, 1, false, ct, true, m, 0, 0, false, 0);
    EXPECT_EQ(p.flags, kQvxPlaceMatrix);
}
} // namespace
