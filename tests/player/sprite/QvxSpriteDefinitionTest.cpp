/*
 * Builds small movies in memory, loads them through the real tag loaders and checks the sprite
 * definitions that result: frame counts, the commands of each frame, labels, log texts and
 * behaviour on damaged bodies. A test fills a nested tag list, wraps it in a DefineSprite, loads
 * the movie and then fetches the definition by its id. The last test takes movies from the corpus
 * instead and compares the loader with a second, independent reader of the placement tags. Both
 * sides are reduced to the same plain record of fields, so a difference points at the decoding or
 * at the assignment of commands to frames.
 */
#include "player/sprite/QvxSpriteDefinition.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "loader/resource/QvxResourceHandle.h"
#include "loader/tags/QvxTagWalk.h"
#include "player/QvxFrameCommands.h"
#include "player/QvxPlayerTagLoaders.h"
#include "script/vm/actions/VASActionTagLoaders.h"
#include "script/vm/actions/VASDoActionTag.h"
#include "tests/loader/LoadProcessTestSupport.h"
#include "tests/support/Corpus.h"
#include "tests/support/Inflate.h"

namespace
{
using Bytes = std::vector<uint8_t>;

class SpriteDefinitionTest : public LoadProcessTest
{
protected:
    // The loaders must be registered before the first load, as the tests expect the player's and
    // the action tags to become commands.
    void SetUp() override
    {
        LoadProcessTest::SetUp();
        Qvx_RegisterPlayerTagLoaders();
        VAS_RegisterActionTagLoaders();
    }

    QvxMovieLoadData* LoadVersion(const SwfTags& tags, uint8_t version = 8)
    {
        SwfMovie movie;
        movie.version = version;
        movie.tags = tags;
        return Load(movie.Build());
    }

    // Looks in the movie loaded last, so a load has to come first. An unknown id and a resource of
    // another kind both give null; the type code check is what makes the downcast valid. The
    // handle is local, so the raw pointer returned carries no reference with it.
    QvxSpriteDefinition* Sprite(uint32_t id)
    {
        QvxResourceHandle handle;
        if (!m_movie->LoadData()->HandleById(&handle, id))
            return nullptr;
        QvxResource* resource = handle.GetResource();
        if (!resource || resource->TypeCode() != kQvxResourceSprite)
            return nullptr;
        return static_cast<QvxSpriteDefinition*>(resource);
    }
};

// Flag 0x02 says that a character id follows the depth and nothing else does. Depth 9 with id 1
// becomes the bytes 02 09 00 01 00.
Bytes PlaceBody(uint16_t depth, uint16_t id)
{
    return Body([&](SwfWriter& w) {
        w.U8(0x02);
        w.U16(depth);
        w.U16(id);
    });
}

Bytes LabelBody(const std::string& name)
{
    return Body([&](SwfWriter& w) { w.String(name); });
}

// Declared count 0 counts as one frame; a trailing command without ShowFrame closes one
// loaded frame holding it; frames never loaded answer an empty list.
TEST_F(SpriteDefinitionTest, DeclaredAndLoadedFrameCountsFollowTheBody)
{
    // The expected frameCount is the declared number with a minimum of 1, while loaded counts the
    // frames the body closed. lastFrameCommands is compared only in rows with a trailing place.
    struct Row
    {
        const char* what;
        uint16_t declared;
        int showFrames;
        bool trailingPlace;
        uint32_t frameCount, loaded, lastFrameCommands;
    };
    const Row rows[] = {
        {"count 0, nothing", 0, 0, false, 1, 0, 0},
        {"count 0, trailing place", 0, 0, true, 1, 1, 1},
        {"count 3, two frames", 3, 2, false, 3, 2, 0},
        {"count 2, two frames and a trailing place", 2, 2, true, 2, 3, 1},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        SwfTags nested;
        for (int i = 0; i < row.showFrames; ++i)
        {
            // One placement before each ShowFrame gives every closed frame exactly one command,
            // which the loop over FrameTagList relies on.
            nested.Add(26, PlaceBody(uint16_t(i + 1), 1));
            nested.ShowFrame();
        }
        // Depth 9 does not occur in the loop above, so finding it later proves that the last frame
        // holds the trailing command and not one of an earlier frame.
        if (row.trailingPlace)
            nested.Add(26, PlaceBody(9, 1));
        SwfTags tags;
        tags.AddSprite(5, row.declared, nested);
        tags.ShowFrame();
        tags.End();
        LoadVersion(tags);
        QvxSpriteDefinition* sprite = Sprite(5);
        ASSERT_NE(sprite, nullptr);
        EXPECT_EQ(sprite->FrameCount(), row.frameCount);
        EXPECT_EQ(sprite->LoadedFrameCount(), row.loaded);
        for (uint32_t f = 0; f < uint32_t(row.showFrames); ++f)
        {
            EXPECT_EQ(sprite->FrameTagList(f).count, 1u);
        }
        if (row.loaded > 0)
        {
            // The trailing command lies in the last loaded frame: index 0 in the second row, index
            // 2 in the fourth, where two ShowFrames closed frames 0 and 1.
            QvxFrameTagList last = sprite->FrameTagList(row.loaded - 1);
            if (row.trailingPlace)
            {
                ASSERT_EQ(last.count, row.lastFrameCommands);
                QvxPlaceCommandData data;
                static_cast<QvxPlaceCommand*>(last.commands[0])->DecodeBody(&data);
                EXPECT_EQ(data.params.depth, 9);
            }
        }
        // The loaded count is the first index without a frame. In the third row this is index 2,
        // which the sprite declared but its body never reached.
        QvxFrameTagList beyond = sprite->FrameTagList(row.loaded);
        EXPECT_EQ(beyond.commands, nullptr);
        EXPECT_EQ(beyond.count, 0u);
        // The sprite's commands are its own: the main timeline's frame has none.
        EXPECT_EQ(m_movie->LoadData()->FrameTagList(0).count, 0u);
        // Only the fourth row loads more than it declares, 3 frames against 2, and that one extra
        // frame costs one error.
        EXPECT_EQ(m_log->Count(kQvxLogError), row.loaded > row.frameCount ? 1u : 0u) << m_log->Text(kQvxLogError);
    }
}

TEST_F(SpriteDefinitionTest, ExtraShowFramesAreLoggedAndKept)
{
    SwfTags nested;
    for (int i = 0; i < 3; ++i)
    {
        // Tag 28 holds nothing but a depth. Frame f gets depth f + 1, so a command that slipped
        // into a neighbouring frame would show.
        nested.Add(28, Body([&](SwfWriter& w) { w.U16(uint16_t(i + 1)); }));
        nested.ShowFrame();
    }
    SwfTags tags;
    tags.AddSprite(7, 1, nested);
    tags.ShowFrame();
    tags.End();
    LoadVersion(tags);
    QvxSpriteDefinition* sprite = Sprite(7);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->FrameCount(), 1u);
    EXPECT_EQ(sprite->LoadedFrameCount(), 3u);
    for (uint32_t f = 0; f < 3; ++f)
    {
        QvxFrameTagList frame = sprite->FrameTagList(f);
        ASSERT_EQ(frame.count, 1u);
        EXPECT_EQ(static_cast<QvxRemoveObjectTag*>(frame.commands[0])->Depth(), int32_t(f + 1));
    }
    // One error for each frame past the declared one: the second and the third. The number in the
    // text is the count reached at that moment, hence 2 and then 3.
    EXPECT_EQ(m_log->Count(kQvxLogError), 2u);
    EXPECT_TRUE(m_log->Has(kQvxLogError, "An extra frame is found for sprite id = 7, framecnt = 1, actual frames = 2\n"));
    EXPECT_TRUE(m_log->Has(kQvxLogError, "An extra frame is found for sprite id = 7, framecnt = 1, actual frames = 3\n"));
}

TEST_F(SpriteDefinitionTest, LabelsAreCaseSensitiveAndButtonLabelsExact)
{
    SwfTags nested;
    nested.Add(43, LabelBody("_over"));
    nested.Add(43, LabelBody("Go"));
    nested.ShowFrame();
    nested.Add(43, LabelBody("go"));
    nested.Add(43, LabelBody("_Down"));
    nested.ShowFrame();
    nested.Add(43, LabelBody("Go"));
    nested.ShowFrame();
    SwfTags tags;
    tags.AddSprite(3, 3, nested);
    tags.ShowFrame();
    tags.End();
    LoadVersion(tags);
    QvxSpriteDefinition* sprite = Sprite(3);
    ASSERT_NE(sprite, nullptr);
    // Frame 1 carries "_Down" with a capital letter, which must not count as a button state; the
    // flag for "_over" stands alone.
    EXPECT_EQ(sprite->ButtonStateLabels(), QvxSpriteDefinition::kLabelOver);
    // 99 is no frame of this sprite, so a lookup that reports success without writing the index
    // fails the next comparison.
    uint32_t frame = 99;
    ASSERT_TRUE(sprite->FrameByLabel("go", &frame, false));
    EXPECT_EQ(frame, 1u);
    ASSERT_TRUE(sprite->FrameByLabel("Go", &frame, false));
    EXPECT_EQ(frame, 2u); // the later one wins
    EXPECT_FALSE(sprite->FrameByLabel("GO", &frame, false));
    // With the last argument true, a text that is no label is read as a frame number counted from
    // 1, so "2" gives index 1. With false the same text is looked up as a label only and is not
    // found.
    ASSERT_TRUE(sprite->FrameByLabel("2", &frame, true));
    EXPECT_EQ(frame, 1u);
    EXPECT_FALSE(sprite->FrameByLabel("2", &frame, false));
    // The message counts frames from 0: the label set in the third frame takes the name from the
    // first.
    EXPECT_TRUE(m_log->Has(kQvxLogError, "AddFrameName(2, 'Go') -- frame name already assigned to frame 0; overriding\n"));
    // Labels of a sprite are not the movie's.
    EXPECT_FALSE(m_movie->LoadData()->FrameByLabel("Go", &frame, false));
}

// A DefineSprite inside a DefineSprite is skipped with a warning; the outer sprite keeps
// its remaining commands, and a DoAction inside the sprite lands in the sprite's frame.
TEST_F(SpriteDefinitionTest, NestedDefineSpriteIsSkippedAndTheOuterKeepsItsCommands)
{
    SwfTags inner;
    inner.Add(26, PlaceBody(1, 1));
    inner.ShowFrame();
    SwfTags nested;
    // The inner sprite stands first, so the place and action after it are found only if the loader
    // steps over its whole body and goes on at the right offset.
    nested.AddSprite(9, 1, inner);
    nested.Add(26, PlaceBody(4, 1));
    nested.Add(12, {0x00});
    nested.ShowFrame();
    SwfTags tags;
    tags.AddSprite(8, 1, nested);
    tags.ShowFrame();
    tags.End();
    LoadVersion(tags);
    QvxSpriteDefinition* outer = Sprite(8);
    ASSERT_NE(outer, nullptr);
    // The skipped sprite must leave no resource behind under its id.
    EXPECT_EQ(Sprite(9), nullptr);
    ASSERT_EQ(outer->LoadedFrameCount(), 1u);
    QvxFrameTagList frame = outer->FrameTagList(0);
    // ShowFrame closes the frame and is not a command itself, so the place and the action are all
    // that remain, in body order.
    ASSERT_EQ(frame.count, 2u);
    EXPECT_NE(dynamic_cast<QvxPlaceObject2Tag*>(frame.commands[0]), nullptr);
    EXPECT_NE(dynamic_cast<VASDoActionTag*>(frame.commands[1]), nullptr);
    EXPECT_EQ(m_movie->LoadData()->FrameTagList(0).count, 0u);
    EXPECT_TRUE(m_log->Has(kQvxLogWarning, "inside a DefineSprite, skipped")) << m_log->Text(kQvxLogWarning);
    // The nested tags are reported inside the sprite: DefineSprite 9, PlaceObject2, DoAction,
    // ShowFrame, End; the inner sprite's own tags are not opened.
    std::vector<uint32_t> inside;
    for (const SeenTag& t : m_observer->tags)
        if (t.inside)
            inside.push_back(t.code);
    EXPECT_EQ(inside, (std::vector<uint32_t>{39, 26, 12, 1, 0}));
}

// A 10-byte sprite that declares 65535 frames keeps only the entries its body can close.
TEST_F(SpriteDefinitionTest, HugeDeclaredFrameCountCostsNoMemoryUpFront)
{
    SwfTags nested;
    nested.ShowFrame();
    nested.ShowFrame();
    SwfTags tags;
    tags.AddSprite(4, 65535, nested);
    tags.ShowFrame();
    tags.End();
    LoadVersion(tags);
    QvxSpriteDefinition* sprite = Sprite(4);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->FrameCount(), 65535u);
    EXPECT_EQ(sprite->LoadedFrameCount(), 2u);
    // The body is 2 bytes of id, 2 of frame count, two ShowFrames and an End of 2 bytes each, 10
    // in all. At 2 bytes for the shortest tag it can hold at most 10 / 2 = 5 tags, and so no more
    // frames than that.
    EXPECT_LE(sprite->FrameSlotCount(), 5u);
    // Index 60000 lies below the declared count but has no slot, so the lookup must go by the
    // stored frames and not by FrameCount.
    EXPECT_EQ(sprite->FrameTagList(60000).count, 0u);
}

TEST_F(SpriteDefinitionTest, ParseTracesNameTheSpriteTheCommandsAndTheBackground)
{
    SwfTags nested;
    // 0x21 joins the move flag 0x01 and the name flag 0x20. There is no character id, so the name
    // follows directly after the depth.
    nested.Add(26, Body([](SwfWriter& w) {
        w.U8(0x21);
        w.U16(3);
        w.String("clip");
    }));
    nested.ShowFrame();
    SwfTags tags;
    // The colour bytes 10 20 30 appear in the trace as the decimal numbers 16 32 48.
    tags.Add(9, Body([](SwfWriter& w) { w.Rgb(0x102030); }));
    tags.AddSprite(5, 2, nested);
    tags.ShowFrame();
    tags.End();
    LoadVersion(tags);
    for (const char* text : {"  sprite\n  char id = 5\n", "  frames = 2\n", "  PlaceObject2\n", "  depth = 3\n",
                             "  name = clip\n", "    * (move)\n", "  ShowFrame (sprite, char id = 5)\n",
                             "  -- sprite END, char id = 5 --\n", "  SetBackgroundColor: (16 32 48)\n"})
        EXPECT_TRUE(m_log->Has(kQvxLogParse, text)) << text;
    QvxFrameTagList main = m_movie->LoadData()->FrameTagList(0);
    ASSERT_EQ(main.count, 1u);
    // The tag stores three colour bytes without alpha; the command adds an opaque 0xFF in front.
    EXPECT_EQ(static_cast<QvxSetBackgroundColorTag*>(main.commands[0])->Color().argb, 0xFF102030u);
}

// Hostile sprite bodies: cut frame counts, a DefineSprite that claims more than the file,
// clip-action sizes of 0 and 0xFFFFFFFF. They load under ASan and decode every command.
TEST_F(SpriteDefinitionTest, HostileSpriteBodiesLoadAndDecode)
{
    std::vector<SwfTags> movies(4);
    movies[0].Add(39, {0x01}); // no frame count
    movies[0].End();
    SwfTags nested;
    // 0x82 announces an id and clip actions. The single event record has size 0, which leaves no
    // room even for the key code its event flag calls for.
    nested.Add(26, Body([](SwfWriter& w) {
        w.U8(0x82);
        w.U16(1);
        w.U16(1);
        w.U16(0);
        w.U32(1);
        w.U32(0x20000);
        w.U32(0);
    }));
    nested.Add(70, Body([](SwfWriter& w) {
        w.U8(0x80);
        w.U8(0x01);
        w.U16(1);
        w.U8(200); // a filter count the body cannot hold
        w.U8(1);
    }));
    // The same kind of record with a size of 0xFFFFFFFF. Added to an offset in 32 bits it would
    // wrap round, so the size has to be compared with the bytes that are left.
    nested.Add(26, Body([](SwfWriter& w) {
        w.U8(0x80);
        w.U16(1);
        w.U16(0);
        w.U32(1);
        w.U32(1);
        w.U32(0xFFFFFFFFu);
    }));
    movies[1].AddSprite(2, 1, nested);
    movies[1].End();
    // The header claims 0x7FFFFFFF bytes, but only the 8 bytes added next are there.
    movies[2].AddRawHeader(39, 0x7FFFFFFF, true);
    movies[2].AddRaw({2, 0, 1, 0, 0x40, 0x06, 1, 0});
    movies[3].AddRawHeader(39, 6, false);
    movies[3].AddRaw({2, 0, 1, 0, 0x3F, 0x06}); // a nested long header cut by the sprite's end
    for (size_t i = 0; i < movies.size(); ++i)
    {
        SCOPED_TRACE(i);
        // The SWF format stores clip event flags in 16 bits up to version 5 and in 32 bits from
        // version 6, so the same bytes take a different path through the decoder in each.
        for (uint8_t version : {5, 6})
        {
            QvxMovieLoadData* data = LoadVersion(movies[i], version);
            ASSERT_TRUE(m_headerRead);
            // A damaged body must not stall the load; it has to reach the finished state or a
            // later one.
            EXPECT_GE(data->GetLoadState(), QvxMovieLoadData::kFinished);
            if (QvxSpriteDefinition* sprite = Sprite(2))
            {
                for (uint32_t f = 0; f < sprite->LoadedFrameCount(); ++f)
                {
                    QvxFrameTagList frame = sprite->FrameTagList(f);
                    for (uint32_t c = 0; c < frame.count; ++c)
                        if (auto* place = dynamic_cast<QvxPlaceCommand*>(frame.commands[c]))
                        {
                            QvxPlaceCommandData decoded;
                            place->DecodeBody(&decoded);
                            // All placements above use depth 1, so another value means that the
                            // decoder read at the wrong offset.
                            EXPECT_EQ(decoded.params.depth, 1);
                            if (const QvxClipEventList* list = place->ClipEventHandlers())
                            {
                                // Each clip action list announces one event record. The decoder
                                // may keep it or drop it, but must not make up more.
                                EXPECT_LE(list->Size(), 1u);
                            }
                        }
                }
                if (i == 1)
                {
                    // No ShowFrame closes this body, so all three placements end up together in
                    // the one trailing frame.
                    EXPECT_EQ(sprite->FrameTagList(0).count, 3u);
                }
            }
            else
            {
                // Movie 1 is the one with complete sprite framing, so its definition must exist.
                // For the others a missing sprite is an accepted result.
                EXPECT_NE(i, 1u);
            }
        }
    }
}

// Remove and background tags have fixed sizes: a body cut short gives no command (and
// so no frame of zeros at a damaged end), only a warning.
TEST_F(SpriteDefinitionTest, CutFixedSizeTagsGiveNoCommand)
{
    struct Row
    {
        uint16_t code;
        Bytes whole;
    };
    // The complete sizes are 4, 2 and 3 bytes for tags 5, 28 and 9.
    const Row rows[] = {{5, {1, 0, 2, 0}}, {28, {2, 0}}, {9, {1, 2, 3}}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.code);
        SwfTags tags;
        tags.Add(row.code, row.whole);
        // The second tag lacks just its last byte. Of the pair one command and one warning must
        // remain.
        tags.Add(row.code, Bytes(row.whole.begin(), row.whole.end() - 1));
        tags.ShowFrame();
        tags.End();
        // The count before the load is subtracted, so warnings of earlier rows do not matter.
        const size_t before = m_log->Count(kQvxLogWarning);
        QvxMovieLoadData* data = LoadVersion(tags);
        EXPECT_EQ(data->FrameTagList(0).count, 1u);
        EXPECT_EQ(m_log->Count(kQvxLogWarning) - before, 1u) << m_log->Text(kQvxLogWarning);
    }
}

// --- The corpus --------------------------------------------------------------------------

// The fields of a PlaceObject2/3 read here straight from the SWF format.
struct PlaceFields
{
    // The id starts as kQvxNoCharacterId so that a placement without an id differs from one with
    // id 0. The kind is 0 for a new placement, 1 for a move and 2 for a replacement.
    uint32_t depth = 0, id = kQvxNoCharacterId, clipDepth = 0, kind = 0;
    uint8_t flags = 0;
    std::string name;
    bool hasName = false;
    bool operator==(const PlaceFields& o) const
    {
        return depth == o.depth && id == o.id && clipDepth == o.clipDepth && kind == o.kind && flags == o.flags &&
               name == o.name && hasName == o.hasName;
    }
};

// Reads bits from the highest of each byte downwards, as SWF packs them. Past the end it delivers
// zero bits while the position still advances, so a cut body cannot lead to a read outside the
// buffer. The bytes are borrowed and must outlive the cursor.
class BitCursor
{
public:
    BitCursor(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}
    uint32_t Bits(int count)
    {
        uint32_t v = 0;
        for (int i = 0; i < count; ++i)
        {
            size_t byte = m_bit / 8;
            uint32_t bit = byte < m_n ? (m_p[byte] >> (7 - m_bit % 8)) & 1 : 0;
            v = v << 1 | bit;
            ++m_bit;
        }
        return v;
    }
    // Rounds up to a byte boundary and leaves an aligned position alone: bit 13 goes to 16, bit 16
    // stays.
    void Align() { m_bit = (m_bit + 7) / 8 * 8; }
    uint32_t U8() { Align(); return Bits(8); }
    uint32_t U16()
    {
        // The low byte is read in a statement of its own because C++ does not fix the order of two
        // reads within one expression. The bytes 34 12 give 0x1234.
        uint32_t lo = U8();
        return lo | U8() << 8;
    }
    size_t Byte() const { return m_bit / 8; }
    size_t Size() const { return m_n; }

private:
    const uint8_t* m_p;
    size_t m_n;
    size_t m_bit = 0;
};

// Reads the fields in stream order, since every optional field shifts the start of those after it.
// The matrix, the colour transform and the ratio are read merely to get past them. The second flag
// byte exists in PlaceObject3 alone and counts as 0 otherwise.
PlaceFields ReadPlace(const uint8_t* p, size_t n, bool third)
{
    PlaceFields f;
    BitCursor c(p, n);
    uint32_t flags = c.U8();
    uint32_t flags2 = third ? c.U8() : 0;
    f.depth = c.U16();
    if (flags & 0x02)
        f.id = c.U16();
    if (flags & 0x04)
    {
        c.Align();
        // Scale and rotation each have a presence bit and a bit width of their own. The
        // translation that follows has no presence bit and is always there.
        if (c.Bits(1))
        {
            int nb = int(c.Bits(5));
            c.Bits(nb);
            c.Bits(nb);
        }
        if (c.Bits(1))
        {
            int nb = int(c.Bits(5));
            c.Bits(nb);
            c.Bits(nb);
        }
        int nb = int(c.Bits(5));
        c.Bits(nb);
        c.Bits(nb);
    }
    if (flags & 0x08)
    {
        c.Align();
        uint32_t add = c.Bits(1), mult = c.Bits(1);
        int nb = int(c.Bits(4));
        // Four channels for each term present: with both terms and 8 bits per value this skips 8 *
        // 4 * 2 = 64 bits. That is more than the result can hold, but the value is dropped and
        // only the position counts.
        c.Bits(nb * 4 * int(add + mult));
    }
    if (flags & 0x10)
        c.U16();
    if (flags & 0x20)
    {
        // A lone zero byte is still a name, an empty one, so presence is recorded apart from the
        // text. The loop ends at the zero byte or at the end of the body.
        f.hasName = c.Byte() < n;
        c.Align();
        while (c.Byte() < n)
        {
            char ch = char(c.U8());
            if (!ch)
                break;
            f.name += ch;
        }
    }
    if (flags & 0x40)
        f.clipDepth = c.U16();
    // Brings the flags into the form of GetPlaceFlags. The mask 0x5F clears 0x20 (name) and 0x80
    // (clip actions), and these two bits are then reused for the filter and blend mode flags of
    // the second byte.
    f.flags = uint8_t(flags & 0x5F);
    if (flags2 & 0x01)
        f.flags |= 0x20;
    if (flags2 & 0x02)
        f.flags |= 0x80;
    // Flags 0x02 give 0, 0x01 gives 1 and 0x03 gives 2; without the move bit the id does not
    // matter.
    f.kind = !(flags & 1) ? 0 : (flags & 2) ? 2 : 1;
    return f;
}

// The loader's side of the comparison. A null name becomes an empty text with hasName false, which
// keeps it distinct from a name that is present but empty.
PlaceFields FromCommand(QvxPlaceCommand* command)
{
    QvxPlaceCommandData d;
    command->DecodeBody(&d);
    PlaceFields f;
    f.depth = uint32_t(d.params.depth);
    f.id = d.params.characterId;
    f.clipDepth = d.params.clipDepth;
    f.kind = d.kind;
    f.flags = command->GetPlaceFlags();
    f.hasName = d.name != nullptr;
    f.name = d.name ? d.name : "";
    return f;
}

// Appends in command order and passes over commands of other classes. The order matters because
// the lists are compared entry by entry.
void CollectPlaces(const QvxFrameTagList& frame, std::vector<PlaceFields>* out)
{
    for (uint32_t i = 0; i < frame.count; ++i)
        if (auto* place = dynamic_cast<QvxPlaceObject2Tag*>(frame.commands[i]))
            out->push_back(FromCommand(place));
}

// A file that cannot be opened gives an empty result, which the caller's check for at least 9
// bytes then reports.
Bytes ReadWholeFile(const std::string& path)
{
    Bytes bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb"))
    {
        uint8_t chunk[65536];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + got);
        std::fclose(f);
    }
    return bytes;
}

// Every PlaceObject2/3 of the corpus, on the main timeline and in each sprite, decodes to
// the fields the format gives, and the load reports exactly the tags the walk does.
TEST_F(SpriteDefinitionTest, CorpusPlacementsAndReportedTagsMatchAPlainWalk)
{
    std::vector<std::string> files = Corpus::Files("tags");
    for (const std::string& f : Corpus::Files("movies"))
        files.push_back(f);
    ASSERT_FALSE(files.empty());
    size_t compared = 0, places = 0, sprites = 0;
    for (const std::string& path : files)
    {
        SCOPED_TRACE(path);
        Bytes file = ReadWholeFile(path);
        ASSERT_GE(file.size(), 9u);
        // Only the plain walk uses these inflated bytes. The loader later gets the file as it is
        // and does its own inflating, so that path is tested as well.
        Bytes plain = file[0] == 'C' ? InflateMovie(file) : file;
        if (file[0] != 'F' && file[0] != 'C')
            continue; // LZMA movies are not read by this loader
        // Byte 8, the start of the stage rectangle, is read below.
        if (plain.size() < 9)
            continue;

        struct Walked
        {
            uint32_t code;
            int64_t offset;
            bool inside;
        };
        std::vector<Walked> walked;
        std::map<uint32_t, std::vector<PlaceFields>> expected; // 0: main timeline
        std::map<uint32_t, int> spriteIds;
        {
            QvxStream stream(plain.data(), plain.size(), nullptr, nullptr);
            const uint32_t bits = plain[8] >> 3;
            // The length is stored with its low byte first. The top byte is widened to unsigned
            // before the shift, so a length of 2 GB or more does not turn negative.
            const int64_t declared = int64_t(plain[4] | plain[5] << 8 | plain[6] << 16 | uint32_t(plain[7]) << 24);
            const int64_t end = declared < int64_t(plain.size()) ? declared : int64_t(plain.size());
            stream.SetStreamEnd(end);
            // Skips the 8-byte header, the stage rectangle (a 5-bit width and four values of that
            // width, rounded up to bytes) and 4 bytes of frame rate and frame count. A width of 15
            // gives 65 bits, so 9 bytes, and the first tag lies at 8 + 9 + 4 = 21.
            stream.Seek(8 + (5 + 4 * bits + 7) / 8 + 4);
            uint32_t current = 0;
            Qvx_WalkTags(stream, end, [&](QvxStream&, const QvxTagInfo& info, bool inside) {
                walked.push_back({info.TagType, info.TagOffset, inside});
                const uint8_t* body = plain.data() + info.TagDataOffset;
                const size_t length = size_t(info.TagLength);
                // Any tag outside a sprite ends the previous sprite, so later placements are not
                // booked under its id.
                if (!inside)
                    current = 0;
                if (!inside && info.TagType == 39 && length >= 2)
                {
                    current = uint32_t(body[0] | body[1] << 8);
                    ++spriteIds[current];
                }
                if (info.TagType == 26 || info.TagType == 70)
                    expected[inside ? current : 0].push_back(ReadPlace(body, length, info.TagType == 70));
                // An End tag stops the walk only on the main timeline; one inside a sprite closes
                // just that sprite.
                return inside || info.TagType != 0;
            });
        }

        // The observer is emptied before the load so that entry i on both sides belongs to the
        // same file.
        m_observer->tags.clear();
        QvxMovieLoadData* data = Load(file);
        ASSERT_TRUE(m_headerRead);
        ++compared;
        ASSERT_EQ(m_observer->tags.size(), walked.size());
        for (size_t i = 0; i < walked.size(); ++i)
        {
            EXPECT_EQ(m_observer->tags[i].code, walked[i].code) << i;
            EXPECT_EQ(m_observer->tags[i].offset, walked[i].offset) << i;
            EXPECT_EQ(m_observer->tags[i].inside != 0, walked[i].inside) << i;
        }

        std::vector<PlaceFields> main;
        for (uint32_t frame = 0; frame < data->LoadedFrameCount(); ++frame)
            CollectPlaces(data->FrameTagList(frame), &main);
        // For a movie without main placements the index operator adds an empty list here. This
        // happens before the loop over the map starts, and the loop passes over key 0.
        EXPECT_TRUE(main == expected[0]);
        places += main.size();
        for (const auto& entry : expected)
        {
            // When an id is defined more than once, the walk has gathered the placements of all
            // its bodies in one list, while a lookup yields a single definition. Such sprites are
            // left out.
            if (entry.first == 0 || spriteIds[entry.first] != 1)
                continue;
            QvxSpriteDefinition* sprite = Sprite(entry.first);
            ASSERT_NE(sprite, nullptr) << entry.first;
            ++sprites;
            std::vector<PlaceFields> loaded;
            for (uint32_t frame = 0; frame < sprite->LoadedFrameCount(); ++frame)
                CollectPlaces(sprite->FrameTagList(frame), &loaded);
            // Equal sizes must be certain before the loop below uses one index for both lists.
            ASSERT_EQ(loaded.size(), entry.second.size()) << entry.first;
            for (size_t i = 0; i < loaded.size(); ++i)
                EXPECT_TRUE(loaded[i] == entry.second[i]) << entry.first << " #" << i << " depth " << loaded[i].depth
                                                          << " vs " << entry.second[i].depth;
            places += loaded.size();
        }
    }
    // Lower limits that keep the test from passing on a corpus where hardly anything was compared.
    EXPECT_GT(compared, 100u);
    EXPECT_GT(places, 1000u);
    EXPECT_GT(sprites, 50u);
}
} // namespace
