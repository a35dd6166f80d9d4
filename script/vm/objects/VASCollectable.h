#pragma once

#include <cstdint>

#include "kernel/heap/VHeapObject.h"

class VASCycleCollector;

// The header of every collectable script object (objects, functions, activation frames,
// property pairs). Counts are plain and belong to the thread that advances the movie;
// reference cycles are reclaimed by the object's cycle collector.
//
// An object's children (the collectables it holds) are handed to the collector through
// Traverse; when an object dies, Traverse with kCollectRelease has already dropped its
// children and Finalize releases the rest (atoms, character references), so the
// destructor that frees the object must release nothing collectable any more.
class VASCollectable : public VHeapObject
{
public:
    // Bits of the count word.
    static constexpr uint32_t kCountMask = 0x03FFFFFFu;
    static constexpr uint32_t kPendingRelease = 0x04000000u;  // reached zero while listed
    static constexpr uint32_t kListed = 0x08000000u;          // in the collector's working list
    static constexpr uint32_t kColorMask = 0x70000000u;
    static constexpr uint32_t kBuffered = 0x80000000u;        // in the root buffer
    static constexpr int kColorShift = 28;
    enum Color : uint32_t
    {
        kBlack = 0,
        kGray = 1,
        kWhite = 2,
        kPurple = 3,
    };
    // Traverse operations.
    enum CollectOp
    {
        kCollectRelease = 0,  // the object dies: release each child
        kCollectMark = 1,     // trial deletion: subtract each child's internal reference
        kCollectRestore = 2,  // the object lives: give each child its reference back
    };

    explicit VASCollectable(VASCycleCollector* collector) : m_link{collector} {}
    VASCollectable(const VASCollectable&) = delete;
    VASCollectable& operator=(const VASCollectable&) = delete;

    // Applies the operation to every collectable child (VASCycleCollector::Apply).
    virtual void Traverse(VASCycleCollector* collector, CollectOp op) { (void)collector, (void)op; }
    // Releases what the collector does not own (atoms, character references).
    virtual void Finalize() {}

    // The count goes up and the colour becomes black.
    void AddRef() { m_word = (m_word + 1) & 0x8FFFFFFFu; }
    // Drops one reference (never below zero) and then releases (Release). Out of line,
    // with the decrement: a value's release of its payload has a text branch that
    // decrements an atom's count at the same offset, and GCC 12 at -O2 takes the two
    // decrements, inlined side by side, for one store and then misreads the atom's count
    // after it. The release step is a call either way.
    void ReleaseChecked();
    // The release step after the count was decremented: a still-referenced object becomes
    // a possible cycle root; at zero the object and what only it held are freed, without
    // recursion.
    void Release();

    uint32_t GetCount() const { return m_word & kCountMask; }
    Color GetColor() const { return Color((m_word & kColorMask) >> kColorShift); }
    bool IsBuffered() const { return (m_word & kBuffered) != 0; }
    bool IsListed() const { return (m_word & kListed) != 0; }
    // The collector; only valid while the object is not in the working list.
    VASCycleCollector* GetCollector() const { return m_link.collector; }

protected:
    ~VASCollectable() override = default;

private:
    friend class VASCycleCollector;

    void SetColor(Color c) { m_word = (m_word & ~kColorMask) | (uint32_t(c) << kColorShift); }

    // While listed: the next element of the working list; otherwise the collector.
    union
    {
        VASCycleCollector* collector;
        VASCollectable* next;
    } m_link;
    uint32_t m_word = 1;
    // While listed: the previous element; otherwise the root-buffer slot or -1.
    union
    {
        intptr_t rootIndex;
        VASCollectable* previous;
    } m_slot{-1};
};
