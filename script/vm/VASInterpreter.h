#pragma once

#include <cstdint>

#include "script/vm/VASWithStack.h"
#include "script/vm/values/VASAtom.h"

class VASActionBlock;
struct VASDecodedAction;
class VASRunContext;
class VASScriptTarget;
class VASVariant;

// The byte-code interpreter's view of one running invocation, handed to the action
// handlers. An action record is its code byte and, for codes 0x80 and up, a u16 length
// and that many bytes of fields; the engine checks that the whole record lies within the
// invocation before a handler sees it, so handlers read their fields through
// VASFieldReader and never past `fields + fieldLength`.
struct VASActionFrame
{
    VASRunContext& ctx;
    VASActionBlock& block;
    const uint8_t* bytes;
    uint32_t dataLength;
    uint32_t start;
    uint32_t end;  // min(start + length, data length)
    uint32_t pc = 0;
    uint32_t next = 0;
    uint8_t code = 0;
    const uint8_t* fields = nullptr;
    uint32_t fieldLength = 0;
    uint32_t tryCount = 0;
    VASWithStack withStack;
    VASVariant* result;
    uint8_t kind;
    bool trace = false;
    VASScriptTarget* entryTarget = nullptr;  // counted for the invocation (by it or its caller)
    bool entryTargetInvalid = false;
    // Ends the invocation at once: no further action and no finally block.
    bool stopNow = false;
    // The action called a method of a character that has finished unloading.
    bool skipStopCheck = false;
    // The running record as decoded when its range was first decoded (its Push items
    // prepared); null when the record is read from the bytes.
    const VASDecodedAction* decoded = nullptr;

    VASActionFrame(VASRunContext& ctx, VASActionBlock& block, VASVariant* result, uint8_t kind)
        : ctx(ctx), block(block), bytes(nullptr), dataLength(0), start(0), end(0), result(result), kind(kind)
    {
    }
    // DefineFunction and DefineFunction2 bodies keep locals in activations; kind 2 also
    // keeps registers there.
    bool IsFunctionBody() const { return kind == 1 || kind == 2; }
    bool HasLocalRegisters() const { return kind == 2; }
    // The next action is not run; exit still runs finally blocks.
    void EndInvocation() { next = end; }
    // Ends at once after an unreadable record.
    void Abort() { stopNow = true; }
};

// Atoms of the texts that Push records carry, keyed by the address of the text in the
// action bytes: a loop pushes the same literals again and again, and a hit costs one
// comparison of the bytes instead of hashing and interning them. Each slot holds its
// atom counted; a hit is checked against the bytes themselves, so a block freed and
// another loaded at its address cannot answer a stale text. One cache serves every run
// context of a runtime, so an idle character carries none; a bit per filled slot lets
// Clear touch only those.
struct VASActionTextCache
{
    static constexpr uint32_t kSlots = 64;
    struct Slot
    {
        const uint8_t* at = nullptr;
        VASAtomNode* node = nullptr;
    };
    Slot slots[kSlots];
    uint64_t filled = 0;
    static_assert(kSlots <= 64, "one bit per slot");

    VASActionTextCache() = default;
    VASActionTextCache(const VASActionTextCache&) = delete;
    VASActionTextCache& operator=(const VASActionTextCache&) = delete;
    ~VASActionTextCache() { Clear(); }
    void Clear();
};

// Reads the fields of one record. A number that does not fit marks the reader bad (the
// handler then ends the invocation); a text ends at its NUL or at the record's end.
class VASFieldReader
{
public:
    VASFieldReader(const uint8_t* bytes, uint32_t length) : m_at(bytes), m_left(length) {}
    uint8_t U8()
    {
        if (!Take(1))
            return 0;
        uint8_t value = m_at[0];
        m_at += 1;
        m_left -= 1;
        return value;
    }
    uint16_t U16()
    {
        if (!Take(2))
            return 0;
        uint16_t value = uint16_t(m_at[0] | (m_at[1] << 8));
        m_at += 2;
        m_left -= 2;
        return value;
    }
    uint32_t U32()
    {
        if (!Take(4))
            return 0;
        uint32_t value = uint32_t(m_at[0]) | uint32_t(m_at[1]) << 8 | uint32_t(m_at[2]) << 16 | uint32_t(m_at[3]) << 24;
        m_at += 4;
        m_left -= 4;
        return value;
    }
    float F32();
    // The SWF double: the high word first, each word little-endian.
    double D64();
    // The text up to its NUL (consumed) or the record's end.
    VASAtom String(VASAtomTable* atoms);
    // As String, through the cache.
    VASAtom String(VASAtomTable* atoms, VASActionTextCache& cache);
    bool IsBad() const { return m_bad; }
    uint32_t Left() const { return m_left; }
    const uint8_t* Here() const { return m_at; }

private:
    bool Take(uint32_t n)
    {
        if (!m_bad && m_left >= n)
            return true;
        m_bad = true;
        m_left = 0;
        return false;
    }
    const uint8_t* m_at;
    uint32_t m_left;
    bool m_bad = false;
};

using VASActionHandler = void (*)(VASActionFrame& frame);

// One row of the dispatch table. A code without a row does nothing (records of codes
// 0x80 and up are skipped by their length).
struct VASActionRow
{
    VASActionHandler handler = nullptr;
    // After the action: a pending exception goes to the try blocks.
    bool checksException = false;
    // After the action: the invocation stops when the target became unusable.
    bool checksStop = false;
};

// The row of an action code.
const VASActionRow& VAS_GetActionRow(uint8_t code);

// A tellTarget target removed while the invocation runs: the run context goes back to
// the invocation's entry target (the clip that owns the script), which reads and the
// following actions use from then on. True when it did.
bool VAS_LeaveRemovedTarget(VASActionFrame& frame);
// The slot of a plain name that is a local of the innermost function scope, for a read
// that no with scope comes before, as GetVariable reads it first; null when the full
// lookup must answer (a path, a special name, a value that a getter, a handler or a class
// build stands for, or no such local).
const VASVariant* VAS_InnermostLocalFor(VASRunContext& ctx, VASAtomNode* name);
// The whole table, 256 rows indexed by code, for the engine's loop.
const VASActionRow* VAS_GetActionRows();

// Hands the pending exception to the invocation's try blocks (running catch and finally
// blocks); answers where to go on: after a handled try statement, or the data length
// (the invocation ends and the exception stays pending for the caller).
uint32_t VAS_HandleThrow(VASActionFrame& frame, uint32_t pc);
