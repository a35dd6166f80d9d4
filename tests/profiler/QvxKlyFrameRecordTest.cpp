/*
 * Fills one frame record with recognisable values, writes it at each protocol version from 0 to
 * 26, reads it back into a new record and compares the two. The filling helpers build the record,
 * the size functions add up the bytes a version should take, and the Expect functions walk both
 * records side by side, with a default value standing in for a field the version omits. Size and
 * Expect functions hold the same version limits separately, so a change of the wire layout must be
 * made in both. Framed messages and the server state then go through the same round trip.
 */
#include "profiler/QvxKlyFrameRecord.h"

#include <gtest/gtest.h>

#include <string>

#include "profiler/QvxKlyByteStream.h"
#include "profiler/QvxKlyMsgKinds.h"
#include "profiler/QvxKlyServerState.h"
#include "tests/profiler/KlyWire.h"
#include "tests/support/KernelFixture.h"

using namespace KlyWire;

// The frame record and the server state through every protocol version: each field
// that a version leaves out must be left out by the writer and skipped by the reader,
// and everything else must survive. The expected sizes are worked out here from the
// wire tables, independently of the writer.

namespace
{
class KlyFrameRecordTest : public KernelTest
{
};

constexpr uint32_t kVersions = 27; // 0 to 26

// A text travels as a 4-byte length and its characters, with no terminator: "one" takes 4 + 3 = 7
// bytes and an empty text takes 4.
uint32_t TextSize(const VString& s) { return 4 + uint32_t(s.GetSize()); }

// ---- filling

QvxKlyCallRecord* Call(uint64_t key, std::initializer_list<QvxKlyCallRecord*> children = {})
{
    // The other numbers follow from the key, so a value that lands in the wrong record or field
    // stands out: key 2 gives start 20, end 25 and sequence 3. The caller receives the creation
    // reference and must release it or hand it to a parent.
    QvxKlyCallRecord* call = new QvxKlyCallRecord;
    call->m_key = key;
    call->m_startTicks = key * 10;
    call->m_endTicks = key * 10 + 5;
    call->m_sequence = uint32_t(key + 1);
    for (QvxKlyCallRecord* child : children)
    {
        call->m_children.PushBack(child);
        // The list keeps a reference of its own, so dropping the creation reference makes the
        // parent the child's owner. Nested Call expressions rely on this: a child passed in here
        // must not be released again by whoever made it.
        child->Release();
    }
    return call;
}

// A base of 0 makes a node without a record and leaves the six record values at their defaults. A
// base of 9 gives the record 9 to 14, value1 109, value2 209 and a false first flag, since 9 is
// odd. Children are taken over in the same way as in Call.
QvxKlyStatNode* Node(const char* name, uint32_t recordBase, std::initializer_list<QvxKlyStatNode*> children = {})
{
    QvxKlyStatNode* node = new QvxKlyStatNode;
    node->m_name = name;
    node->m_flag1 = recordBase % 2 == 0;
    node->m_flag2 = true;
    node->m_value1 = recordBase + 100;
    node->m_value2 = recordBase + 200;
    node->m_hasRecord = recordBase != 0;
    for (uint32_t i = 0; i < 6 && recordBase; ++i)
        node->m_record[i] = recordBase + i;
    for (QvxKlyStatNode* child : children)
    {
        node->m_children.PushBack(child);
        child->Release();
    }
    return node;
}

// The frame record holds its three root nodes by value, so a root can't be pushed in as a pointer.
// A temporary node is built with Node, copied field by field and released; the copied list keeps
// the children alive after that. A field added to Node must be copied here too, or the roots will
// lack it.
void FillNode(QvxKlyStatNode& node, const char* name, uint32_t recordBase, std::initializer_list<QvxKlyStatNode*> children)
{
    QvxKlyStatNode* made = Node(name, recordBase, children);
    node.m_name = made->m_name;
    node.m_flag1 = made->m_flag1;
    node.m_flag2 = made->m_flag2;
    node.m_value1 = made->m_value1;
    node.m_value2 = made->m_value2;
    node.m_hasRecord = made->m_hasRecord;
    for (int i = 0; i < 6; ++i)
        node.m_record[i] = made->m_record[i];
    node.m_children = made->m_children;
    made->Release();
}

// The shift by 33 puts value1 beyond 32 bits, so cutting it to four bytes on the wire would change
// it: key 17 gives 17 * 2^33, whose low 32 bits are zero.
QvxKlyFunctionDesc Desc(uint64_t key, const char* name)
{
    QvxKlyFunctionDesc desc;
    desc.key = key;
    desc.name = name;
    desc.length = uint32_t(key + 1);
    desc.value1 = key << 33;
    desc.value2 = uint32_t(key + 2);
    desc.value3 = uint32_t(key + 3);
    return desc;
}

// Adds the given number of calls and one function. With base 300 and two calls the entries are 300
// to 301 and 301 to 302, both with a count of 302, and the function's key is 307. The ticks are
// shifted by 34 so that they need more than 32 bits.
void FillFlat(QvxKlyFlatFunctionStats& flat, uint64_t base, int calls)
{
    for (int i = 0; i < calls; ++i)
        flat.m_calls.PushBack(QvxKlyCallEntry{base + i, base + i + 1, uint32_t(base + 2), (base + i) << 34});
    flat.m_functions.PushBack(Desc(base + 7, "fn"));
}

// The lists filled here get one or two entries with differing text lengths, so a reader that takes
// a wrong number of bytes for one entry spoils what comes after it. The caller owns the returned
// reference.
QvxKlyMovieRecord* Movie()
{
    QvxKlyMovieRecord* m = new QvxKlyMovieRecord;
    m->m_values[0] = 1;
    m->m_values[1] = 2;
    m->m_values[2] = 3;
    m->m_name = "clip.swf";
    m->m_swfVersion = 8;
    // 550.5 and 400.25 are exact in binary floating point, so the comparison after the round trip
    // can ask for equality without a tolerance.
    m->m_width = 550.5f;
    m->m_height = 400.25f;
    m->m_frameRate = 24;
    m->m_frameCount = 10;
    QvxKlyMarker marker;
    marker.name = "m1";
    marker.count = 3;
    m->m_markers.PushBack(marker);
    marker.name = "mark2";
    marker.count = 4;
    m->m_markers.PushBack(marker);
    QvxKlyBufferRecord buffer;
    buffer.values[0] = 5;
    buffer.values[1] = 6;
    buffer.values[2] = 7;
    buffer.pairs.PushBack(QvxKlyTimePair{1, 1000});
    // 2^40 would turn into 0 if the ticks were narrowed to 32 bits on the way.
    buffer.pairs.PushBack(QvxKlyTimePair{2, 1ull << 40});
    m->m_buffers.PushBack(buffer);
    FillFlat(m->m_flat, 10, 1);
    m->m_lines.m_lines.PushBack(QvxKlyLineEntry{70, 71, 72});
    QvxKlyLineFile file;
    file.key = 80;
    file.name = "f.as";
    m->m_lines.m_files.PushBack(file);
    m->m_tree.m_name = "t";
    m->m_tree.m_calls.PushBack(Call(90, {Call(91)}));
    // PushBack has taken its own reference, so the one Call returned is given up here; without
    // this the call and its child would outlive the movie.
    m->m_tree.m_calls[0]->Release();
    m->m_tree.m_functions.PushBack(Desc(100, "g"));
    return m;
}

// Gives the parts compared by ExpectFrame contents of their own, including those that only some
// versions carry, because an omitted field can be told from a transmitted one only when its
// original value isn't the default. The caller must release the record.
QvxKlyFrameRecord* FilledRecord()
{
    QvxKlyFrameRecord* r = new QvxKlyFrameRecord;
    // The eight bytes all differ, so exchanged halves or a shifted read change the number.
    r->m_frameValue = 0x0102030405060708ull;
    r->m_value2 = 11;
    for (int i = 0; i < kKlyTimeCategoryCount; ++i)
        r->AddTicks(QvxKlyTimeCategory(i), 100 + i);
    for (int i = 0; i < QvxKlyFrameRecord::kValueCount; ++i)
        r->m_values[i] = 200 + i;
    r->m_movies.PushBack(Movie());
    r->m_movies[0]->Release();
    FillFlat(r->m_flat, 300, 2);
    r->m_tree.m_name = "tree";
    r->m_tree.m_calls.PushBack(Call(1, {Call(2, {Call(3)}), Call(4)}));
    r->m_tree.m_calls[0]->Release();
    for (uint32_t v : {5u, 6u, 7u})
        r->m_valueList.PushBack(v);
    r->m_wideValueList.PushBack(1ull << 40);
    r->m_wideValueList.PushBack(3);
    // The trees mix nodes with and without a record at different depths: root1 and its grandchild
    // have one, the child between them has none. That makes both forms of the optional record
    // occur within a single tree.
    FillNode(r->m_statTree1, "root1", 9, {Node("child", 0, {Node("grandchild", 21)})});
    FillNode(r->m_statTree2, "root2", 0, {});
    FillNode(r->m_statTree3, "root3", 31, {Node("c3", 41)});
    QvxKlyImageRecord image;
    image.value1 = 1;
    image.text1 = "img";
    image.text2 = "lib";
    image.value2 = 2;
    image.flag = true;
    for (uint32_t i = 0; i < 5; ++i)
        image.values[i] = 3 + i;
    r->m_images.PushBack(image);
    r->m_oldCalls.m_calls.PushBack(QvxKlyOldCall{1, 2, true, 3});
    QvxKlyOldFunction old;
    old.key = 4;
    old.value1 = 5;
    old.value2 = 6;
    old.name = "old";
    r->m_oldCalls.m_functions.PushBack(old);
    return r;
}

// ---- sizes from the wire tables

uint32_t FlatDescSize(const QvxKlyFunctionDesc& d, uint32_t v)
{
    // Key, name and length are present at every version; value1 and value2 add 8 + 4 bytes from
    // version 9 and value3 adds 4 from version 13. For "fn" that makes 18 bytes at version 8, 30
    // at version 9 and 34 at version 13.
    return 8 + TextSize(d.name) + 4 + (v >= 9 ? 12 : 0) + (v >= 13 ? 4 : 0);
}

// The two 4s are the list counts, which are written even for empty lists. A call entry takes 28
// bytes: two 8-byte keys, a 4-byte count and 8 bytes of ticks.
uint32_t FlatSize(const QvxKlyFlatFunctionStats& f, uint32_t v)
{
    uint32_t size = 4 + 28 * f.m_calls.Size() + 4;
    for (const QvxKlyFunctionDesc& d : f.m_functions)
        size += FlatDescSize(d, v);
    return size;
}

uint32_t CallSize(const QvxKlyCallRecord* c)
{
    // Key, start and end take 8 bytes each, the sequence and the child count 4 each. The children
    // follow with the same layout, so the four calls of the frame's tree take 4 * 32 = 128 bytes.
    uint32_t size = 8 + 8 + 8 + 4 + 4;
    for (const QvxKlyCallRecord* child : c->m_children)
        size += CallSize(child);
    return size;
}

uint32_t TreeSize(const QvxKlyTreeFunctionStats& t)
{
    // No version is needed here, because the callers add tree statistics only from version 25 on,
    // where the function descriptions have their full set of fields.
    uint32_t size = TextSize(t.m_name) + 4 + 4;
    for (const QvxKlyCallRecord* c : t.m_calls)
        size += CallSize(c);
    for (const QvxKlyFunctionDesc& d : t.m_functions)
        size += 8 + TextSize(d.name) + 4 + 8 + 4 + 4;
    return size;
}

uint32_t LineSize(const QvxKlyLineStats& l)
{
    uint32_t size = 4 + 20 * l.m_lines.Size() + 4;
    for (const QvxKlyLineFile& f : l.m_files)
        size += 8 + TextSize(f.name);
    return size;
}

// The three leading values, the buffers and the flat statistics are present throughout; the rest
// arrives in steps at versions 4, 6, 9 and 25. Marker names come later than the markers: the two
// markers filled in above take 4 + 4 + 4 = 12 bytes at version 10 and 4 + 10 + 13 = 27 at version
// 11.
uint32_t MovieSize(const QvxKlyMovieRecord* m, uint32_t v)
{
    uint32_t size = 12;
    if (v >= 4)
        size += TextSize(m->m_name) + 4 + 4 + 4 + 4 + 4;
    if (v >= 6)
    {
        size += 4;
        for (const QvxKlyMarker& marker : m->m_markers)
            size += (v >= 11 ? TextSize(marker.name) : 0) + 4;
    }
    size += 4;
    for (const QvxKlyBufferRecord& b : m->m_buffers)
        size += 12 + 4 + 12 * b.pairs.Size();
    size += FlatSize(m->m_flat, v);
    if (v >= 9)
        size += LineSize(m->m_lines);
    if (v >= 25)
        size += TreeSize(m->m_tree);
    return size;
}

// Below version 12 the record is a single 4-byte value, present even when there is no record. From
// version 12 a one-byte flag takes its place, followed by six 4-byte values only if the flag is
// set, so a node without a record shrinks by 3 bytes and one with a record grows by 21.
uint32_t NodeSize(const QvxKlyStatNode& n, uint32_t v)
{
    uint32_t size = TextSize(n.m_name) + 1 + 1 + 4 + 4 + (v < 12 ? 4 : 1 + (n.m_hasRecord ? 24 : 0)) + 4;
    for (const QvxKlyStatNode* child : n.m_children)
        size += NodeSize(*child, v);
    return size;
}

uint32_t FrameSize(const QvxKlyFrameRecord* r, uint32_t v)
{
    // The ranges overlap, so the reductions add up: 20 values below version 14, 23 at versions 14
    // and 15, 24 from 16 to 23 and 25 from version 24. ExpectFrame names the fields that are
    // missing.
    uint32_t values = 25 - (v < 16 ? 1 : 0) - (v < 14 ? 3 : 0) - (v < 24 ? 1 : 0);
    // The twelve 4-byte ticks are followed up to version 20 by another 4-byte field, which takes
    // up space on the wire but has no counterpart in the comparison.
    uint32_t size = 8 + 4 + 12 * 4 + (v <= 20 ? 4 : 0) + values * 4;
    size += 4;
    for (const QvxKlyMovieRecord* m : r->m_movies)
        size += MovieSize(m, v);
    if (v >= 15)
        size += FlatSize(r->m_flat, v);
    if (v >= 25)
        size += TreeSize(r->m_tree);
    size += 4 + 4 * r->m_valueList.Size();
    if (v >= 9)
        size += 4 + 8 * r->m_wideValueList.Size();
    size += NodeSize(r->m_statTree1, v);
    // Up to version 18 one more node stands between the first and second trees. It is 22 bytes
    // long below version 12 and 19 after that, and the reader must step over it or the second tree
    // would start in the wrong place.
    if (v <= 18)
        size += 4 + 2 + 8 + (v < 12 ? 4 : 1) + 4; // the empty node
    if (v >= 3)
        size += NodeSize(r->m_statTree2, v);
    if (v >= 7)
        size += NodeSize(r->m_statTree3, v);
    if (v >= 17)
    {
        size += 4;
        for (const QvxKlyImageRecord& i : r->m_images)
            size += 4 + TextSize(i.text1) + TextSize(i.text2) + 4 + 1 + 20;
    }
    // The old call lists end with version 7 and the wide value list starts with version 9, so
    // version 8 has neither.
    if (v <= 7)
    {
        size += 4 + 25 * r->m_oldCalls.m_calls.Size() + 4;
        for (const QvxKlyOldFunction& f : r->m_oldCalls.m_functions)
            size += 8 + 8 + 4 + TextSize(f.name);
    }
    return size;
}

// ---- comparison of what was written with what was read at version v

void ExpectFlat(const QvxKlyFlatFunctionStats& a, const QvxKlyFlatFunctionStats& b, uint32_t v)
{
    // A fatal assertion leaves only the helper it stands in. It therefore protects the indexing
    // below from lists of different length, while the calling comparison carries on and can report
    // further differences.
    ASSERT_EQ(a.m_calls.Size(), b.m_calls.Size());
    for (uint32_t i = 0; i < a.m_calls.Size(); ++i)
    {
        EXPECT_EQ(a.m_calls[i].callerKey, b.m_calls[i].callerKey);
        EXPECT_EQ(a.m_calls[i].calleeKey, b.m_calls[i].calleeKey);
        EXPECT_EQ(a.m_calls[i].callCount, b.m_calls[i].callCount);
        EXPECT_EQ(a.m_calls[i].ticks, b.m_calls[i].ticks);
    }
    ASSERT_EQ(a.m_functions.Size(), b.m_functions.Size());
    for (uint32_t i = 0; i < a.m_functions.Size(); ++i)
    {
        const QvxKlyFunctionDesc& x = a.m_functions[i];
        const QvxKlyFunctionDesc& y = b.m_functions[i];
        EXPECT_EQ(x.key, y.key);
        EXPECT_EQ(Str(x.name), Str(y.name));
        EXPECT_EQ(x.length, y.length);
        EXPECT_EQ(v >= 9 ? x.value1 : 0, y.value1);
        EXPECT_EQ(v >= 9 ? x.value2 : 0, y.value2);
        EXPECT_EQ(v >= 13 ? x.value3 : 0, y.value3);
    }
}

// Walks both trees in step; the child counts are checked at each level before the recursion
// indexes into them.
void ExpectCall(const QvxKlyCallRecord* a, const QvxKlyCallRecord* b)
{
    EXPECT_EQ(a->m_key, b->m_key);
    EXPECT_EQ(a->m_startTicks, b->m_startTicks);
    EXPECT_EQ(a->m_endTicks, b->m_endTicks);
    EXPECT_EQ(a->m_sequence, b->m_sequence);
    ASSERT_EQ(a->m_children.Size(), b->m_children.Size());
    for (uint32_t i = 0; i < a->m_children.Size(); ++i)
        ExpectCall(a->m_children[i], b->m_children[i]);
}

// `present` false: the reader must have left the statistics empty.
void ExpectTree(const QvxKlyTreeFunctionStats& a, const QvxKlyTreeFunctionStats& b, bool present)
{
    // The original always has contents here, so for a version without the tree the comparison has
    // to be against emptiness and must stop before the field checks.
    if (!present)
    {
        EXPECT_TRUE(b.m_name.IsEmpty());
        EXPECT_EQ(b.m_calls.Size(), 0u);
        EXPECT_EQ(b.m_functions.Size(), 0u);
        return;
    }
    EXPECT_EQ(Str(a.m_name), Str(b.m_name));
    ASSERT_EQ(a.m_calls.Size(), b.m_calls.Size());
    for (uint32_t i = 0; i < a.m_calls.Size(); ++i)
        ExpectCall(a.m_calls[i], b.m_calls[i]);
    ASSERT_EQ(a.m_functions.Size(), b.m_functions.Size());
    for (uint32_t i = 0; i < a.m_functions.Size(); ++i)
    {
        EXPECT_EQ(a.m_functions[i].key, b.m_functions[i].key);
        EXPECT_EQ(Str(a.m_functions[i].name), Str(b.m_functions[i].name));
        EXPECT_EQ(a.m_functions[i].value1, b.m_functions[i].value1);
        EXPECT_EQ(a.m_functions[i].value3, b.m_functions[i].value3);
    }
}

void ExpectNode(const QvxKlyStatNode& a, const QvxKlyStatNode& b, uint32_t v)
{
    EXPECT_EQ(Str(a.m_name), Str(b.m_name));
    EXPECT_EQ(a.m_flag1, b.m_flag1);
    EXPECT_EQ(a.m_flag2, b.m_flag2);
    EXPECT_EQ(a.m_value1, b.m_value1);
    EXPECT_EQ(a.m_value2, b.m_value2);
    // Below version 12 only the record's first value travels, and 0 means no record.
    EXPECT_EQ(v >= 12 ? a.m_hasRecord : a.m_hasRecord && a.m_record[0] != 0, b.m_hasRecord);
    // The condition picks the original's value only for positions that travelled. For root1 at
    // version 11 that means 9 followed by five zeros, at version 12 the full 9 to 14; a node
    // without a record must read back as six zeros at both.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(a.m_hasRecord && (v >= 12 || i == 0) ? a.m_record[i] : 0, b.m_record[i]) << i;
    ASSERT_EQ(a.m_children.Size(), b.m_children.Size());
    for (uint32_t i = 0; i < a.m_children.Size(); ++i)
        ExpectNode(*a.m_children[i], *b.m_children[i], v);
}

// Used for trees a version doesn't carry, to show that the reader left the new record's node
// untouched and didn't fill it from neighbouring bytes.
void ExpectEmptyNode(const QvxKlyStatNode& n)
{
    EXPECT_TRUE(n.m_name.IsEmpty());
    EXPECT_FALSE(n.m_hasRecord);
    EXPECT_EQ(n.m_children.Size(), 0u);
}

void ExpectMovie(const QvxKlyMovieRecord* a, const QvxKlyMovieRecord* b, uint32_t v)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(a->m_values[i], b->m_values[i]);
    EXPECT_EQ(v >= 4 ? Str(a->m_name) : "", Str(b->m_name));
    EXPECT_EQ(v >= 4 ? a->m_swfVersion : 0, b->m_swfVersion);
    EXPECT_EQ(v >= 4 ? a->m_width : 0, b->m_width);
    EXPECT_EQ(v >= 4 ? a->m_height : 0, b->m_height);
    EXPECT_EQ(v >= 4 ? a->m_frameRate : 0, b->m_frameRate);
    EXPECT_EQ(v >= 4 ? a->m_frameCount : 0, b->m_frameCount);
    ASSERT_EQ(v >= 6 ? a->m_markers.Size() : 0, b->m_markers.Size());
    // The loop follows the list that was read, because below version 6 that list is empty while
    // the original still holds two markers.
    for (uint32_t i = 0; i < b->m_markers.Size(); ++i)
    {
        // From version 6 to 10 a marker travels as its count alone, and the reader has to supply
        // the fixed name "Marker".
        EXPECT_EQ(v >= 11 ? Str(a->m_markers[i].name) : "Marker", Str(b->m_markers[i].name));
        EXPECT_EQ(a->m_markers[i].count, b->m_markers[i].count);
    }
    ASSERT_EQ(a->m_buffers.Size(), b->m_buffers.Size());
    for (uint32_t i = 0; i < a->m_buffers.Size(); ++i)
    {
        EXPECT_EQ(a->m_buffers[i].values[2], b->m_buffers[i].values[2]);
        ASSERT_EQ(a->m_buffers[i].pairs.Size(), b->m_buffers[i].pairs.Size());
        for (uint32_t j = 0; j < a->m_buffers[i].pairs.Size(); ++j)
        {
            EXPECT_EQ(a->m_buffers[i].pairs[j].key, b->m_buffers[i].pairs[j].key);
            EXPECT_EQ(a->m_buffers[i].pairs[j].ticks, b->m_buffers[i].pairs[j].ticks);
        }
    }
    ExpectFlat(a->m_flat, b->m_flat, v);
    ASSERT_EQ(v >= 9 ? a->m_lines.m_lines.Size() : 0, b->m_lines.m_lines.Size());
    ASSERT_EQ(v >= 9 ? a->m_lines.m_files.Size() : 0, b->m_lines.m_files.Size());
    if (v >= 9)
    {
        EXPECT_EQ(a->m_lines.m_lines[0].value2, b->m_lines.m_lines[0].value2);
        EXPECT_EQ(Str(a->m_lines.m_files[0].name), Str(b->m_lines.m_files[0].name));
    }
    ExpectTree(a->m_tree, b->m_tree, v >= 25);
}

void ExpectFrame(const QvxKlyFrameRecord* a, const QvxKlyFrameRecord* b, uint32_t v)
{
    EXPECT_EQ(a->m_frameValue, b->m_frameValue);
    EXPECT_EQ(a->m_value2, b->m_value2);
    for (int i = 0; i < kKlyTimeCategoryCount; ++i)
        EXPECT_EQ(a->GetTicks(QvxKlyTimeCategory(i)), b->GetTicks(QvxKlyTimeCategory(i))) << "category " << i;
    for (int i = 0; i < QvxKlyFrameRecord::kValueCount; ++i)
    {
        // The values are numbered from 16 in the wire table. Index 3 is therefore field 19,
        // missing below version 16; indexes 12 to 14 are fields 28 to 30, missing below 14; and
        // index 15 is field 31, missing below 24. These are the same 1, 3 and 1 values that
        // FrameSize subtracts.
        const int field = 16 + i;
        const bool present = !(field == 19 && v < 16) && !(field >= 28 && field <= 30 && v < 14) && !(field == 31 && v < 24);
        EXPECT_EQ(present ? a->m_values[i] : 0, b->m_values[i]) << "field " << field;
    }
    ASSERT_EQ(a->m_movies.Size(), b->m_movies.Size());
    ExpectMovie(a->m_movies[0], b->m_movies[0], v);
    if (v >= 15)
        ExpectFlat(a->m_flat, b->m_flat, v);
    else
    {
        // Sizes are unsigned, so a sum of 0 shows both lists to be empty.
        EXPECT_EQ(b->m_flat.m_calls.Size() + b->m_flat.m_functions.Size(), 0u);
    }
    ExpectTree(a->m_tree, b->m_tree, v >= 25);
    ASSERT_EQ(a->m_valueList.Size(), b->m_valueList.Size());
    EXPECT_EQ(a->m_valueList[2], b->m_valueList[2]);
    ASSERT_EQ(v >= 9 ? a->m_wideValueList.Size() : 0, b->m_wideValueList.Size());
    if (v >= 9)
    {
        EXPECT_EQ(a->m_wideValueList[0], b->m_wideValueList[0]);
    }
    ExpectNode(a->m_statTree1, b->m_statTree1, v);
    if (v >= 3)
        ExpectNode(a->m_statTree2, b->m_statTree2, v);
    else
        ExpectEmptyNode(b->m_statTree2);
    if (v >= 7)
        ExpectNode(a->m_statTree3, b->m_statTree3, v);
    else
        ExpectEmptyNode(b->m_statTree3);
    ASSERT_EQ(v >= 17 ? a->m_images.Size() : 0, b->m_images.Size());
    if (v >= 17)
    {
        const QvxKlyImageRecord& x = a->m_images[0];
        const QvxKlyImageRecord& y = b->m_images[0];
        EXPECT_EQ(x.value1, y.value1);
        EXPECT_EQ(Str(x.text1), Str(y.text1));
        EXPECT_EQ(Str(x.text2), Str(y.text2));
        EXPECT_EQ(x.value2, y.value2);
        EXPECT_EQ(x.flag, y.flag);
        EXPECT_EQ(x.values[4], y.values[4]);
    }
    ASSERT_EQ(v <= 7 ? a->m_oldCalls.m_calls.Size() : 0, b->m_oldCalls.m_calls.Size());
    ASSERT_EQ(v <= 7 ? a->m_oldCalls.m_functions.Size() : 0, b->m_oldCalls.m_functions.Size());
    if (v <= 7)
    {
        EXPECT_EQ(a->m_oldCalls.m_calls[0].value3, b->m_oldCalls.m_calls[0].value3);
        EXPECT_EQ(a->m_oldCalls.m_calls[0].flag, b->m_oldCalls.m_calls[0].flag);
        EXPECT_EQ(Str(a->m_oldCalls.m_functions[0].name), Str(b->m_oldCalls.m_functions[0].name));
        EXPECT_EQ(a->m_oldCalls.m_functions[0].value2, b->m_oldCalls.m_functions[0].value2);
    }
}
}

// One filled record serves all the versions, so Write must leave it unchanged; a new stream and a
// new record for each round keep results of one version out of the next.
TEST_F(KlyFrameRecordTest, EveryVersionWritesTheFieldsItsTableNamesAndReadsThemBack)
{
    QvxKlyFrameRecord* written = FilledRecord();
    for (uint32_t v = 0; v < kVersions; ++v)
    {
        SCOPED_TRACE("version " + std::to_string(v));
        QvxKlyByteStream* stream = new QvxKlyByteStream;
        EXPECT_TRUE(written->Write(stream, v));
        // The stream's size counts 4 bytes that don't belong to the record, hence the subtraction.
        EXPECT_EQ(stream->Size() - 4, FrameSize(written, v));
        stream->Rewind();
        QvxKlyFrameRecord* read = new QvxKlyFrameRecord;
        read->Read(stream, v);
        // The two checks bound the reader from both sides: an overrun means it took more than was
        // written, a remainder means it left a field unread.
        EXPECT_FALSE(stream->HasOverrun());
        EXPECT_EQ(stream->GetRemaining(), 0);
        ExpectFrame(written, read, v);
        read->Release();
        stream->Release();
    }
    written->Release();
}

TEST_F(KlyFrameRecordTest, FrameDataMessagesCarryTheRecordAtTheirVersion)
{
    QvxKlyFrameRecord* record = FilledRecord();
    // Version 26 is the newest layout, 20 is the last with the extra 4-byte field after the ticks,
    // and 7 is the last with the old call lists.
    for (uint32_t v : {26u, 20u, 7u})
    {
        SCOPED_TRACE(v);
        QvxKlyFrameDataMsg* msg = new QvxKlyFrameDataMsg(record);
        msg->SetVersion(v);
        Bytes bytes = Encode(msg);
        // The message header takes 10 bytes from version 22 and 9 before that; the record follows
        // directly.
        EXPECT_EQ(bytes.size(), (v >= 22 ? 10 : 9) + FrameSize(record, v));
        QvxKlyFrameStatus status;
        QvxKlyMsg* read = Decode(bytes, &status);
        ASSERT_NE(read, nullptr);
        ExpectFrame(record, static_cast<QvxKlyFrameDataMsg*>(read)->GetRecord(), v);
        read->Release();
        msg->Release();
    }
    record->Release();
}

TEST_F(KlyFrameRecordTest, ANewRecordIsAllZerosAndEmptyLists)
{
    QvxKlyFrameDataMsg* msg = new QvxKlyFrameDataMsg;
    Bytes bytes = Encode(msg);
    // At version 26: 8 + 4 + 12 ticks + 25 values, then ten empty lists or counts and the
    // two statistics with their names, then three empty nodes (19 bytes each).
    EXPECT_EQ(bytes.size(), 10u + 8 + 4 + 48 + 100 + 4 + 8 + 12 + 4 + 4 + 3 * 19 + 4);
    // The check starts behind the 10 header bytes, which aren't zero throughout.
    for (size_t i = 10; i < bytes.size(); ++i)
        EXPECT_EQ(bytes[i], 0) << i;
    msg->Release();
}

TEST_F(KlyFrameRecordTest, ServerStateThroughEveryVersion)
{
    QvxKlyServerState state;
    state.m_stateBits = 0x41;
    state.m_profileLevel = 2;
    const char* texts[] = {"one", "two", "three", "four", "five"};
    for (int i = 0; i < 5; ++i)
        state.m_texts[i] = texts[i];
    state.m_textList.PushBack(VStringInOwnerHeap("listed"));
    for (uint32_t i = 0; i < 4; ++i)
        state.m_values[i] = 7 + i;
    state.m_value5 = 1ull << 50;
    state.m_value6 = 66;
    QvxKlyServerState copy(state); // copies carry every field, the list included
    for (uint32_t v = 0; v < kVersions; ++v)
    {
        SCOPED_TRACE("version " + std::to_string(v));
        QvxKlyByteStream* stream = new QvxKlyByteStream;
        EXPECT_TRUE(copy.Write(stream, v));
        // The terms follow the writing order: state bits, level from version 20, the five texts
        // with the second from version 5, the list count and "listed", four values, and 8 + 4
        // bytes from version 10. That gives 66 bytes at version 0 and 89 at version 26.
        const uint32_t expected = 4 + (v >= 20 ? 4 : 0) + 7 + (v >= 5 ? 7 : 0) + 9 + 8 + 8 + 4 + 10 + 16 + (v >= 10 ? 12 : 0);
        EXPECT_EQ(stream->Size() - 4, expected);
        stream->Rewind();
        QvxKlyServerState read;
        read.Read(stream, v);
        EXPECT_FALSE(stream->HasOverrun());
        EXPECT_EQ(read.m_stateBits, 0x41u);
        EXPECT_EQ(read.m_profileLevel, v >= 20 ? 2 : 0);
        EXPECT_EQ(Str(read.m_texts[0]), "one");
        EXPECT_EQ(Str(read.m_texts[1]), v >= 5 ? "two" : "");
        // The last text has to arrive in its own slot even below version 5, where the second is
        // missing and four texts travel for five places.
        EXPECT_EQ(Str(read.m_texts[4]), "five");
        ASSERT_EQ(read.m_textList.Size(), 1u);
        EXPECT_EQ(Str(read.m_textList[0]), "listed");
        EXPECT_EQ(read.m_values[3], 10u);
        EXPECT_EQ(read.m_value5, v >= 10 ? 1ull << 50 : 0);
        EXPECT_EQ(read.m_value6, v >= 10 ? 66u : 0);
        stream->Release();
    }
}
