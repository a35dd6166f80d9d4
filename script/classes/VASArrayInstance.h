#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/text/VString.h"
#include "script/vm/objects/VASProtoObject.h"
#include "script/vm/objects/VASScriptObject.h"

class QvxLogState;
class VASRunContext;

// The elements of a script array: a length and the stored values in index order.
// Indices without a stored value are holes (never assigned), which read as undefined but
// stay distinct from a stored undefined value. Memory follows the values stored, not the
// length: a[2e9] = 1 keeps one value.
//
// Two layouts, the same to every caller. While the stored values are exactly indices 0
// to count - 1 (what pushes, literals and index loops make) they are a plain run of
// values, read by position. Once a write leaves a gap, a parallel list holds each stored
// value's index (sorted), read by a binary search. The list is dropped again when the
// values are found to be a gap-free run at a moment that already costs a pass or a new
// block, so an array that keeps gaining and losing a gap does not rebuild it every time.
//
// Lengths stay within 32-bit signed integers: the largest index is kMaxLength - 1.
class VASArrayElements
{
public:
    static constexpr uint32_t kMaxLength = 0x7FFFFFFF;
    // toString, the text-value query and the flattening append nest at most this deep.
    static constexpr int kMaxDepth = 255;

    VASArrayElements() = default;
    ~VASArrayElements();
    VASArrayElements(const VASArrayElements&) = delete;
    VASArrayElements& operator=(const VASArrayElements&) = delete;

    uint32_t GetLength() const { return m_length; }
    uint32_t GetStoredCount() const { return m_values.Size(); }
    // The stored values in index order: the k-th one (k < GetStoredCount ()) and its index.
    uint32_t StoredIndex(uint32_t k) const { return m_indices.IsEmpty() ? k : m_indices[k]; }
    VASVariant& StoredValue(uint32_t k) { return m_values[k]; }
    const VASVariant& StoredValue(uint32_t k) const { return m_values[k]; }

    // The value at an index; null for a hole or an index at or past the length.
    VASVariant* Get(uint32_t index)
    {
        if (m_indices.IsEmpty())
            return index < m_values.Size() ? &m_values[index] : nullptr;
        return GetIndexed(index);
    }
    // Sets the length (a negative one counts as 0): values past it are freed, new
    // indices are holes. False when memory ran out or the length would pass kMaxLength.
    bool Resize(int64_t length);
    // Stores within the length; other indices are ignored (false).
    bool SetElement(uint32_t index, const VASVariant& value);
    // Grows to index + 1 first when needed.
    bool SetElementGrow(uint32_t index, const VASVariant& value)
    {
        return (index == m_length && AppendToRun(value)) || SetElementGrowSlow(index, value);
    }
    bool PushBack(const VASVariant& value) { return AppendToRun(value) || SetElementGrowSlow(m_length, value); }
    // Room for `count` stored values in all, so that many appends copy nothing (a
    // builder that knows its size asks once). False when memory ran out.
    bool Reserve(uint32_t count);
    // Frees `count` values from `start` and moves the rest down.
    void RemoveRange(uint32_t start, uint32_t count);
    // Opens `count` holes at `start`.
    bool InsertHoles(uint32_t start, uint32_t count);
    // Becomes a copy of the other array, holes kept.
    bool CopyFrom(const VASArrayElements& other);
    // Appends the other array's elements (holes stay holes).
    bool Append(const VASArrayElements& other);
    void Reverse();
    void Clear();

    // The collector's view of the stored values.
    void Traverse(VASCycleCollector* collector, VASCollectable::CollectOp op);
    void Finalize();

    // The movie's log (counted), for the depth message; none for arrays made without a
    // run context.
    QvxLogState* GetLog() const { return m_log; }
    void SetLog(QvxLogState* log);
    void LogDepthError() const;

    int& Depth() { return m_depth; }
    bool IsLengthAssigned() const { return m_lengthAssigned; }
    void SetLengthAssigned(bool assigned) { m_lengthAssigned = assigned; }
    VString& Text() { return m_text; }

private:
    using Values = VArray<VASVariant, VElementTraits<VASVariant>, VOwnerStorage<323>>;
    using Indices = VArray<uint32_t, VElementTraits<uint32_t>, VOwnerStorage<323>>;

    // The common append, inline: a run without holes after it and room to spare (the
    // block always keeps one free entry). False when it does not apply.
    bool AppendToRun(const VASVariant& value)
    {
        uint32_t size = m_values.Size();
        if (size != m_length || !m_indices.IsEmpty() || size + 1 >= m_values.Capacity() || size >= kMaxLength)
            return false;
        m_values.PushBack(value);
        m_length = size + 1;
        return true;
    }
    bool SetElementGrowSlow(uint32_t index, const VASVariant& value);
    VASVariant* GetIndexed(uint32_t index);
    // The position of the first stored value whose index is at least `index`.
    uint32_t LowerBound(uint32_t index) const;
    // Gives the values (and the index list) room for one more; `value` may be one of
    // the values, which a new block would move, so a failure to keep it is reported.
    bool RoomForOne(const VASVariant& value, bool* moved);
    // Stores a value at a position of the stored values (an index not stored yet).
    bool InsertAt(uint32_t pos, uint32_t index, const VASVariant& value);
    // Starts the index list for a gap-free run; false when memory ran out.
    bool MakeIndexed();
    // Drops the index list when the stored values are indices 0 to count - 1.
    void DropIndicesIfRun();

    Values m_values;
    // Empty while the values are a gap-free run from index 0; else one per value.
    Indices m_indices;
    uint32_t m_length = 0;
    int m_depth = 0;
    bool m_lengthAssigned = false;
    QvxLogState* m_log = nullptr;
    VString m_text;
};

// An index name: only decimal digits (the empty name is 0) whose value is at most
// kMaxLength - 1. Larger digit strings are ordinary member names.
bool VAS_ParseArrayIndex(const VASAtom& name, uint32_t* index);

// The array object kind over a plain object or a prototype: element access through
// member names, "length", and the collector's traversal of the elements.
template <class Base>
class VASArrayObject : public Base
{
public:
    VASArrayObject(VASCycleCollector* collector, VASScriptObject* prototype) : Base(collector, prototype) {}

    VASArrayElements& Elements() { return m_elements; }

    int GetObjectType() const override { return kVASObjectArray; }
    // The elements joined with ","; the empty text past the depth limit.
    const char* GetTextValue(VASRunContext& ctx) override;
    bool SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value, uint8_t attributes) override;
    bool GetMemberRaw(const VASLookupContext& lookup, const VASAtom& name, VASVariant* out) override;
    bool FindMember(const VASLookupContext& lookup, const VASAtom& name, VASVariant* out) override;
    bool DeleteMember(const VASLookupContext& lookup, const VASAtom& name) override;
    void VisitMembers(const VASLookupContext& lookup, VASMemberVisitor& visitor, uint32_t flags,
                      VASScriptable* owner) override;
    bool HasMember(const VASLookupContext& lookup, const VASAtom& name, bool searchPrototypes) override;
    bool SetMemberRaw(const VASLookupContext& lookup, const VASAtom& name, const VASVariant& value,
                      uint8_t attributes) override;
    void Traverse(VASCycleCollector* collector, VASCollectable::CollectOp op) override;
    void Finalize() override;

    // A write of "length": resize to the number (0 when negative, NaN or past the
    // integer range), mark the length as assigned and keep the value as the ordinary
    // member "length".
    bool WriteLength(const VASLookupContext& lookup, const VASAtom& name, const VASVariant& value, double number);

protected:
    ~VASArrayObject() override = default;

    bool IsLengthName(const VASLookupContext& lookup, const VASAtom& name) const;

private:
    VASArrayElements m_elements;
};

// An Array object (object type 7).
class VASArrayInstance : public VASArrayObject<VASScriptObject>
{
public:
    // Prototype: the registered Array prototype; the log of the run context.
    explicit VASArrayInstance(VASRunContext& ctx);
    // From a lookup context: the registered Array prototype, no log.
    explicit VASArrayInstance(const VASLookupContext& lookup);
    // In the runtime's heap with one reference; null when memory runs out.
    static VASArrayInstance* Create(VASRunContext& ctx);
    static VASArrayInstance* Create(const VASLookupContext& lookup);

    bool Resize(int64_t length) { return Elements().Resize(length); }
    bool SetElement(uint32_t index, const VASVariant& value) { return Elements().SetElement(index, value); }
    bool SetElementGrow(uint32_t index, const VASVariant& value) { return Elements().SetElementGrow(index, value); }
    bool PushBack(const VASVariant& value) { return Elements().PushBack(value); }
    void RemoveRange(uint32_t start, uint32_t count) { Elements().RemoveRange(start, count); }
    bool InsertHoles(uint32_t start, uint32_t count) { return Elements().InsertHoles(start, count); }
    bool CopyFrom(const VASArrayElements& other) { return Elements().CopyFrom(other); }
    // Appends the elements of an array value (one level, holes kept), or the value
    // itself; nothing past the depth limit (logged).
    void AppendFlattened(VASRunContext& ctx, const VASVariant& value);
    // The slot a member read of the name finds on the prototype, when that read is a plain
    // one: not an element nor the length, no member of the array's own, not a name the
    // read answers itself, within the read's nesting limit. Null for every other read,
    // which the general member read then makes. Finding the slot runs nothing.
    VASVariant* FindPlainInheritedSlot(const VASLookupContext& lookup, const VASAtom& name);

protected:
    ~VASArrayInstance() override = default;
};

// The elements of any array object (an instance or the Array prototype); null for
// everything else.
VASArrayElements* VAS_GetArrayElements(VASScriptable* object);
VASArrayElements* VAS_GetArrayElements(const VASVariant& value);
// Joins the elements' texts: holes and undefined give "undefined", null "null". A null
// atom when the join gave up: the script time ran out, or the text would pass the size
// limit of a string (a script error).
VASAtom VAS_JoinArray(VASRunContext& ctx, VASArrayElements& elements, const VASAtom& separator);
