#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/containers/VHashSet.h"
#include "script/vm/VASEventId.h"
#include "script/vm/values/VASVariant.h"

class VASAtomTable;
class VMemoryHeap;

// The clip-event handlers of one script character (onClipEvent and on() blocks, and
// those scripts add): per event, the handler values in the order they were added. Most
// characters carry a single handler, and thousands of clips may each carry one: the
// first handler is kept in the object itself, and the hash table is made in the
// character's heap with the second.
//
// Keys are events. Key presses (kKeyPress) are told apart by their key code; key-down
// and key-up handlers serve every key, so their key fields are cleared and their
// controller set to none before any lookup or insertion; every other event is keyed by
// its code alone.
class QvxEventHandlerTable
{
public:
    static constexpr uint32_t kStatId = 323;  // "ActionScript"

    // Nearly every event has one handler, and thousands of clips may carry one each: the
    // lists hold what they need rather than rounding up to four.
    struct ListSizing
    {
        static constexpr bool kShrinks = true;
        static constexpr bool kFreeOnZero = true;
        static uint64_t RoundCapacity(uint64_t n) { return n; }
    };
    using HandlerList = VArray<VASVariant, VElementTraits<VASVariant>, VOwnerStorage<kStatId>, ListSizing>;

    // The handlers of one event as Find answers them: empty when it has none. Valid until
    // the table changes.
    class Handlers
    {
    public:
        Handlers() = default;
        Handlers(const VASVariant* values, uint32_t count) : m_values(values), m_count(count) {}
        bool IsEmpty() const { return m_count == 0; }
        uint32_t Size() const { return m_count; }
        const VASVariant& operator[](uint32_t i) const { return m_values[i]; }
        const VASVariant* begin() const { return m_values; }
        const VASVariant* end() const { return m_values + m_count; }

    private:
        const VASVariant* m_values = nullptr;
        uint32_t m_count = 0;
    };

    // The table blocks go to `heap` (the global heap when null).
    explicit QvxEventHandlerTable(VMemoryHeap* heap = nullptr) : m_heap(heap) {}
    ~QvxEventHandlerTable() { Clear(); }
    QvxEventHandlerTable(const QvxEventHandlerTable&) = delete;
    QvxEventHandlerTable& operator=(const QvxEventHandlerTable&) = delete;

    // The key an event is filed under.
    static VASEventId NormalizeKey(const VASEventId& event);

    // Appends a handler to the list of the event; false when memory ran out (the
    // handler is then not recorded).
    bool Add(const VASEventId& event, const VASVariant& handler);
    // One Add per set bit of the code, lowest bit first, each with that bit alone and the
    // record's other fields; a code of one bit is added as it is, a code of none adds
    // nothing. False when any failed.
    bool AddClipEventHandlers(const VASEventId& event, const VASVariant& handler);
    bool Has(const VASEventId& event) const
    {
        const uint32_t code = event.code;
        if (IsMaskedCode(code))
            return (m_codes & code) != 0;
        return !Find(event).IsEmpty();
    }
    // The handlers of the event (empty when none). They move when handlers are added.
    Handlers Find(const VASEventId& event) const;
    // Becomes a copy of `other` (keys and lists); false when memory ran out, leaving
    // what was copied so far.
    bool Copy(const QvxEventHandlerTable& other);
    // Releases every list and frees the table.
    void Clear();

    // Events with handlers, and the number of entries of the hash table (0 while there
    // is none: before the second handler).
    uint32_t Size() const { return (m_block ? m_block->set.Size() : 0) + (m_hasSingle ? 1 : 0); }
    uint32_t TableSize() const { return m_block ? m_block->set.TableSize() : 0; }

    // The stages in which what a run of the single handler (a table of one handler, the
    // common case) reads is fetched ahead: the function object, then the action block it
    // runs, then the block's decoded list of the function's range, then that list's
    // records. Each stage reads only what the one before brought in; `atoms` is the
    // table the list was decoded with (a list made for another table is not asked for).
    enum PrefetchStage : uint32_t
    {
        kPrefetchFunction,
        kPrefetchBlock,
        kPrefetchRange,
        kPrefetchRecords,
    };
    // Asks the processor for one stage; changes nothing.
    void PrefetchSingleHandler(PrefetchStage stage, const VASAtomTable* atoms) const;

    // Every handler value of the table (for the owner's collector visits).
    template <class F>
    void ForEachHandler(F&& visit) const
    {
        if (m_hasSingle)
            visit(m_single);
        if (!m_block)
            return;
        for (auto it = m_block->set.Begin(); !it.IsEnd(); ++it)
            for (const VASVariant& handler : it.GetValue())
                visit(handler);
    }

private:
    // Single-bit codes other than key presses are answered from the mask of codes with
    // handlers, without reaching the table's blocks.
    static bool IsMaskedCode(uint32_t code)
    {
        return code != 0 && code < VASEventId::kLoadStart && (code & (code - 1)) == 0 && code != VASEventId::kKeyPress;
    }
    void NoteCode(uint32_t code)
    {
        if (IsMaskedCode(code))
            m_codes |= code;
    }

    struct KeyTraits
    {
        static constexpr bool kStoresHash = true;
        static uint32_t Hash(const VASEventId& key)
        {
            return (key.code & VASEventId::kKeyPress) ? key.code ^ uint16_t(key.keyCode) : key.code;
        }
        static bool Equal(const VASEventId& stored, const VASEventId& key)
        {
            return stored.code == key.code && (!(key.code & VASEventId::kKeyPress) || stored.keyCode == key.keyCode);
        }
    };
    // A list is three words that nothing points into: entries may move it bitwise.
    struct ListTraits : VElementTraits<HandlerList>
    {
        static constexpr bool kRelocateBitwise = true;
    };
    using Set = VHashSet<VASEventId, HandlerList, KeyTraits, ListTraits, VOwnerStorage<kStatId>>;
    struct Block : VHeapObject
    {
        Set set;
    };

    bool MakeBlock();
    // Makes the hash table and moves the single handler into it; false when memory ran
    // out (the single handler stays).
    bool MoveSingleToBlock();
    void DropSingle();

    VMemoryHeap* m_heap;
    Block* m_block = nullptr;
    uint32_t m_codes = 0;
    // The one handler of a table that has no hash table yet, under its normalised key.
    VASEventId m_singleKey;
    bool m_hasSingle = false;
    VASVariant m_single;
};
