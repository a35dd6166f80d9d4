#include "script/vm/actions/VASDecodedActions.h"

#include <cstring>

#include "script/vm/VASInterpreter.h"
#include "script/vm/values/VASAtom.h"
#include "script/vm/values/VASNumberText.h"

namespace
{
constexpr uint8_t kCodePush = 0x96;
constexpr uint8_t kCodeJump = 0x99;
constexpr uint8_t kCodeIf = 0x9D;
constexpr uint8_t kCodeStoreRegister = 0x87;
constexpr uint8_t kCodeCallFunction = 0x3D;

// How the loop runs a record whose fields allow it; see VASLoopOp.
uint8_t LoopOp(const VASDecodedAction& action)
{
    if (action.next == VASDecodedAction::kPastEnd)
        return kVASLoopStop;
    switch (action.code)
    {
    case kCodePush: return action.itemsCut || action.itemCount > kVASLoopPushValues ? kVASLoopHandler : kVASLoopPush;
    case 0x17: return kVASLoopPop;
    case kCodeJump: return action.branch != VASDecodedAction::kNone ? kVASLoopJump : kVASLoopHandler;
    case kCodeIf: return action.branch != VASDecodedAction::kNone ? kVASLoopIf : kVASLoopHandler;
    case 0x12: return kVASLoopNot;
    case kCodeStoreRegister: return action.fieldLength >= 1 ? kVASLoopStoreRegister : kVASLoopHandler;
    // Add2 and Less2; the SWF 4 Add, Equals and Less convert both operands to numbers and
    // answer otherwise for NaN and in SWF 4 movies: they keep to their handlers.
    case 0x47: return kVASLoopAdd;
    case 0x0B: return kVASLoopSubtract;
    case 0x0C: return kVASLoopMultiply;
    case 0x3F: return kVASLoopModulo;
    case 0x60: return kVASLoopBitAnd;
    case 0x61: return kVASLoopBitOr;
    case 0x62: return kVASLoopBitXor;
    case 0x63: return kVASLoopShiftLeft;
    case 0x64: return kVASLoopShiftRight;
    case 0x65: return kVASLoopShiftRightUnsigned;
    case 0x50: return kVASLoopIncrement;
    case 0x51: return kVASLoopDecrement;
    case 0x48: return kVASLoopLess;
    case 0x67: return kVASLoopGreater;
    case 0x49:  // Equals2
    case 0x66: return kVASLoopEquals;  // StrictEquals
    case 0x3E: return kVASLoopReturn;
    default: return kVASLoopHandler;
    }
}

// The bytes each Push item type takes after its type byte (a text runs to its NUL).
constexpr uint8_t kPushItemSize[10] = {0, 4, 0, 0, 1, 1, 8, 4, 1, 2};

uint32_t Word(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// Walks the items of a Push record of `length` bytes as the Push action does: an unknown
// type byte is consumed alone, and an item the record ends inside ends the walk (`cut`).
// Calls `item(type, at)` with the item's bytes, which it checks lie within the record,
// and answers where the item ends.
template <class Visit>
uint32_t WalkPushItems(const uint8_t* fields, uint32_t length, bool* cut, Visit&& item)
{
    const uint8_t* at = fields;
    const uint8_t* const end = fields + length;
    uint32_t count = 0;
    *cut = false;
    while (at < end)
    {
        const uint8_t type = *at++;
        if (type > 9)
            continue;
        if (uint32_t(end - at) < kPushItemSize[type])
        {
            *cut = true;
            break;
        }
        at = item(type, at, end);
        ++count;
    }
    return count;
}

// The end of a text item: past its NUL, or the record's end.
const uint8_t* TextEnd(const uint8_t* at, const uint8_t* end)
{
    const void* nul = at < end ? std::memchr(at, 0, size_t(end - at)) : nullptr;
    return nul ? static_cast<const uint8_t*>(nul) + 1 : end;
}
}

void VAS_ReadLooseRegister(const VASVariant& reg, VASVariant* slot)
{
    new (slot) VASVariant();
    slot->SetAtomNode(reg.GetAtomNode());
}

bool VAS_AppendToRegister(VASRunContext&, VASVariant& slot, const VASVariant& operand)
{
    // s += s reads the text it would grow.
    if (!slot.IsString() || &operand == &slot)
        return false;
    char buffer[40];
    const char* text = nullptr;
    size_t length = 0;
    switch (operand.GetType())
    {
    case kVASTypeString:
        text = operand.GetHeldAtomNode()->text;
        length = operand.GetHeldAtomNode()->length;
        break;
    case kVASTypeNumber:
        text = VAS_NumberToString(operand.GetNumber(), buffer, sizeof buffer, 10);
        length = std::strlen(text);
        break;
    case kVASTypeInteger:
        text = VAS_IntToString(operand.GetInt(), buffer, sizeof buffer);
        length = std::strlen(text);
        break;
    default: return false;
    }
    // The text grows in its own node's table, whose heap holds its buffer.
    return slot.AppendLooseText(text, length, nullptr);
}

namespace
{
// The records and Push items of the range [start, end), so each list is made one block
// of its exact size; false when there are more than `maxActions` records.
bool CountRecords(const uint8_t* bytes, uint32_t start, uint32_t end, uint32_t maxActions, uint32_t* outRecords,
                  uint64_t* outItems)
{
    uint32_t records = 0;
    uint64_t items = 0;
    for (uint64_t pc = start; pc < end;)
    {
        if (++records > maxActions)
            return false;
        const uint8_t code = bytes[pc];
        if (code < 0x80)
        {
            pc += 1;
            continue;
        }
        if (pc + 3 > end)
            break;
        const uint32_t fieldLength = uint32_t(bytes[pc + 1]) | uint32_t(bytes[pc + 2]) << 8;
        if (pc + 3 + fieldLength > end)
            break;
        if (code == kCodePush)
        {
            bool cut = false;
            items += WalkPushItems(bytes + pc + 3, fieldLength, &cut,
                                   [](uint8_t type, const uint8_t* at, const uint8_t* itemsEnd) {
                                       return type == 0 ? TextEnd(at, itemsEnd) : at + kPushItemSize[type];
                                   });
        }
        pc += 3 + fieldLength;
    }
    *outRecords = records;
    *outItems = items;
    return true;
}

// One Push item of type `type` (at most 9) whose bytes start at `at`; WalkPushItems has
// checked that its fixed size lies before `itemsEnd`, and a text is read up to it.
// Answers where the item ends.
const uint8_t* DecodePushItem(VASPushItem& made, uint8_t type, const uint8_t* at, const uint8_t* itemsEnd,
                              VASAtomTable* atoms)
{
    made.type = type;
    switch (type)
    {
    case 0:
    {
        VASFieldReader reader(at, uint32_t(itemsEnd - at));
        made.value.SetAtom(reader.String(atoms));
        if (made.value.IsString())
            made.source = VASPushItem::kText;
        return reader.Here();
    }
    case 1:
    {
        const uint32_t bits = Word(at);
        float single;
        std::memcpy(&single, &bits, sizeof single);
        made.value.SetNumber(double(single));
        break;
    }
    case 2: made.value.SetNull(); break;
    case 3: break;
    case 4:
        made.source = VASPushItem::kRegister;
        made.number = at[0];
        break;
    case 5: made.value.SetBool(at[0] != 0); break;
    case 6:
    {
        // The SWF double: the high word first, each word little-endian.
        const uint64_t bits = uint64_t(Word(at)) << 32 | Word(at + 4);
        double number;
        std::memcpy(&number, &bits, sizeof number);
        made.value.SetNumber(number);
        break;
    }
    case 7: made.value.SetInt(int32_t(Word(at))); break;
    default:
        made.source = VASPushItem::kPoolEntry;
        made.number = type == 8 ? at[0] : uint32_t(at[0] | at[1] << 8);
        break;
    }
    return at + kPushItemSize[type];
}

// Fills the `records` entries CountRecords counted from the bytes, each Push's items
// taken in turn from `item`.
void DecodeRecords(const uint8_t* bytes, uint32_t start, uint32_t end, VASAtomTable* atoms, VASDecodedAction* actions,
                   uint32_t records, VASPushItem* item)
{
    uint64_t pc = start;
    for (uint32_t i = 0; i < records; ++i)
    {
        VASDecodedAction& action = actions[i];
        const uint8_t code = bytes[pc];
        action.offset = uint32_t(pc);
        action.code = code;
        if (code < 0x80)
        {
            action.next = uint32_t(pc + 1);
            pc += 1;
            continue;
        }
        // The record must lie within the range: one that does not stops the invocation.
        uint32_t fieldLength = 0;
        if (pc + 3 <= end)
            fieldLength = uint32_t(bytes[pc + 1]) | uint32_t(bytes[pc + 2]) << 8;
        if (pc + 3 + fieldLength > end)
        {
            action.next = VASDecodedAction::kPastEnd;
            break;
        }
        action.next = uint32_t(pc + 3 + fieldLength);
        action.fields = bytes + pc + 3;
        action.fieldLength = fieldLength;
        if (code == kCodePush)
        {
            action.items = item;
            action.itemCount =
                WalkPushItems(action.fields, fieldLength, &action.itemsCut,
                              [&item, atoms](uint8_t type, const uint8_t* at, const uint8_t* itemsEnd) {
                                  return DecodePushItem(*item++, type, at, itemsEnd, atoms);
                              });
        }
        pc += 3 + fieldLength;
    }
}

// Comparisons that feed a branch, through a Not or not (the entry after the last
// record ends any group before it).
void FuseComparisonsWithIf(VASDecodedAction* actions, uint32_t records)
{
    for (uint32_t i = 0; i + 1 < records; ++i)
    {
        VASDecodedAction& action = actions[i];
        uint8_t fused;
        switch (action.loopOp)
        {
        case kVASLoopLess: fused = kVASLoopLessIf; break;
        case kVASLoopGreater: fused = kVASLoopGreaterIf; break;
        case kVASLoopEquals: fused = kVASLoopEqualsIf; break;
        default: continue;
        }
        const uint8_t group = actions[i + 1].loopOp == kVASLoopNot ? 3 : 2;
        if (actions[i + group - 1].loopOp != kVASLoopIf)
            continue;
        action.loopOp = fused;
        action.group = group;
    }
}

// s += x kept in a register: Push [rN, x], Add, StoreRegister N, Pop.
void FuseRegisterAppends(VASDecodedAction* actions, uint32_t records)
{
    for (uint32_t i = 0; i + 3 < records; ++i)
    {
        VASDecodedAction& push = actions[i];
        if (push.loopOp != kVASLoopPush || push.itemCount != 2 || push.items[0].source != VASPushItem::kRegister)
            continue;
        const VASPushItem& operand = push.items[1];
        const bool textOrNumber = operand.source == VASPushItem::kText || operand.source == VASPushItem::kRegister ||
                                  (operand.source == VASPushItem::kLiteral && operand.value.IsNumber());
        const VASDecodedAction& store = actions[i + 2];
        if (textOrNumber && actions[i + 1].code == 0x47 && actions[i + 1].loopOp == kVASLoopAdd &&
            store.loopOp == kVASLoopStoreRegister && store.fields[0] == push.items[0].number &&
            actions[i + 3].loopOp == kVASLoopPop)
            push.loopOp = kVASLoopAppendRegister;
    }
}

// Pushes that hand their last item straight to the operator or Return after them (the
// groups above are formed first, so a Push may lead into one).
void FusePushOperands(VASDecodedAction* actions, uint32_t records)
{
    for (uint32_t i = 0; i + 1 < records; ++i)
    {
        VASDecodedAction& action = actions[i];
        if (action.loopOp != kVASLoopPush || action.itemCount == 0)
            continue;
        const VASPushItem& last = action.items[action.itemCount - 1];
        const uint8_t after = actions[i + 1].loopOp;
        if (after == kVASLoopReturn)
        {
            if (last.source != VASPushItem::kPoolEntry)
                action.loopOp = kVASLoopPushReturn;
            continue;
        }
        // An item before it that is a text, a pool entry (a text too) or another literal
        // but a number would be the left operand, and the operator would never take the
        // one step.
        const VASPushItem* left = action.itemCount >= 2 ? &action.items[action.itemCount - 2] : nullptr;
        const bool leftMayBeNumber = !left || left->source == VASPushItem::kRegister ||
                                     (left->source == VASPushItem::kLiteral && left->value.IsNumber());
        const bool operand =
            leftMayBeNumber &&
            (last.source == VASPushItem::kRegister || (last.source == VASPushItem::kLiteral && last.value.IsNumber()));
        if (operand && ((after >= kVASLoopAdd && after <= kVASLoopEquals) ||
                        (after >= kVASLoopLessIf && after <= kVASLoopEqualsIf)))
            action.loopOp = kVASLoopPushOperand;
    }
}

// A name pushed to be read at once: Push [text], GetVariable.
void FusePushGetVariables(VASDecodedAction* actions, uint32_t records)
{
    for (uint32_t i = 0; i + 1 < records; ++i)
    {
        VASDecodedAction& action = actions[i];
        if (action.loopOp == kVASLoopPush && action.itemCount == 1 && action.items[0].source == VASPushItem::kText &&
            actions[i + 1].code == 0x1C && actions[i + 1].loopOp == kVASLoopHandler)
            action.loopOp = kVASLoopPushGetVariable;
    }
}
}

bool VASDecodedActions::Decode(const uint8_t* bytes, uint32_t dataLength, VASAtomTable* atoms, uint32_t maxActions)
{
    if (m_decoded || m_failed)
        return m_decoded;
    m_failed = true;
    const uint32_t end = m_end < dataLength ? m_end : dataLength;
    if (!bytes || !atoms || m_start >= end)
        return false;

    uint32_t records = 0;
    uint64_t items = 0;
    if (!CountRecords(bytes, m_start, end, maxActions, &records, &items))
        return false;
    // A Push record of 64 KiB holds at most that many items, and a range at most 4 GiB.
    if (items > UINT32_MAX - 1 || !m_actions.Reserve(records + 1) || !m_items.Reserve(uint32_t(items) + 1) ||
        !m_actions.Resize(records + 1) || !m_items.Resize(uint32_t(items)))
    {
        m_actions.SetCapacity(0);
        m_items.SetCapacity(0);
        return false;
    }
    VASDecodedAction* actions = m_actions.Data();
    DecodeRecords(bytes, m_start, end, atoms, actions, records, m_items.Data());
    VASDecodedAction& last = actions[records];
    last.offset = end;
    last.next = end;
    last.loopOp = kVASLoopEnd;
    m_records = records;

    LinkBranches();
    for (uint32_t i = 0; i < records; ++i)
        actions[i].loopOp = LoopOp(actions[i]);
    FuseComparisonsWithIf(actions, records);
    FuseRegisterAppends(actions, records);
    FusePushOperands(actions, records);
    FusePushGetVariables(actions, records);
    AttachCallMemos();

    m_atoms = atoms;
    m_bytes = bytes;
    m_failed = false;
    m_decoded = true;
    return true;
}

void VASDecodedActions::AttachCallMemos()
{
    // Without memory for the memos the calls look their names up in full.
    VASDecodedAction* actions = m_actions.Data();
    uint32_t calls = 0;
    for (uint32_t i = 0; i < m_records; ++i)
        calls += actions[i].code == kCodeCallFunction ? 1u : 0u;
    if (calls == 0 || !m_callMemos.Reserve(calls) || !m_callMemos.Resize(calls))
        return;
    VASCallMemo* memo = m_callMemos.Data();
    for (uint32_t i = 0; i < m_records; ++i)
        if (actions[i].code == kCodeCallFunction)
            actions[i].callMemo = memo++;
}

void VASDecodedActions::LinkBranches()
{
    // Branches whose destination starts a record go straight to its entry.
    VASDecodedAction* actions = m_actions.Data();
    for (uint32_t i = 0; i < m_records; ++i)
    {
        VASDecodedAction& action = actions[i];
        if ((action.code != kCodeJump && action.code != kCodeIf) || action.fieldLength < 2 ||
            action.next == VASDecodedAction::kPastEnd)
            continue;
        const int16_t offset = int16_t(uint16_t(action.fields[0] | action.fields[1] << 8));
        const int64_t destination = int64_t(action.next) + offset;
        if (destination >= 0 && destination <= int64_t(UINT32_MAX))
            action.branch = Find(uint32_t(destination));
    }
}

uint32_t VASDecodedActions::Find(uint32_t offset) const
{
    const VASDecodedAction* actions = m_actions.Data();
    uint32_t low = 0;
    uint32_t high = m_records;
    while (low < high)
    {
        const uint32_t middle = low + (high - low) / 2;
        if (actions[middle].offset < offset)
            low = middle + 1;
        else
            high = middle;
    }
    return low < m_records && actions[low].offset == offset ? low : VASDecodedAction::kNone;
}
