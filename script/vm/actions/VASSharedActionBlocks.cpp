/*
 * Gives a new block the decoded lists of a live block with identical bytes, if there is one. The
 * table's keys point into the listed block's bytes and own nothing, so an entry has to leave
 * through Forget while those bytes can still be read.
 */
#include "script/vm/actions/VASSharedActionBlocks.h"

#include <cstring>

#include "kernel/text/VString.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/actions/VASActionBlock.h"
#include "script/vm/actions/VASActionData.h"

uint32_t VASSharedActionBlocks::BytesTraits::Hash(const Bytes& key)
{
    return VString::HashBytes(key.data, key.length);
}

bool VASSharedActionBlocks::BytesTraits::Equal(const Bytes& stored, const Bytes& key)
{
    return stored.length == key.length && std::memcmp(stored.data, key.data, key.length) == 0;
}

VASSharedActionBlocks::~VASSharedActionBlocks()
{
    for (auto it = m_blocks.Begin(); !it.IsEnd(); ++it)
        it.GetValue()->SetSharedIn(nullptr);
    m_blocks.Clear();
}

VASActionBlock* VASSharedActionBlocks::MakeBlock(VASRuntime* runtime, VASActionData* data)
{
    VMemoryHeap* heap = runtime->GetHeap();
    if (!data || data->GetLength() == 0)
        return new (heap) VASActionBlock(runtime, data);
    const Bytes key{data->GetBytes(), data->GetLength()};
    // The new block is handed the listed one and is not listed itself, which keeps one entry per
    // distinct bytes.
    if (VASActionBlock* const* owner = m_blocks.Find(key))
        return new (heap) VASActionBlock(runtime, data, *owner);
    VASActionBlock* block = new (heap) VASActionBlock(runtime, data);
    // Listed under the block's own copy of the bytes, which lives as long as it does. A
    // block the table has no room for runs alone.
    if (block && m_blocks.Add(Bytes{block->GetBytes(), block->GetLength()}, block))
        block->SetSharedIn(this);
    return block;
}

void VASSharedActionBlocks::Forget(const VASActionBlock* block)
{
    const Bytes key{block->GetBytes(), block->GetLength()};
    VASActionBlock* const* listed = m_blocks.Find(key);
    // Another block of the same bytes may be the listed one; comparing pointers keeps its entry in
    // place.
    if (listed && *listed == block)
        m_blocks.Remove(key);
}
