#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/heap/VHeapObject.h"

// A set of character codes as sorted, disjoint ranges {first, count, data}. Adding a
// range overwrites what it overlaps (ranges it cuts are split) and keeps the order;
// removing a range cuts it out of every range it overlaps. An empty set holds nothing.
// A text field's restrict set is one: the characters a user may type.
class QvxCharRangeSet : public VHeapObject
{
public:
    struct Range
    {
        uint32_t first;
        uint32_t count;
        uint32_t data;

        uint64_t End() const { return uint64_t(first) + count; }
    };
    // A count that reaches the end of the code space.
    static constexpr int64_t kToEnd = -1;

    // Adds [first, first + count) with its data word; false without memory (the set is
    // then as before). An empty range changes nothing.
    bool Add(uint32_t first, uint32_t count, uint32_t data = 0);
    // Removes [first, first + count); count kToEnd removes to the end. False without
    // memory for a split (the set is then as before).
    bool Remove(uint32_t first, int64_t count);
    bool Contains(uint32_t code) const;
    // The range holding the code, or null.
    const Range* Find(uint32_t code) const;

    bool IsEmpty() const { return m_ranges.IsEmpty(); }
    uint32_t RangeCount() const { return m_ranges.Size(); }
    const Range& RangeAt(uint32_t index) const { return m_ranges[index]; }
    void Clear() { m_ranges.Clear(); }

private:
    // The first range whose end lies past `code`.
    uint32_t LowerIndex(uint64_t code) const;

    VArray<Range> m_ranges;
};
