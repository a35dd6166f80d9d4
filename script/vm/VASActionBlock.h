#pragma once

#include <cstdint>

#include "kernel/VArray.h"
#include "kernel/VRefCounted.h"
#include "script/vm/VASAtom.h"
#include "script/vm/VASBytecodeFunction.h"

class VASActionData;
class VASLogContext;
class VASRunContext;
class VASRuntime;
class VASVariant;

// The runnable view of one action data: the bytes and the constant pool that the
// ConstantPool action fills. Blocks belong to the movie instance that runs them (made in
// its runtime's heap, counted plainly). The functions a block defines run their bodies
// through it.
class VASActionBlock : public VRefCountedPlain, public VASFunctionBody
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

    // Runs the actions of [start, start + length) (cut at the data's end) on the run
    // context. `result` receives a Return's value; `withStack` is the caller's scopes
    // (copied); kind: 0 frame and init actions, 1 and 2 DefineFunction and
    // DefineFunction2 bodies, 3 clip-event handlers, 4 initialize, load, unload and
    // construct handlers.
    void Interpret(VASRunContext& ctx, uint32_t start, uint32_t length, VASVariant* result,
                   const VASWithStack* withStack, uint8_t kind);
    // Frame and init actions: the whole data, no result, no scopes.
    void Run(VASRunContext& ctx);

    // The function body face.
    void AddRef() override { VRefCountedPlain::AddRef(); }
    void Release() override { VRefCountedPlain::Release(); }
    void Run(VASRunContext& ctx, uint32_t start, uint32_t length, VASVariant* result, const VASWithStack& withStack,
             uint8_t kind) override
    {
        Interpret(ctx, start, length, result, &withStack, kind);
    }
    VASActionData* GetActionData() const override { return m_data; }

protected:
    ~VASActionBlock() override;

private:
    VASActionData* m_data;
    VArray<VASAtom> m_pool;
    VASAtom m_filler;
    int32_t m_poolOffset = -1;
};
