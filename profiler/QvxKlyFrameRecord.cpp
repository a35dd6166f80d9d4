/*
 * Turns a profiler frame and the records nested in it into bytes and back, in the layout of a
 * given protocol version. Each Write has a Read that takes the same fields in the same order under
 * the same version tests, so a change to one needs the same change in the other. Lists travel as a
 * 32-bit count followed by their elements. Errors are kept on the stream: a Write tests for them
 * once at its end, while a Read returns nothing, so its caller has to ask the stream whether the
 * record is good.
 */
#include "profiler/QvxKlyFrameRecord.h"

#include "profiler/QvxKlyByteStream.h"

namespace
{
template <class List, class WriteOne>
void WriteList(QvxKlyByteStream* stream, const List& list, WriteOne writeOne)
{
    stream->WriteU32(list.Size());
    for (const auto& item : list)
        writeOne(item);
}

// Reads a count that must fit the bytes left, then the elements in place.
template <class T, class ReadOne>
void ReadList(QvxKlyByteStream* stream, QvxKlyList<T>& list, uint32_t minElementSize, ReadOne readOne)
{
    // The minimum size lets an impossible count be refused before memory is taken for it: with 100
    // bytes left and 28-byte elements, at most 3 can follow. It must be the smallest size an
    // element can have on the wire, since a larger figure would refuse valid lists.
    list.Clear();
    const uint32_t count = stream->ReadCount(minElementSize);
    if (!list.Resize(count))
    {
        stream->MarkMalformed();
        return;
    }
    // Stops at the first overrun, so the elements after it stay as Resize left them and the list
    // still has its full count.
    for (uint32_t i = 0; i < count && !stream->HasOverrun(); ++i)
        readOne(list[i]);
}

// The same for counted records, made in the heap of `owner`.
template <class T, class ReadOne>
void ReadRefList(QvxKlyByteStream* stream, QvxKlyRefList<T>& list, uint32_t minElementSize, const void* owner,
                 ReadOne readOne)
{
    list.Clear();
    const uint32_t count = stream->ReadCount(minElementSize);
    // Only reserves, unlike the list of plain values: items are added one at a time, so after an
    // early stop the list holds just those that were made.
    if (!list.Reserve(count))
    {
        stream->MarkMalformed();
        return;
    }
    for (uint32_t i = 0; i < count && !stream->HasOverrun(); ++i)
    {
        T* item = new (VInOwnerHeap{owner}) T;
        if (!item)
        {
            stream->MarkMalformed();
            return;
        }
        list.PushBack(item);
        // Gives up the creating reference, leaving the list's own to keep the item alive while it
        // is read below. The item is in the list before its contents are read, so a partly read
        // one is still released with the list.
        item->Release();
        readOne(item);
    }
}

// The flags stand for version tests made by the caller: flat statistics pass version 9 for the two
// values and version 13 for the third, while tree statistics pass true for both.
void WriteFunctionDesc(QvxKlyByteStream* stream, const QvxKlyFunctionDesc& desc, bool withValues, bool withThird)
{
    stream->WriteU64(desc.key);
    stream->WriteText(desc.name);
    stream->WriteU32(desc.length);
    if (withValues)
    {
        stream->WriteU64(desc.value1);
        stream->WriteU32(desc.value2);
    }
    if (withThird)
        stream->WriteU32(desc.value3);
}

// Takes the same flags as the writer; fields the peer did not send become 0, so nothing from an
// earlier read remains in them.
void ReadFunctionDesc(QvxKlyByteStream* stream, QvxKlyFunctionDesc& desc, bool withValues, bool withThird)
{
    desc.key = stream->ReadU64();
    stream->ReadText(desc.name);
    desc.length = stream->ReadU32();
    desc.value1 = withValues ? stream->ReadU64() : 0;
    desc.value2 = withValues ? stream->ReadU32() : 0;
    desc.value3 = withThird ? stream->ReadU32() : 0;
}

// Smallest wire sizes, with an empty text or list counted as its 4-byte length. A call entry is 8
// + 8 + 4 + 8 = 28; a call record is three 8-byte fields, a 4-byte sequence and a child count, 32;
// a tree function is 8 + 4 + 4 + 8 + 4 + 4 = 32. A field added to a record has to be added here
// too.
constexpr uint32_t kCallEntrySize = 28;
constexpr uint32_t kCallRecordMinSize = 32;
constexpr uint32_t kTreeFunctionMinSize = 32;
// Two numbers, two empty texts and a flag make 17 bytes; the other 20 are the values array.
constexpr uint32_t kImageRecordMinSize = 37;
}

// ---------------------------------------------------------------------------------------
// Function statistics

bool QvxKlyFlatFunctionStats::Write(QvxKlyByteStream* stream, uint32_t version) const
{
    WriteList(stream, m_calls, [&](const QvxKlyCallEntry& call) {
        stream->WriteU64(call.callerKey);
        stream->WriteU64(call.calleeKey);
        stream->WriteU32(call.callCount);
        stream->WriteU64(call.ticks);
    });
    // The version limits here also decide descSize in Read, so they have to change together.
    WriteList(stream, m_functions,
              [&](const QvxKlyFunctionDesc& desc) { WriteFunctionDesc(stream, desc, version >= 9, version >= 13); });
    return !stream->HasWriteFailed();
}

void QvxKlyFlatFunctionStats::Read(QvxKlyByteStream* stream, uint32_t version)
{
    ReadList(stream, m_calls, kCallEntrySize, [&](QvxKlyCallEntry& call) {
        call.callerKey = stream->ReadU64();
        call.calleeKey = stream->ReadU64();
        call.callCount = stream->ReadU32();
        call.ticks = stream->ReadU64();
    });
    // Key, empty name and length take 16 bytes. Version 8 thus gives 16, version 9 gives 28 and
    // version 13 gives 32, the last being equal to kTreeFunctionMinSize.
    const uint32_t descSize = 16 + (version >= 9 ? 12 : 0) + (version >= 13 ? 4 : 0);
    ReadList(stream, m_functions, descSize,
             [&](QvxKlyFunctionDesc& desc) { ReadFunctionDesc(stream, desc, version >= 9, version >= 13); });
}

bool QvxKlyCallRecord::Write(QvxKlyByteStream* stream) const
{
    stream->WriteU64(m_key);
    stream->WriteU64(m_startTicks);
    stream->WriteU64(m_endTicks);
    stream->WriteU32(m_sequence);
    // Writes depth first, each child with its whole subtree before the next sibling. The
    // children's results can be ignored because a failed write is remembered by the stream and
    // tested below.
    WriteList(stream, m_children, [&](const QvxKlyCallRecord* child) { child->Write(stream); });
    return !stream->HasWriteFailed();
}

void QvxKlyCallRecord::Read(QvxKlyByteStream* stream, int depth)
{
    // The nesting comes from the received bytes, and a level costs as little as 32 of them, so the
    // limit keeps a small message from using up the stack. Top-level calls start at depth 1; a
    // record exactly at the limit is read, but a child of it marks the stream malformed.
    if (depth > kKlyMaxRecordDepth)
    {
        stream->MarkMalformed();
        return;
    }
    m_key = stream->ReadU64();
    m_startTicks = stream->ReadU64();
    m_endTicks = stream->ReadU64();
    m_sequence = stream->ReadU32();
    ReadRefList(stream, m_children, kCallRecordMinSize, this,
                [&](QvxKlyCallRecord* child) { child->Read(stream, depth + 1); });
}

bool QvxKlyTreeFunctionStats::Write(QvxKlyByteStream* stream) const
{
    stream->WriteText(m_name);
    WriteList(stream, m_calls, [&](const QvxKlyCallRecord* call) { call->Write(stream); });
    // No version is needed for the optional fields: movies and frames include tree statistics from
    // version 25 on, past both limits used for the flat ones.
    WriteList(stream, m_functions,
              [&](const QvxKlyFunctionDesc& desc) { WriteFunctionDesc(stream, desc, true, true); });
    return !stream->HasWriteFailed();
}

void QvxKlyTreeFunctionStats::Read(QvxKlyByteStream* stream)
{
    stream->ReadText(m_name);
    ReadRefList(stream, m_calls, kCallRecordMinSize, this, [&](QvxKlyCallRecord* call) { call->Read(stream, 1); });
    ReadList(stream, m_functions, kTreeFunctionMinSize,
             [&](QvxKlyFunctionDesc& desc) { ReadFunctionDesc(stream, desc, true, true); });
}

bool QvxKlyLineStats::Write(QvxKlyByteStream* stream) const
{
    WriteList(stream, m_lines, [&](const QvxKlyLineEntry& line) {
        stream->WriteU64(line.key);
        stream->WriteU32(line.value1);
        stream->WriteU64(line.value2);
    });
    WriteList(stream, m_files, [&](const QvxKlyLineFile& file) {
        stream->WriteU64(file.key);
        stream->WriteText(file.name);
    });
    return !stream->HasWriteFailed();
}

void QvxKlyLineStats::Read(QvxKlyByteStream* stream)
{
    // 8 + 4 + 8 bytes for a line entry.
    ReadList(stream, m_lines, 20, [&](QvxKlyLineEntry& line) {
        line.key = stream->ReadU64();
        line.value1 = stream->ReadU32();
        line.value2 = stream->ReadU64();
    });
    // An 8-byte key and the length of an empty name.
    ReadList(stream, m_files, 12, [&](QvxKlyLineFile& file) {
        file.key = stream->ReadU64();
        stream->ReadText(file.name);
    });
}

// ---------------------------------------------------------------------------------------
// Movie record

uint32_t QvxKlyMovieRecord::MinWireSize(uint32_t version)
{
    uint32_t size = 12 + 4 + 8; // values, buffer list, flat statistics
    // The name's length and five 4-byte numbers. The later additions are the marker count (4), the
    // two counts of the line statistics (8), and the tree's name and two counts (12).
    if (version >= 4)
        size += 24;
    if (version >= 6)
        size += 4;
    if (version >= 9)
        size += 8;
    if (version >= 25)
        size += 12;
    // Version 3 gives 24 and version 25 gives 24 + 24 + 4 + 8 + 12 = 72. Each part added to Write
    // under a version test needs its smallest size added here under the same test.
    return size;
}

bool QvxKlyMovieRecord::Write(QvxKlyByteStream* stream, uint32_t version) const
{
    for (uint32_t value : m_values)
        stream->WriteU32(value);
    if (version >= 4)
    {
        stream->WriteText(m_name);
        stream->WriteI32(m_swfVersion);
        stream->WriteF32(m_width);
        stream->WriteF32(m_height);
        stream->WriteF32(m_frameRate);
        stream->WriteI32(m_frameCount);
    }
    if (version >= 6)
    {
        WriteList(stream, m_markers, [&](const QvxKlyMarker& marker) {
            // Versions 6 to 10 carry a bare count for each marker; the name is lost on the way and
            // the reader puts a fixed one in its place.
            if (version >= 11)
                stream->WriteText(marker.name);
            stream->WriteU32(marker.count);
        });
    }
    WriteList(stream, m_buffers, [&](const QvxKlyBufferRecord& buffer) {
        for (uint32_t value : buffer.values)
            stream->WriteU32(value);
        WriteList(stream, buffer.pairs, [&](const QvxKlyTimePair& pair) {
            stream->WriteU32(pair.key);
            stream->WriteU64(pair.ticks);
        });
    });
    // Written for every version, whereas the frame's own flat statistics start at version 15.
    m_flat.Write(stream, version);
    if (version >= 9)
        m_lines.Write(stream);
    if (version >= 25)
        m_tree.Write(stream);
    return !stream->HasWriteFailed();
}

void QvxKlyMovieRecord::Read(QvxKlyByteStream* stream, uint32_t version)
{
    for (uint32_t& value : m_values)
        value = stream->ReadU32();
    // Parts the version lacks are skipped without being reset, so they keep what the record held
    // before. The frame reader makes a new record for each movie, which leaves them at their
    // initial values.
    if (version >= 4)
    {
        stream->ReadText(m_name);
        m_swfVersion = stream->ReadI32();
        m_width = stream->ReadF32();
        m_height = stream->ReadF32();
        m_frameRate = stream->ReadF32();
        m_frameCount = stream->ReadI32();
    }
    if (version >= 6)
    {
        // A named marker takes at least 8 bytes, an empty name and a count; without the name it is
        // exactly 4.
        ReadList(stream, m_markers, version >= 11 ? 8 : 4, [&](QvxKlyMarker& marker) {
            if (version >= 11)
                stream->ReadText(marker.name);
            else if (!marker.name.Assign("Marker", 6))
                stream->MarkMalformed(); // no memory for the name
            marker.count = stream->ReadU32();
        });
    }
    // Of the 16 bytes, 4 are the count of an empty pair list and 12 the fixed values. Each pair
    // below takes 4 + 8 = 12.
    ReadList(stream, m_buffers, 16, [&](QvxKlyBufferRecord& buffer) {
        for (uint32_t& value : buffer.values)
            value = stream->ReadU32();
        ReadList(stream, buffer.pairs, 12, [&](QvxKlyTimePair& pair) {
            pair.key = stream->ReadU32();
            pair.ticks = stream->ReadU64();
        });
    });
    m_flat.Read(stream, version);
    if (version >= 9)
        m_lines.Read(stream);
    if (version >= 25)
        m_tree.Read(stream);
}

// ---------------------------------------------------------------------------------------
// Statistics node

bool QvxKlyStatNode::Write(QvxKlyByteStream* stream, uint32_t version) const
{
    stream->WriteText(m_name);
    stream->WriteBool(m_flag1);
    stream->WriteBool(m_flag2);
    stream->WriteU32(m_value1);
    stream->WriteU32(m_value2);
    if (version < 12)
    {
        // Older peers get only the first value of the record, with 0 standing for no record. A
        // record beginning with 7 arrives as 7 followed by zeros; one beginning with 0 arrives as
        // no record at all.
        stream->WriteU32(m_hasRecord ? m_record[0] : 0);
    }
    else
    {
        stream->WriteBool(m_hasRecord);
        if (m_hasRecord)
            for (uint32_t value : m_record)
                stream->WriteU32(value);
    }
    WriteList(stream, m_children, [&](const QvxKlyStatNode* child) { child->Write(stream, version); });
    return !stream->HasWriteFailed();
}

void QvxKlyStatNode::Read(QvxKlyByteStream* stream, uint32_t version, int depth)
{
    // The same limit on nesting as for call records, with the frame's trees starting at depth 1.
    if (depth > kKlyMaxRecordDepth)
    {
        stream->MarkMalformed();
        return;
    }
    stream->ReadText(m_name);
    m_flag1 = stream->ReadBool();
    m_flag2 = stream->ReadBool();
    m_value1 = stream->ReadU32();
    m_value2 = stream->ReadU32();
    // Cleared first because either branch below may fill only part of the record, or none of it.
    for (uint32_t& value : m_record)
        value = 0;
    if (version < 12)
    {
        m_record[0] = stream->ReadU32();
        // There is no presence flag before version 12, so it is derived from the value itself.
        m_hasRecord = m_record[0] != 0;
    }
    else
    {
        m_hasRecord = stream->ReadBool();
        if (m_hasRecord)
            for (uint32_t& value : m_record)
                value = stream->ReadU32();
    }
    // The smallest node depends on the version, because the record part changes its form at
    // version 12.
    ReadRefList(stream, m_children, MinWireSize(version), this,
                [&](QvxKlyStatNode* child) { child->Read(stream, version, depth + 1); });
}

// ---------------------------------------------------------------------------------------
// Old call block

bool QvxKlyOldCallBlock::Write(QvxKlyByteStream* stream) const
{
    // The layout is the same for every version that has it; the frame decides whether the block is
    // present at all.
    WriteList(stream, m_calls, [&](const QvxKlyOldCall& call) {
        stream->WriteU64(call.value1);
        stream->WriteU64(call.value2);
        stream->WriteBool(call.flag);
        stream->WriteU64(call.value3);
    });
    WriteList(stream, m_functions, [&](const QvxKlyOldFunction& function) {
        stream->WriteU64(function.key);
        stream->WriteU64(function.value1);
        stream->WriteU32(function.value2);
        stream->WriteText(function.name);
    });
    return !stream->HasWriteFailed();
}

void QvxKlyOldCallBlock::Read(QvxKlyByteStream* stream)
{
    // Three 8-byte values and a one-byte flag make 25.
    ReadList(stream, m_calls, 25, [&](QvxKlyOldCall& call) {
        call.value1 = stream->ReadU64();
        call.value2 = stream->ReadU64();
        call.flag = stream->ReadBool();
        call.value3 = stream->ReadU64();
    });
    // 8 + 8 + 4 bytes and the length of an empty name make 24.
    ReadList(stream, m_functions, 24, [&](QvxKlyOldFunction& function) {
        function.key = stream->ReadU64();
        function.value1 = stream->ReadU64();
        function.value2 = stream->ReadU32();
        stream->ReadText(function.name);
    });
}

// ---------------------------------------------------------------------------------------
// Frame record

namespace
{
// Whether value 16 + index is on the wire for `version`.
bool HasValue(int index, uint32_t version)
{
    // Index 3 is field 19, present from version 16; indexes 12 to 14 are fields 28 to 30, from
    // version 14; index 15 is field 31, from version 24. Write and Read both ask this function,
    // which keeps them in step.
    const int field = 16 + index;
    if (field == 19)
        return version >= 16;
    if (field >= 28 && field <= 30)
        return version >= 14;
    if (field == 31)
        return version >= 24;
    return true;
}
}

bool QvxKlyFrameRecord::Write(QvxKlyByteStream* stream, uint32_t version) const
{
    stream->WriteU64(m_frameValue);
    stream->WriteU32(m_value2);
    for (int i = 0; i < kKlyTimeCategoryCount; ++i)
    {
        stream->WriteU32(m_ticks[i]);
        // Up to version 20 the wire has one more number after this category. The zero fills its
        // place; without it an older peer would read everything that follows four bytes too early.
        if (i == kKlyTimeAction && version <= 20)
            stream->WriteU32(0);
    }
    for (int i = 0; i < kValueCount; ++i)
        if (HasValue(i, version))
            stream->WriteU32(m_values[i]);
    WriteList(stream, m_movies, [&](const QvxKlyMovieRecord* movie) { movie->Write(stream, version); });
    if (version >= 15)
        m_flat.Write(stream, version);
    if (version >= 25)
        m_tree.Write(stream);
    WriteList(stream, m_valueList, [&](uint32_t value) { stream->WriteU32(value); });
    if (version >= 9)
        WriteList(stream, m_wideValueList, [&](uint64_t value) { stream->WriteU64(value); });
    m_statTree1.Write(stream, version);
    // Up to version 18 another tree lies between the first and second ones. An empty node is sent
    // for it, so that older peers still find the next tree where they expect it.
    if (version <= 18)
        QvxKlyStatNode().Write(stream, version);
    if (version >= 3)
        m_statTree2.Write(stream, version);
    if (version >= 7)
        m_statTree3.Write(stream, version);
    if (version >= 17)
    {
        WriteList(stream, m_images, [&](const QvxKlyImageRecord& image) {
            stream->WriteU32(image.value1);
            stream->WriteText(image.text1);
            stream->WriteText(image.text2);
            stream->WriteU32(image.value2);
            stream->WriteBool(image.flag);
            for (uint32_t value : image.values)
                stream->WriteU32(value);
        });
    }
    // Version 7 is the one version that carries both this block and the third tree; older ones
    // have only the block, newer ones only the tree.
    if (version <= 7)
        m_oldCalls.Write(stream);
    return !stream->HasWriteFailed();
}

void QvxKlyFrameRecord::Read(QvxKlyByteStream* stream, uint32_t version)
{
    m_frameValue = stream->ReadU64();
    m_value2 = stream->ReadU32();
    for (int i = 0; i < kKlyTimeCategoryCount; ++i)
    {
        m_ticks[i] = stream->ReadU32();
        // Reads past the additional number that versions up to 20 send, and drops it.
        if (i == kKlyTimeAction && version <= 20)
            stream->ReadU32();
    }
    // A value the version does not send is set to 0. The optional parts further down are skipped
    // instead and keep their earlier contents, so reading starts best from a new record.
    for (int i = 0; i < kValueCount; ++i)
        m_values[i] = HasValue(i, version) ? stream->ReadU32() : 0;
    // The smallest movie size grows with the version, so the count is checked against the layout
    // that is really being read.
    ReadRefList(stream, m_movies, QvxKlyMovieRecord::MinWireSize(version), this,
                [&](QvxKlyMovieRecord* movie) { movie->Read(stream, version); });
    if (version >= 15)
        m_flat.Read(stream, version);
    if (version >= 25)
        m_tree.Read(stream);
    ReadList(stream, m_valueList, 4, [&](uint32_t& value) { value = stream->ReadU32(); });
    if (version >= 9)
        ReadList(stream, m_wideValueList, 8, [&](uint64_t& value) { value = stream->ReadU64(); });
    m_statTree1.Read(stream, version, 1);
    if (version <= 18)
    {
        // The tree that versions up to 18 send here is not kept, but its length is not on the
        // wire, so it has to be read in full to find where the next part begins. It is released
        // straight afterwards.
        QvxKlyStatNode* dropped = new (VInOwnerHeap{this}) QvxKlyStatNode;
        if (!dropped)
        {
            stream->MarkMalformed();
            // With no node to read into, the position of the following parts is unknown, so
            // reading ends here with the stream marked malformed.
            return;
        }
        dropped->Read(stream, version, 1);
        dropped->Release();
    }
    if (version >= 3)
        m_statTree2.Read(stream, version, 1);
    if (version >= 7)
        m_statTree3.Read(stream, version, 1);
    if (version >= 17)
    {
        ReadList(stream, m_images, kImageRecordMinSize, [&](QvxKlyImageRecord& image) {
            image.value1 = stream->ReadU32();
            stream->ReadText(image.text1);
            stream->ReadText(image.text2);
            image.value2 = stream->ReadU32();
            image.flag = stream->ReadBool();
            for (uint32_t& value : image.values)
                value = stream->ReadU32();
        });
    }
    if (version <= 7)
        m_oldCalls.Read(stream);
}
