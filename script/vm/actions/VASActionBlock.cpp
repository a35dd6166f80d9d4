/*
 * Manages what one block of bytecode needs around its runs: the bytes, the decoded lists of its
 * ranges and the constant pool. A range is found or created first and decoded in a separate step.
 * When the block has a range owner, both steps work on the owner's lists and allowance, while the
 * pool and the last range found stay with the block itself. The destructor gives back the lists
 * and references.
 */
#include "script/vm/actions/VASActionBlock.h"

#include <cstdint>
#include <cstring>

#include "kernel/heap/VPrefetch.h"
#include "script/vm/VASLogContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/actions/VASActionData.h"
#include "script/vm/actions/VASDecodedActions.h"
#include "script/vm/actions/VASSharedActionBlocks.h"

VASActionBlock::VASActionBlock(VASRuntime* runtime, VASActionData* data, VASActionBlock* rangeOwner)
    : m_data(data), m_rangeOwner(rangeOwner), m_poolTail(runtime->GetBuiltin(kVASBuiltinEmpty))
{
    if (m_data)
        m_data->AddRef();
    if (m_rangeOwner)
    {
        m_rangeOwner->AddRef();
        // These point into the owner's bytes, so they stay valid only because of the count just
        // taken.
        m_bytes = m_rangeOwner->m_bytes;
        m_length = m_rangeOwner->m_length;
    }
    else if (m_data)
    {
        m_bytes = m_data->GetBytes();
        m_length = m_data->GetLength();
    }
}

VASActionBlock::~VASActionBlock()
{
    if (m_sharedIn)
        m_sharedIn->Forget(this);
    // For a sharer this list is empty, because FindRange adds to the owner's. m_lastRange is only
    // borrowed and is not deleted.
    for (VASDecodedActions* range : m_ranges)
        delete range;
    m_pool.Clear();
    if (m_rangeOwner)
        m_rangeOwner->Release();
    if (m_data)
        m_data->Release();
}

VASDecodedActions* VASActionBlock::FindRange(uint32_t start, uint32_t end)
{
    // A sharer's lists are its owner's; the last one found is remembered by the block
    // that asked.
    VASActionBlock& lists = m_rangeOwner ? *m_rangeOwner : *this;
    VASDecodedActions* range = lists.FindOwnRange(start, end);
    if (range)
    {
        m_lastRange = range;
        m_lastStart = start;
        m_lastEnd = end;
    }
    return range;
}

// A binary search for the first range not below (start, end), which is also where a new one must
// go to keep the order. With (0,40), (10,20), (10,30), a search for (10,25) ends at index 2, and
// the new range is inserted before (10,30).
VASDecodedActions* VASActionBlock::FindOwnRange(uint32_t start, uint32_t end)
{
    uint32_t low = 0;
    uint32_t high = m_ranges.Size();
    while (low < high)
    {
        const uint32_t middle = low + (high - low) / 2;
        const VASDecodedActions* range = m_ranges[middle];
        if (range->GetStart() < start || (range->GetStart() == start && range->GetEnd() < end))
            low = middle + 1;
        else
            high = middle;
    }
    VASDecodedActions* range = nullptr;
    if (low < m_ranges.Size() && m_ranges[low]->GetStart() == start && m_ranges[low]->GetEnd() == end)
        range = m_ranges[low];
    else
    {
        // In the heap of the movie instance that owns the block.
        range = new (VInOwnerHeap{this}) VASDecodedActions(start, end);
        if (!range)
            return nullptr;
        if (!m_ranges.Insert(low, range))
        {
            // The destructor frees only listed ranges, so one that could not be inserted is freed
            // here.
            delete range;
            return nullptr;
        }
    }
    return range;
}

bool VASActionBlock::DecodeRange(VASDecodedActions* range, VASAtomTable* atoms)
{
    // The allowance is the owner's: the lists its sharers decode are its own.
    if (m_rangeOwner)
        return m_rangeOwner->DecodeRange(range, atoms);
    // A range that failed once answers false from then on and is not decoded again.
    if (range->IsDecoded() || range->HasFailed())
        return range->IsDecoded();
    // For 100 bytes the allowance is 464 entries; once 400 are used, the next range may take 64. A
    // failed decode uses up none.
    const uint64_t allowance = 4 * uint64_t(GetLength()) + 64;
    const uint64_t left = m_decodedActions < allowance ? allowance - m_decodedActions : 0;
    if (!range->Decode(GetBytes(), GetLength(), atoms, uint32_t(left < UINT32_MAX ? left : UINT32_MAX)))
        return false;
    m_decodedActions += range->GetActionCount();
    return true;
}

uint32_t VASActionBlock::ProcessDeclDict(VASRuntime* runtime, uint32_t pc, uint32_t next, const VASLogContext& log)
{
    if (m_poolOffset == int32_t(pc))
        return 0;
    if (m_poolOffset != -1)
    {
        log.LogError("Error: ProcessDeclDict(%d, %d) - DeclDict was already processed at %d\n", int(pc), int(next),
                     int(m_poolOffset));
        return 0;
    }
    const uint8_t* bytes = GetBytes();
    // The record's declared end is only trusted as far as the data goes.
    uint64_t end = next < GetLength() ? next : GetLength();
    // 64-bit offsets keep the sums from wrapping near the top of the 32-bit range. With pc 10 and
    // end 20, the count is at 13 and 14 and the strings have the 5 bytes from 15.
    uint64_t at = uint64_t(pc) + 3;
    // Set before anything is read, so a record that turns out to be cut short still counts as the
    // block's one pool.
    m_poolOffset = int32_t(pc);
    m_pool.Clear();
    m_poolSize = 0;
    if (at + 2 > end)
    {
        log.LogError("Error: Action buffer dict length exceeded\n");
        return 0;
    }
    // Low byte first: the bytes 02 01 give 258.
    const uint32_t count = uint32_t(bytes[at]) | (uint32_t(bytes[at + 1]) << 8);
    at += 2;
    // Each string takes at least its NUL: the bytes left bound the strings there are.
    const uint64_t readable = count < end - at ? count : end - at;
    if (!m_pool.Reserve(uint32_t(readable)))
        return 0;
    m_poolSize = count;
    VASAtomTable* atoms = runtime->GetAtomTable();
    while (m_pool.Size() < count)
    {
        // With count 3 and the bytes "a", NUL, "b", NUL, "c", two strings are read and the third
        // finds no NUL. The pool then holds 2 entries, m_poolSize is 3, and index 2 reads
        // m_poolTail.
        const void* nul = at < end ? memchr(bytes + at, 0, size_t(end - at)) : nullptr;
        if (!nul)
        {
            log.LogError("Error: Action buffer dict length exceeded\n");
            m_poolTail = VASAtom(atoms->InternCStr("<invalid>"));
            break;
        }
        size_t length = static_cast<const uint8_t*>(nul) - (bytes + at);
        m_pool.PushBack(VASAtom(atoms->Intern(reinterpret_cast<const char*>(bytes + at), length)));
        at += length + 1;
    }
    return m_pool.Size();
}

void VASActionBlock::PrefetchRun(uint32_t stage, uint32_t start, uint32_t length, const VASAtomTable* atoms) const
{
    // Only the address is used here; reading a member would already wait for the memory being
    // fetched.
    if (stage == 0)
    {
        VPrefetchSpan(this, sizeof(VASActionBlock));
        return;
    }
    // An end past the 32-bit range is clamped instead of wrapping to a small offset.
    const uint32_t end = length <= UINT32_MAX - start ? start + length : UINT32_MAX;
    const VASDecodedActions* range = GetReadyRange(start, end, atoms);
    if (!range)
        return;
    if (stage == 1)
    {
        VPrefetchSpan(range, sizeof(VASDecodedActions));
        return;
    }
    // Beyond this many lines a run is long enough that its first lines' waits no longer
    // matter.
    constexpr size_t kMaxRecordBytes = 16 * 64;
    // Covers one record more than the action count, up to 1024 bytes.
    const size_t bytes = (size_t(range->GetActionCount()) + 1) * sizeof(VASDecodedAction);
    VPrefetchSpan(range->GetActions(), bytes < kMaxRecordBytes ? bytes : kMaxRecordBytes);
}
