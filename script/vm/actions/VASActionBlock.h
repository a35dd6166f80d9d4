#pragma once

#include <cstdint>

#include "kernel/VRefCounted.h"
#include "kernel/containers/VArray.h"
#include "script/vm/actions/VASActionData.h"
#include "script/vm/objects/VASBytecodeFunction.h"
#include "script/vm/values/VASAtom.h"

class VASDecodedActions;
class VASLogContext;
class VASRunContext;
class VASRuntime;
class VASScriptTarget;
class VASSharedActionBlocks;
class VASVariant;

// The runnable view of one action data: the bytes and the constant pool that the
// ConstantPool action fills. Blocks belong to the movie instance that runs them (made in
// its runtime's heap, counted plainly). The functions a block defines run their bodies
// through it.
//
// A block may take its decoded lists from another block of the same runtime that runs
// identical bytes (its range owner, see VASSharedActionBlocks): it then reads the owner's
// copy of the bytes, which its lists point into, and keeps the owner alive. What a run
// changes stays the block's own: its constant pool and its action data (which the
// profiler knows it by).
class VASActionBlock : public VRefCountedPlain, public VASFunctionBody
{
public:
    // Takes a reference on the data (which may be null: the block then holds nothing)
    // and on `rangeOwner` when given, whose data must hold the same bytes and which must
    // not take its lists from another block itself.
    VASActionBlock(VASRuntime* runtime, VASActionData* data, VASActionBlock* rangeOwner = nullptr);

    VASActionData* GetData() const { return m_data; }
    // Every call of a function body asks for these.
    const uint8_t* GetBytes() const { return m_bytes; }
    uint32_t GetLength() const { return m_length; }
    // The block whose decoded lists this one runs (itself when it has its own).
    const VASActionBlock* GetRangeOwner() const { return m_rangeOwner ? m_rangeOwner : this; }

    // The constant pool ("DeclDict"): the count its record declared, and the entry of an
    // index below it. Entries past the last string read (one that did not end within the
    // record) read "<invalid>"; they take no memory, so a record of a few bytes that
    // declares 65,535 entries costs what its bytes hold.
    uint32_t GetPoolSize() const { return m_poolSize; }
    const VASAtom& GetPoolEntry(uint32_t index) const { return index < m_pool.Size() ? m_pool[index] : m_poolTail; }
    // The action offset of the ConstantPool that filled the pool; -1 while none has.
    int32_t GetPoolOffset() const { return m_poolOffset; }

    // The ConstantPool action at `pc`, whose record ends at `next` (fields: u16 count, then
    // count NUL-terminated strings). A pool runs once per block: the same action again
    // (in a loop or a function body) does nothing, another one is refused with an error.
    // Fields are read within the record and the data; a string that does not end within
    // them stops the reading and it and all later entries read "<invalid>". Answers the
    // strings it read (0 when the pool was filled already), the work to count.
    uint32_t ProcessDeclDict(VASRuntime* runtime, uint32_t pc, uint32_t next, const VASLogContext& log);

    // Runs the actions of [start, start + length) (cut at the data's end) on the run
    // context. `result` receives a Return's value; `withStack` is the caller's scopes
    // (copied); kind: 0 frame and init actions, 1 and 2 DefineFunction and
    // DefineFunction2 bodies, 3 clip-event handlers, 4 initialize, load, unload and
    // construct handlers.
    void Interpret(VASRunContext& ctx, uint32_t start, uint32_t length, VASVariant* result,
                   const VASWithStack* withStack, uint8_t kind);
    // Interpret for a caller that holds a count of the block until it returns (a function
    // holding its body, itself held for the call): the run takes no count of its own.
    // `heldTarget`, when not null, is a character the caller also holds counted until the
    // call returns (the function's own clip): a run that starts on it takes no count of
    // its target either; on any other target it counts it as Interpret does.
    void InterpretHeld(VASRunContext& ctx, uint32_t start, uint32_t length, VASVariant* result,
                       const VASWithStack* withStack, uint8_t kind, const VASScriptTarget* heldTarget = nullptr);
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
    // Stage 0 fetches the block object, 1 the decoded list of the range when it is ready
    // for `atoms`, 2 that list's records (the first lines of a long one).
    void PrefetchRun(uint32_t stage, uint32_t start, uint32_t length, const VASAtomTable* atoms) const override;

    // The decoded list of the range [start, end) (end within the data), made on first
    // use and kept while the block lives; null when memory runs out. Whether it is
    // decoded yet is the engine's choice (see VASDecodedActions).
    VASDecodedActions* GetDecodedRange(uint32_t start, uint32_t end)
    {
        // A function calling itself asks for the same range again and again.
        return m_lastRange && m_lastStart == start && m_lastEnd == end ? m_lastRange : FindRange(start, end);
    }
    // The range of [start, end) when it was last found decoded for runs with these atoms
    // (a list serves only the atom table it was made with); null otherwise, and the
    // caller then takes GetDecodedRange's way. One comparison for a function calling
    // itself.
    VASDecodedActions* GetReadyRange(uint32_t start, uint32_t end, const VASAtomTable* atoms) const
    {
        return m_readyStart == start && m_readyEnd == end && m_readyAtoms == atoms ? m_readyRange : nullptr;
    }
    void SetReadyRange(VASDecodedActions* range, uint32_t start, uint32_t end, const VASAtomTable* atoms)
    {
        m_readyRange = range;
        m_readyStart = start;
        m_readyEnd = end;
        m_readyAtoms = atoms;
    }
    // Decodes a range, within the block's allowance: all its ranges together hold at
    // most a few entries per byte of data, so code nested deep in functions cannot make
    // the lists grow with the square of its size.
    bool DecodeRange(VASDecodedActions* range, VASAtomTable* atoms);
    // The entries of all decoded ranges together.
    uint64_t GetDecodedActionCount() const { return GetRangeOwner()->m_decodedActions; }

    // The table that lists the block as the owner of its bytes' lists: the block leaves
    // it when destroyed (null: in none; the table clears it when it goes first).
    void SetSharedIn(VASSharedActionBlocks* table) { m_sharedIn = table; }

protected:
    ~VASActionBlock() override;

private:
    VASDecodedActions* FindRange(uint32_t start, uint32_t end);
    VASDecodedActions* FindOwnRange(uint32_t start, uint32_t end);

    VASActionData* m_data;
    // The bytes the block runs: its data's, or its range owner's.
    const uint8_t* m_bytes = nullptr;
    uint32_t m_length = 0;
    VASActionBlock* m_rangeOwner = nullptr;
    VASSharedActionBlocks* m_sharedIn = nullptr;
    VArray<VASAtom> m_pool;
    uint32_t m_poolSize = 0;
    // What entries past m_pool read: "<invalid>" once a string did not end.
    VASAtom m_poolTail;
    int32_t m_poolOffset = -1;
    // Sorted by start, then end; each made once and freed with the block.
    VArray<VASDecodedActions*> m_ranges;
    VASDecodedActions* m_lastRange = nullptr;
    uint32_t m_lastStart = 0;
    uint32_t m_lastEnd = 0;
    uint64_t m_decodedActions = 0;
    VASDecodedActions* m_readyRange = nullptr;
    const VASAtomTable* m_readyAtoms = nullptr;
    uint32_t m_readyStart = 0;
    uint32_t m_readyEnd = 0;
};
