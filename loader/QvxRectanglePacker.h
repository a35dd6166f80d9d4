#pragma once

#include <cstdint>

#include "kernel/containers/VPagedArray.h"
#include "kernel/heap/VHeapObject.h"

// Places rectangles into as few bins of one fixed size as it can: images into shared
// textures, rasterised glyphs into font textures. It only computes positions; copying
// pixels is the caller's business.
//
// Rectangles are sorted tallest first (and widest first among equal heights), then each
// bin is filled by splitting its free space into a right part and a lower part around
// every rectangle placed, depth first. Rectangles that can never fit a bin are set aside
// as they are added, so every bin receives at least one rectangle.
//
// The lists are paged arrays in the heap that owns the packer, so a packer that is a
// member of an object in a child heap keeps its lists there.
class QvxRectanglePacker : public VHeapObject
{
public:
    // A rectangle to place.
    struct InputRect
    {
        int32_t width;
        int32_t height;
        int32_t id;
        uint32_t placed; // set while packing; ids keep every bit the caller gave them
    };

    // Where a rectangle went.
    struct PackedRect
    {
        int32_t x;
        int32_t y;
        int32_t id;
    };

    // The rectangles of one bin: packed[first] to packed[first + count - 1].
    struct Bin
    {
        uint32_t first;
        uint32_t count;
    };

    // A node of the split tree of the bin being filled.
    struct Node
    {
        int32_t x;
        int32_t y;
        int32_t width;
        int32_t height;
        int32_t input; // index of the rectangle that fills it, -1 while it is free
        int32_t right; // node indices of its two parts, -1 while it is not split
        int32_t lower;
    };

    // Bins of 1024 x 1024, all lists empty.
    QvxRectanglePacker() = default;
    QvxRectanglePacker(const QvxRectanglePacker&) = delete;
    QvxRectanglePacker& operator=(const QvxRectanglePacker&) = delete;

    // Bins of that size for the rectangles added from now on.
    void SetBinSize(int32_t width, int32_t height)
    {
        m_binWidth = width;
        m_binHeight = height;
    }
    int32_t GetBinWidth() const { return m_binWidth; }
    int32_t GetBinHeight() const { return m_binHeight; }

    // Empties every list: rectangles, results and rejected ids.
    void Clear();

    // Queues a rectangle when its width and height are above 0 and within the bin size;
    // otherwise lists its id as rejected. False only when memory could not be had.
    bool AddRectangle(int32_t width, int32_t height, int32_t id);

    // Places every queued rectangle. The results are the bins in order, each with its
    // rectangles; the rejected ids stay as they were. False when memory ran out, in which
    // case the bins made so far are kept and the rest of the rectangles are left out.
    bool Pack();

    uint32_t GetBinCount() const { return m_bins.Size(); }
    const Bin& GetBin(uint32_t index) const { return m_bins[index]; }
    uint32_t GetPackedCount() const { return m_packed.Size(); }
    const PackedRect& GetPacked(uint32_t index) const { return m_packed[index]; }
    uint32_t GetRejectedCount() const { return m_rejected.Size(); }
    int32_t GetRejected(uint32_t index) const { return m_rejected[index]; }
    uint32_t GetInputCount() const { return m_input.Size(); }
    const InputRect& GetInput(uint32_t index) const { return m_input[index]; }

    // Rectangles placed by the last Pack.
    uint32_t GetPlacedCount() const { return m_placedCount; }
    // The size of the last rectangle in sorted order: nodes smaller than it in either
    // direction are not searched.
    int32_t GetMinWidth() const { return m_minWidth; }
    int32_t GetMinHeight() const { return m_minHeight; }

private:
    void SortInput();
    // Fills the free node `root` and its parts from input index `start` on; false when
    // memory ran out.
    bool PlaceFrom(int32_t root, uint32_t start);
    // The first unplaced rectangle from `start` on that fits `width` x `height`, or -1.
    int64_t FindFitting(uint32_t start, int32_t width, int32_t height) const;
    bool AppendNode(int32_t x, int32_t y, int32_t width, int32_t height);

    // A part of the split tree still to be filled, and where the search starts.
    struct Pending
    {
        int32_t node;
        uint32_t start;
    };

    int32_t m_binWidth = 1024;
    int32_t m_binHeight = 1024;
    uint32_t m_placedCount = 0;
    int32_t m_minWidth = 0;
    int32_t m_minHeight = 0;
    VPagedArray<InputRect, 256, 64> m_input;
    VPagedArray<PackedRect, 256, 64> m_packed;
    VPagedArray<Bin, 16, 16> m_bins;
    VPagedArray<Node, 256, 64> m_nodes;
    VPagedArray<Pending, 256, 64> m_pending;
    VPagedArray<int32_t, 64, 64> m_rejected;
};
