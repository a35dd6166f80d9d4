#include "loader/QvxRectanglePacker.h"

namespace
{
using InputRect = QvxRectanglePacker::InputRect;

// Sorted order: taller first, and wider first among equal heights.
inline bool ComesBefore(const InputRect& a, const InputRect& b)
{
    if (a.height != b.height)
        return a.height > b.height;
    return a.width > b.width;
}

template <class Array>
inline void SwapAt(Array& items, uint32_t a, uint32_t b)
{
    InputRect t = items[a];
    items[a] = items[b];
    items[b] = t;
}

constexpr uint32_t kInsertionSortBelow = 10;
}

void QvxRectanglePacker::Clear()
{
    m_input.Clear();
    m_packed.Clear();
    m_bins.Clear();
    m_nodes.Clear();
    m_pending.Clear();
    m_rejected.Clear();
    m_placedCount = 0;
    m_minWidth = 0;
    m_minHeight = 0;
}

bool QvxRectanglePacker::AddRectangle(int32_t width, int32_t height, int32_t id)
{
    if (width > 0 && height > 0 && width <= m_binWidth && height <= m_binHeight)
        return m_input.PushBack(InputRect{width, height, id, 0});
    return m_rejected.PushBack(id);
}

// Quicksort over the paged array: a median of three (middle, second and last element)
// at the front as the pivot, the smaller part first with the larger kept on an explicit
// stack, and short ranges finished by insertion sort.
void QvxRectanglePacker::SortInput()
{
    uint32_t count = m_input.Size();
    if (count < 2)
        return;
    // Each pushed range is the larger part of its parent, so the stack never holds more
    // than log2(count) ranges.
    uint32_t stack[2 * 32];
    uint32_t top = 0;
    uint32_t lo = 0;
    uint32_t hi = count - 1;
    for (;;)
    {
        if (hi - lo + 1 < kInsertionSortBelow)
        {
            for (uint32_t j = lo + 1; j <= hi; ++j)
            {
                InputRect item = m_input[j];
                uint32_t i = j;
                while (i > lo && ComesBefore(item, m_input[i - 1]))
                {
                    m_input[i] = m_input[i - 1];
                    --i;
                }
                m_input[i] = item;
            }
            if (top == 0)
                break;
            hi = stack[--top];
            lo = stack[--top];
            continue;
        }

        SwapAt(m_input, lo + (hi - lo) / 2, lo);
        // Order (second, front, last) so that the front holds their median.
        if (ComesBefore(m_input[hi], m_input[lo + 1]))
            SwapAt(m_input, lo + 1, hi);
        if (ComesBefore(m_input[lo], m_input[lo + 1]))
            SwapAt(m_input, lo, lo + 1);
        if (ComesBefore(m_input[hi], m_input[lo]))
            SwapAt(m_input, lo, hi);

        const InputRect pivot = m_input[lo];
        uint32_t i = lo + 1;
        uint32_t j = hi;
        for (;;)
        {
            do
                ++i;
            while (ComesBefore(m_input[i], pivot));
            do
                --j;
            while (ComesBefore(pivot, m_input[j]));
            if (j < i)
                break;
            SwapAt(m_input, i, j);
        }
        SwapAt(m_input, lo, j);

        // Parts [lo, j - 1] and [j + 1, hi]; either may be empty.
        uint32_t leftSize = j - lo;
        uint32_t rightSize = hi - j;
        if (leftSize <= rightSize)
        {
            if (rightSize > 1)
            {
                stack[top++] = j + 1;
                stack[top++] = hi;
            }
            if (leftSize < 1)
            {
                if (top == 0)
                    break;
                hi = stack[--top];
                lo = stack[--top];
                continue;
            }
            hi = j - 1;
        }
        else
        {
            if (leftSize > 1)
            {
                stack[top++] = lo;
                stack[top++] = j - 1;
            }
            if (rightSize < 1)
            {
                if (top == 0)
                    break;
                hi = stack[--top];
                lo = stack[--top];
                continue;
            }
            lo = j + 1;
        }
    }
}

bool QvxRectanglePacker::Pack()
{
    m_packed.Clear();
    m_bins.Clear();
    m_nodes.Clear();
    m_pending.Clear();
    m_placedCount = 0;
    uint32_t count = m_input.Size();
    if (count == 0)
        return true;

    for (uint32_t i = 0; i < count; ++i)
        m_input[i].placed = 0;
    SortInput();
    m_minWidth = m_input[count - 1].width;
    m_minHeight = m_input[count - 1].height;

    while (m_placedCount < count)
    {
        m_nodes.Resize(0);
        uint32_t placedBefore = m_placedCount;
        if (!AppendNode(0, 0, m_binWidth, m_binHeight))
            return false;
        bool complete = PlaceFrom(0, 0);
        uint32_t placedHere = m_placedCount - placedBefore;
        if (placedHere > 0)
        {
            uint32_t first = m_packed.Size();
            uint32_t nodeCount = m_nodes.Size();
            for (uint32_t n = 0; n < nodeCount; ++n)
            {
                const Node& node = m_nodes[n];
                if (node.input < 0)
                    continue;
                if (!m_packed.PushBack(PackedRect{node.x, node.y, m_input[uint32_t(node.input)].id}))
                    return false;
            }
            if (!m_bins.PushBack(Bin{first, m_packed.Size() - first}))
                return false;
        }
        // A bin that takes nothing would be followed by another just like it.
        if (!complete || placedHere == 0)
            return false;
    }
    return true;
}

bool QvxRectanglePacker::AppendNode(int32_t x, int32_t y, int32_t width, int32_t height)
{
    return m_nodes.PushBack(Node{x, y, width, height, -1, -1, -1});
}

int64_t QvxRectanglePacker::FindFitting(uint32_t start, int32_t width, int32_t height) const
{
    // The input is sorted tallest first: everything before the first rectangle not taller
    // than the node is too tall for it.
    uint32_t count = m_input.Size();
    uint32_t lo = start;
    uint32_t hi = count;
    while (lo < hi)
    {
        uint32_t mid = lo + (hi - lo) / 2;
        if (m_input[mid].height > height)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (uint32_t i = lo; i < count; ++i)
    {
        const InputRect& r = m_input[i];
        if (!r.placed && r.width <= width && r.height <= height)
            return i;
    }
    return -1;
}

// Depth first: a node's right part is filled completely before its lower part. The parts
// still to be filled wait on an explicit stack, so that a bin of many narrow rectangles
// cannot run the call stack out.
bool QvxRectanglePacker::PlaceFrom(int32_t root, uint32_t start)
{
    m_pending.Resize(0);
    int32_t node = root;
    for (;;)
    {
        Node current = m_nodes[uint32_t(node)];
        int64_t found = -1;
        if (current.width >= m_minWidth && current.height >= m_minHeight)
            found = FindFitting(start, current.width, current.height);
        if (found < 0)
        {
            if (m_pending.IsEmpty())
                return true;
            Pending next = m_pending.Back();
            m_pending.PopBack();
            node = next.node;
            start = next.start;
            continue;
        }

        InputRect& rect = m_input[uint32_t(found)];
        // Rectangles before the one found did not fit this node, so they fit neither of
        // its parts: both parts search from the one found.
        start = uint32_t(found);
        int32_t right = int32_t(m_nodes.Size());
        if (!AppendNode(current.x + rect.width, current.y, current.width - rect.width, rect.height) ||
            !AppendNode(current.x, current.y + rect.height, current.width, current.height - rect.height))
            return false;
        Node& split = m_nodes[uint32_t(node)];
        split.width = rect.width;
        split.height = rect.height;
        split.input = int32_t(found);
        split.right = right;
        split.lower = right + 1;
        rect.placed = 1;
        ++m_placedCount;

        if (!m_pending.PushBack(Pending{right + 1, start}))
            return false;
        node = right;
    }
}
