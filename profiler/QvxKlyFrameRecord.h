#pragma once

#include <cstdint>

#include "kernel/VRefCounted.h"
#include "kernel/containers/VArray.h"
#include "kernel/text/VString.h"

class QvxKlyByteStream;

// The statistics of one frame as the "Frame data" message carries them, with the
// records nested in it. Every record has a writer and a reader that take the message
// version; each field that the version decides is noted beside it. The meaning of the
// fields named only "value" belongs to the analyzer: this side keeps and carries them.
//
// Readers check every list count against the bytes left in the frame before anything is
// allocated, and refuse statistics trees and call trees deeper than kMaxDepth levels, so
// a hostile frame can neither make them allocate without limit nor recurse off a stack.

// Lists whose storage lives in the heap of the record holding them.
template <class T>
using QvxKlyList = VArray<T, VElementTraits<T>, VOwnerStorage<>>;
template <class T>
using QvxKlyRefList = VArray<T*, VCountedPtrTraits<T>, VOwnerStorage<>>;

// Levels of statistics nodes and of call records that a reader accepts.
constexpr int kKlyMaxRecordDepth = 64;

struct QvxKlyMarker
{
    VStringInOwnerHeap name; // on the wire from version 11; older markers read as "Marker"
    uint32_t count = 0;
};

struct QvxKlyTimePair
{
    uint32_t key = 0;
    uint64_t ticks = 0;
};

// Instruction times of one script buffer.
struct QvxKlyBufferRecord
{
    uint32_t values[3] = {};
    QvxKlyList<QvxKlyTimePair> pairs;
};

struct QvxKlyCallEntry
{
    uint64_t callerKey = 0;
    uint64_t calleeKey = 0;
    uint32_t callCount = 0;
    uint64_t ticks = 0;
};

struct QvxKlyFunctionDesc
{
    uint64_t key = 0;
    VStringInOwnerHeap name;
    uint32_t length = 0;
    uint64_t value1 = 0; // flat lists: from version 9
    uint32_t value2 = 0; // flat lists: from version 9
    uint32_t value3 = 0; // flat lists: from version 13
};

// Per-pair call totals and the functions they name.
class QvxKlyFlatFunctionStats
{
public:
    bool Write(QvxKlyByteStream* stream, uint32_t version) const;
    void Read(QvxKlyByteStream* stream, uint32_t version);

    QvxKlyList<QvxKlyCallEntry> m_calls;
    QvxKlyList<QvxKlyFunctionDesc> m_functions;
};

// One call of a call tree with the calls made inside it.
class QvxKlyCallRecord : public VRefCounted
{
public:
    bool Write(QvxKlyByteStream* stream) const;
    void Read(QvxKlyByteStream* stream, int depth);

    uint64_t m_key = 0;
    uint64_t m_startTicks = 0;
    uint64_t m_endTicks = 0;
    uint32_t m_sequence = 0;
    QvxKlyRefList<QvxKlyCallRecord> m_children;
};

// Calls recorded as a tree (from version 25).
class QvxKlyTreeFunctionStats
{
public:
    bool Write(QvxKlyByteStream* stream) const;
    void Read(QvxKlyByteStream* stream);

    VStringInOwnerHeap m_name;
    QvxKlyRefList<QvxKlyCallRecord> m_calls;
    QvxKlyList<QvxKlyFunctionDesc> m_functions; // every field always on the wire
};

struct QvxKlyLineEntry
{
    uint64_t key = 0;
    uint32_t value1 = 0;
    uint64_t value2 = 0;
};

struct QvxKlyLineFile
{
    uint64_t key = 0;
    VStringInOwnerHeap name;
};

// Per-line statistics (from version 9).
class QvxKlyLineStats
{
public:
    bool Write(QvxKlyByteStream* stream) const;
    void Read(QvxKlyByteStream* stream);

    QvxKlyList<QvxKlyLineEntry> m_lines;
    QvxKlyList<QvxKlyLineFile> m_files;
};

// The statistics of one movie in a frame.
class QvxKlyMovieRecord : public VRefCounted
{
public:
    bool Write(QvxKlyByteStream* stream, uint32_t version) const;
    void Read(QvxKlyByteStream* stream, uint32_t version);
    // The fewest bytes a record written for `version` takes.
    static uint32_t MinWireSize(uint32_t version);

    uint32_t m_values[3] = {};
    // From version 4:
    VStringInOwnerHeap m_name;
    int32_t m_swfVersion = 0;
    float m_width = 0;
    float m_height = 0;
    float m_frameRate = 0;
    int32_t m_frameCount = 0;
    QvxKlyList<QvxKlyMarker> m_markers; // from version 6
    QvxKlyList<QvxKlyBufferRecord> m_buffers;
    QvxKlyFlatFunctionStats m_flat;
    QvxKlyLineStats m_lines;          // from version 9
    QvxKlyTreeFunctionStats m_tree;   // from version 25
};

// A node of a statistics tree. Its value record is one u32 below version 12 (a node
// read so gets a record only when that value is not 0) and six from version 12.
class QvxKlyStatNode : public VRefCounted
{
public:
    bool Write(QvxKlyByteStream* stream, uint32_t version) const;
    void Read(QvxKlyByteStream* stream, uint32_t version, int depth);
    static uint32_t MinWireSize(uint32_t version) { return version >= 12 ? 19 : 22; }

    VStringInOwnerHeap m_name;
    bool m_flag1 = false;
    bool m_flag2 = false;
    uint32_t m_value1 = 0;
    uint32_t m_value2 = 0;
    bool m_hasRecord = false;
    uint32_t m_record[6] = {}; // the five after the first from version 12
    QvxKlyRefList<QvxKlyStatNode> m_children;
};

struct QvxKlyImageRecord
{
    uint32_t value1 = 0;
    VStringInOwnerHeap text1;
    VStringInOwnerHeap text2;
    uint32_t value2 = 0;
    bool flag = false;
    uint32_t values[5] = {};
};

struct QvxKlyOldCall
{
    uint64_t value1 = 0;
    uint64_t value2 = 0;
    bool flag = false;
    uint64_t value3 = 0;
};

struct QvxKlyOldFunction
{
    uint64_t key = 0;
    uint64_t value1 = 0;
    uint32_t value2 = 0;
    VStringInOwnerHeap name;
};

// Calls as versions up to 7 sent them.
class QvxKlyOldCallBlock
{
public:
    bool Write(QvxKlyByteStream* stream) const;
    void Read(QvxKlyByteStream* stream);

    QvxKlyList<QvxKlyOldCall> m_calls;
    QvxKlyList<QvxKlyOldFunction> m_functions;
};

// The time categories that the movie statistics add microseconds to.
enum QvxKlyTimeCategory : int
{
    kKlyTimeAdvance,
    kKlyTimeTimeline,
    kKlyTimeAction,
    kKlyTimeInput,
    kKlyTimeMouse,
    kKlyTimeGetVariable,
    kKlyTimeSetVariable,
    kKlyTimeInvoke,
    kKlyTimeDisplay,
    kKlyTimeTessellate,
    kKlyTimeGradientGen,
    kKlyTimeDirectAccess,
    kKlyTimeCategoryCount
};

// The body of "Frame data". A new record has every value 0 and every list empty.
class QvxKlyFrameRecord : public VRefCounted
{
public:
    // Values 16 to 40 of the record, in wire order.
    static constexpr int kValueCount = 25;

    bool Write(QvxKlyByteStream* stream, uint32_t version) const;
    void Read(QvxKlyByteStream* stream, uint32_t version);

    void AddTicks(QvxKlyTimeCategory category, uint32_t microseconds) { m_ticks[category] += microseconds; }
    uint32_t GetTicks(QvxKlyTimeCategory category) const { return m_ticks[category]; }

    uint64_t m_frameValue = 0;
    uint32_t m_value2 = 0;
    // Fields 3 to 15 of the wire but the zero word that versions up to 20 carry after
    // the Action ticks.
    uint32_t m_ticks[kKlyTimeCategoryCount] = {};
    // m_values[i] is field 16 + i: field 19 from version 16, 28 to 30 from version 14,
    // 31 from version 24.
    uint32_t m_values[kValueCount] = {};
    QvxKlyRefList<QvxKlyMovieRecord> m_movies;
    QvxKlyFlatFunctionStats m_flat;       // from version 15
    QvxKlyTreeFunctionStats m_tree;       // from version 25
    QvxKlyList<uint32_t> m_valueList;
    QvxKlyList<uint64_t> m_wideValueList; // from version 9
    QvxKlyStatNode m_statTree1;
    QvxKlyStatNode m_statTree2;           // from version 3
    QvxKlyStatNode m_statTree3;           // from version 7
    QvxKlyList<QvxKlyImageRecord> m_images; // from version 17
    QvxKlyOldCallBlock m_oldCalls;        // up to version 7
};
