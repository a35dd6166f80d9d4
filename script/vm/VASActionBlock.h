#pragma once

#include <cstdint>

#include "kernel/VArray.h"
#include "kernel/VRefCounted.h"
#include "script/vm/VASAtom.h"

class VASActionData;
class VASLogContext;
class VASRuntime;

// The runnable view of one action data: the bytes and the constant pool that the
// ConstantPool action fills. Blocks belong to the movie instance that runs them (made in
// its runtime's heap, counted plainly).
class VASActionBlock : public VRefCountedPlain
{
public:
    // Takes a reference on the data (which may be null: the block then holds nothing).
    VASActionBlock(VASRuntime* runtime, VASActionData* data);

    VASActionData* GetData() const { return m_data; }
    const uint8_t* GetBytes() const;
    uint32_t GetLength() const;

    // The constant pool ("DeclDict"): entries of pool indices, filler atoms until filled.
    uint32_t GetPoolSize() const { return m_pool.Size(); }
    const VASAtom& GetPoolEntry(uint32_t index) const { return m_pool[index]; }
    // The action offset of the ConstantPool that filled the pool; -1 while none has.
    int32_t GetPoolOffset() const { return m_poolOffset; }

    // The ConstantPool action at `pc`, whose record ends at `next` (fields: u16 count, then
    // count NUL-terminated strings). A pool runs once per block: the same action again
    // (in a loop or a function body) does nothing, another one is refused with an error.
    // Fields are read within the record and the data; a string that does not end within
    // them stops the reading and it and all later entries read "<invalid>".
    void ProcessDeclDict(VASRuntime* runtime, uint32_t pc, uint32_t next, const VASLogContext& log);

protected:
    ~VASActionBlock() override;

private:
    VASActionData* m_data;
    VArray<VASAtom> m_pool;
    VASAtom m_filler;
    int32_t m_poolOffset = -1;
};
