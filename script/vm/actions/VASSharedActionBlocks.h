#pragma once

#include <cstdint>

#include "kernel/containers/VHashSet.h"
#include "kernel/heap/VHeapObject.h"

class VASActionBlock;
class VASActionData;
class VASRuntime;

// The blocks of one runtime whose decoded lists other blocks of identical bytes share. A
// movie that places thousands of clips with the same clip actions (each placement tag
// holding its own copy of the bytes) then decodes them once, and every handler run reads
// the one list instead of each its own copy.
//
// The table lists, per distinct bytes, the first live block made through it; it holds no
// count of them: a listed block leaves the table when destroyed, and a table destroyed
// first takes itself out of the blocks it lists. Entries are as many as the distinct
// bytes of live listed blocks. Blocks are compared by their whole bytes, never by hash
// alone, and only blocks of one runtime (one atom table) meet here.
class VASSharedActionBlocks : public VHeapObject
{
public:
    VASSharedActionBlocks() = default;
    ~VASSharedActionBlocks() override;
    VASSharedActionBlocks(const VASSharedActionBlocks&) = delete;
    VASSharedActionBlocks& operator=(const VASSharedActionBlocks&) = delete;

    // A new block (one count, in the runtime's heap) running `data`: its decoded lists
    // are those of the listed block of the same bytes, or, when none is listed, its own,
    // and it is listed. Data without bytes is never shared. Null without memory.
    VASActionBlock* MakeBlock(VASRuntime* runtime, VASActionData* data);

    // The distinct bytes listed.
    uint32_t Size() const { return m_blocks.Size(); }

    // A listed block going away.
    void Forget(const VASActionBlock* block);

private:
    struct Bytes
    {
        const uint8_t* data = nullptr;
        uint32_t length = 0;
    };
    struct BytesTraits
    {
        static constexpr bool kStoresHash = true;
        static uint32_t Hash(const Bytes& key);
        static bool Equal(const Bytes& stored, const Bytes& key);
    };
    using Set = VHashSet<Bytes, VASActionBlock*, BytesTraits, VElementTraits<VASActionBlock*>, VOwnerStorage<>>;

    Set m_blocks;
};
