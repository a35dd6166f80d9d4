/*
 * Keeps an array of code ranges sorted and disjoint while ranges are added and cut out. Lookups
 * and edits both start at the index LowerIndex finds, and edits then split, trim or drop ranges
 * from there on. Ends are 64-bit because a range that reaches the last code ends at 2^32.
 */
#include "text/QvxCharRangeSet.h"

// Disjoint, sorted ranges have rising ends, which the halving relies on. With 10-19 and 30-39,
// code 20 gives 1 and code 40 gives 2, the size.
uint32_t QvxCharRangeSet::LowerIndex(uint64_t code) const
{
    uint32_t lo = 0;
    uint32_t hi = m_ranges.Size();
    while (lo < hi)
    {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (m_ranges[mid].End() <= code)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

const QvxCharRangeSet::Range* QvxCharRangeSet::Find(uint32_t code) const
{
    const uint32_t i = LowerIndex(code);
    if (i < m_ranges.Size() && m_ranges[i].first <= code)
        return &m_ranges[i];
    return nullptr;
}

bool QvxCharRangeSet::Contains(uint32_t code) const
{
    return Find(code) != nullptr;
}

bool QvxCharRangeSet::Remove(uint32_t first, int64_t count)
{
    if (count == 0 || count < kToEnd)
        return true;
    const uint64_t end = count == kToEnd ? UINT64_MAX : uint64_t(first) + uint64_t(count);
    uint32_t i = LowerIndex(first);
    if (i >= m_ranges.Size() || m_ranges[i].first >= end)
        return true;
    // A range that holds the whole cut on both sides splits in two.
    Range& hit = m_ranges[i];
    if (hit.first < first && hit.End() > end)
    {
        // Cutting 15-17 out of 10-19 leaves a head of 5 codes and the tail 18-19.
        Range tail{uint32_t(end), uint32_t(hit.End() - end), hit.data};
        if (!m_ranges.Insert(i + 1, tail))
            return false;
        // Indexed again because the insertion may move the array's storage and leave `hit`
        // dangling.
        m_ranges[i].count = first - m_ranges[i].first;
        return true;
    }
    if (hit.first < first)
    {
        hit.count = first - hit.first;
        ++i;
    }
    uint32_t gone = 0;
    while (i + gone < m_ranges.Size() && m_ranges[i + gone].End() <= end)
        ++gone;
    if (gone)
        m_ranges.RemoveAt(i, gone);
    if (i < m_ranges.Size() && m_ranges[i].first < end)
    {
        Range& rest = m_ranges[i];
        // The count comes first, since End() still needs the old `first`.
        rest.count = uint32_t(rest.End() - end);
        rest.first = uint32_t(end);
    }
    return true;
}

bool QvxCharRangeSet::Add(uint32_t first, uint32_t count, uint32_t data)
{
    if (count == 0)
        return true;
    if (uint64_t(first) + count > uint64_t(UINT32_MAX) + 1)
        count = uint32_t(uint64_t(UINT32_MAX) + 1 - first);
    const uint64_t end = uint64_t(first) + count;
    const Range added{first, count, data};
    uint32_t i = LowerIndex(first);
    // Inside one range: that range splits around the new one. Insertions come first, so
    // that memory running out leaves the set as it was.
    if (i < m_ranges.Size() && m_ranges[i].first < first && m_ranges[i].End() > end)
    {
        const Range tail{uint32_t(end), uint32_t(m_ranges[i].End() - end), m_ranges[i].data};
        if (!m_ranges.Insert(i + 1, tail))
            return false;
        if (!m_ranges.Insert(i + 1, added))
        {
            // The old range still has its full length, so dropping the tail restores the set.
            m_ranges.RemoveAt(i + 1);
            return false;
        }
        m_ranges[i].count = first - m_ranges[i].first;
        return true;
    }
    const bool cutsHead = i < m_ranges.Size() && m_ranges[i].first < first;
    const uint32_t at = cutsHead ? i + 1 : i;
    if (!m_ranges.Insert(at, added))
        return false;
    if (cutsHead)
        m_ranges[i].count = first - m_ranges[i].first;
    // Ranges the new one covers go, and one it partly covers loses its start: adding 15-24 over
    // 22-29 leaves 25-29.
    uint32_t next = at + 1;
    uint32_t gone = 0;
    while (next + gone < m_ranges.Size() && m_ranges[next + gone].End() <= end)
        ++gone;
    if (gone)
        m_ranges.RemoveAt(next, gone);
    if (next < m_ranges.Size() && m_ranges[next].first < end)
    {
        Range& rest = m_ranges[next];
        rest.count = uint32_t(rest.End() - end);
        rest.first = uint32_t(end);
    }
    return true;
}
