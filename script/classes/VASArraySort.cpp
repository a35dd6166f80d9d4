#include "script/classes/VASArraySort.h"

#include <climits>
#include <cstring>
#include <utility>

#include "kernel/containers/VArray.h"
#include "kernel/text/VUnicode.h"
#include "script/classes/VASArrayInstance.h"
#include "script/classes/VASArrayPrototype.h"
#include "script/classes/VASClassFrame.h"
#include "script/vm/VASNativeLimits.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/objects/VASCallable.h"
#include "script/vm/values/VASNumberText.h"

// ---------------------------------------------------------------------------------------
// Collation

namespace
{
// Reads the characters of a UTF-8 text of known size, an embedded NUL being a character.
class CodePointReader
{
public:
    CodePointReader(const char* text, size_t size) : m_cursor(text), m_end(text + size) {}

    bool AtEnd() const { return m_cursor >= m_end; }
    uint32_t Next() { return VAS_NextCountedChar(m_cursor, m_end); }

private:
    const char* m_cursor;
    const char* m_end;
};

uint32_t Fold(uint32_t c)
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + 32 : c;
    return VUnicode::ToLower(c);
}

int CollatePass(const char* a, size_t aSize, const char* b, size_t bSize, bool fold)
{
    CodePointReader ra(a, aSize);
    CodePointReader rb(b, bSize);
    for (;;)
    {
        if (ra.AtEnd() || rb.AtEnd())
            return ra.AtEnd() == rb.AtEnd() ? 0 : ra.AtEnd() ? -1 : 1;
        uint32_t ca = ra.Next();
        uint32_t cb = rb.Next();
        if (fold)
        {
            ca = Fold(ca);
            cb = Fold(cb);
        }
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
}
}  // namespace

int VAS_CollateText(const char* a, size_t aSize, const char* b, size_t bSize, bool ignoreCase)
{
    int folded = CollatePass(a, aSize, b, bSize, true);
    if (folded != 0 || ignoreCase)
        return folded;
    return CollatePass(a, aSize, b, bSize, false);
}

int VAS_CollateText(const VASAtom& a, const VASAtom& b, bool ignoreCase)
{
    if (a == b && !a.IsNull())
        return 0;
    return VAS_CollateText(a.GetText(), a.GetSize(), b.GetText(), b.GetSize(), ignoreCase);
}

// ---------------------------------------------------------------------------------------
// Element comparison

namespace
{
enum : uint8_t
{
    kKeyText = 0x01,
    kKeyNumberRead = 0x02,
    kKeyIsNumber = 0x04,
};

// Values whose conversions run no script code, so they can be made once.
bool IsPlain(const VASVariant& value)
{
    return value.IsUndefined() || value.IsPrimitive();
}

int32_t Sign(int value)
{
    return value < 0 ? -1 : value > 0 ? 1 : 0;
}

// Unsigned byte order; the shorter of two texts that agree up to its end comes first.
int32_t CompareBytes(const VASAtom& a, const VASAtom& b)
{
    if (a == b)
        return 0;
    uint32_t as = a.GetSize();
    uint32_t bs = b.GetSize();
    int c = std::memcmp(a.GetText(), b.GetText(), as < bs ? as : bs);
    if (c != 0)
        return Sign(c);
    return as < bs ? -1 : as > bs ? 1 : 0;
}

int32_t CompareBytesIgnoringAsciiCase(const VASAtom& a, const VASAtom& b)
{
    if (a == b)
        return 0;
    const uint8_t* pa = reinterpret_cast<const uint8_t*>(a.GetText());
    const uint8_t* pb = reinterpret_cast<const uint8_t*>(b.GetText());
    uint32_t as = a.GetSize();
    uint32_t bs = b.GetSize();
    uint32_t n = as < bs ? as : bs;
    for (uint32_t i = 0; i < n; ++i)
    {
        uint8_t ca = pa[i] >= 'A' && pa[i] <= 'Z' ? uint8_t(pa[i] + 32) : pa[i];
        uint8_t cb = pb[i] >= 'A' && pb[i] <= 'Z' ? uint8_t(pb[i] + 32) : pb[i];
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return as < bs ? -1 : as > bs ? 1 : 0;
}

int32_t Negate(int32_t value)
{
    return value == INT32_MIN ? INT32_MAX : -value;
}
}  // namespace

VASArraySortComparator::VASArraySortComparator(VASRunContext& ctx, VASScriptObject* scratch, uint32_t flags,
                                               const VASClosureRef& function)
    : m_ctx(ctx), m_scratch(scratch), m_flags(flags), m_function(function)
{
}

namespace
{
// What a compare function's result gives: NaN and numbers past the integer range read as
// the most negative integer.
int32_t CompareResult(double number)
{
    if (!(number > -2147483649.0 && number < 2147483648.0))
        return INT32_MIN;
    return int32_t(number);
}
}  // namespace

int32_t VASArraySortComparator::CallFunction(const VASVariant& a, const VASVariant& b)
{
    VASValueStack& stack = m_ctx.GetStack();
    uint32_t pushed = 0;
    // Argument 0 (a) goes on top.
    if (stack.Push(b))
        ++pushed;
    if (stack.Push(a))
        ++pushed;
    VASVariant result;
    if (pushed == 2)
        VAS_InvokeClosure(m_ctx, m_function, m_scratch, 2, &result);
    stack.Pop(pushed);
    return CompareResult(result.ToNumber(m_ctx));
}

bool VASArraySortComparator::ReadNumber(const VASVariant& value, Key* key, double* out)
{
    if (key && (key->state & kKeyNumberRead))
    {
        *out = key->number;
        return (key->state & kKeyIsNumber) != 0;
    }
    bool isNumber = false;
    double number = 0.0;
    if (value.GetType() == kVASTypeNumber)
    {
        number = value.GetNumber();
        isNumber = true;
    }
    else if (value.GetType() == kVASTypeInteger)
    {
        number = value.GetInt();
        isNumber = true;
    }
    else
    {
        VASAtom text = ReadText(value, key);
        char c = text.GetText()[0];
        if ((c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9')) &&
            std::strlen(text.GetText()) == text.GetSize())
            isNumber = VAS_StringToNumber(text.GetText(), &number);
    }
    if (key)
    {
        key->number = number;
        key->state |= kKeyNumberRead | (isNumber ? kKeyIsNumber : 0);
    }
    *out = number;
    return isNumber;
}

VASAtom VASArraySortComparator::ReadText(const VASVariant& value, Key* key)
{
    if (key && (key->state & kKeyText))
        return key->text;
    VASAtom text = value.ToAtom(m_ctx);
    if (key)
    {
        key->text = text;
        key->state |= kKeyText;
    }
    return text;
}

int32_t VASArraySortComparator::Compare(const VASVariant& a, Key* aKey, const VASVariant& b, Key* bKey)
{
    bool descending = (m_flags & kVASSortDescending) != 0;
    int32_t result;
    if (!m_function.IsEmpty())
    {
        result = CallFunction(a, b);
        return descending ? Negate(result) : result;
    }
    // Only values without script code behind their conversions keep what they gave.
    if (aKey && !IsPlain(a))
        aKey = nullptr;
    if (bKey && !IsPlain(b))
        bKey = nullptr;
    if (m_flags & kVASSortNumeric)
    {
        double x = 0.0;
        double y = 0.0;
        // Both are read, whatever the first gave: each reading may run a toString.
        bool xIsNumber = ReadNumber(a, aKey, &x);
        bool yIsNumber = ReadNumber(b, bKey, &y);
        if (xIsNumber && yIsNumber)
        {
            result = x < y ? -1 : x > y ? 1 : 0;
            return descending ? -result : result;
        }
    }
    VASAtom x = ReadText(a, aKey);
    VASAtom y = ReadText(b, bKey);
    if (m_flags & kVASSortLocale)
        result = VAS_CollateText(x, y, (m_flags & kVASSortCaseInsensitive) != 0);
    else if (m_flags & kVASSortCaseInsensitive)
        result = CompareBytesIgnoringAsciiCase(x, y);
    else
        result = CompareBytes(x, y);
    return descending ? -result : result;
}

// ---------------------------------------------------------------------------------------
// sort and sortOn

namespace
{
const char kSortFailedMessage[] = "Error at Array.sort: sorting failed, check your sort functor\n";

// A sort copies every position of the array, holes included; past this many the array
// is left as it is rather than asking for memory that follows a script-set length.
constexpr uint32_t kMaxSortLength = 1u << 24;

// Marks a name of sortOn's list that was a hole, in the copy's attribute byte (a
// private slot that no member table reads).
constexpr uint8_t kHoleMark = 0x80;

// One element of the sort's private copy: its value (counted), its position before the
// sort and whether that position was a hole.
struct SortSlot
{
    VASVariant value;
    uint32_t index = 0;
    bool hole = false;
};

// Swaps move the values, so no reference count changes while the sort runs.
void swap(SortSlot& a, SortSlot& b) noexcept
{
    std::swap(a.value, b.value);
    std::swap(a.index, b.index);
    std::swap(a.hole, b.hole);
}

// True when two neighbours of a sorted sequence compare equal.
template <class T, class Order>
bool HasEqualNeighbours(const T* items, uint32_t count, Order& order)
{
    for (uint32_t k = 1; k < count; ++k)
        if (order(items[k - 1], items[k]) == 0)
            return true;
    return false;
}

// One field of sortOn.
struct SortField
{
    VASAtom name;
    uint32_t flags = 0;
};

// The scriptable object behind an element for sortOn: objects, functions and characters.
VASScriptable* FieldHolder(VASRunContext& ctx, const VASVariant& value)
{
    switch (value.GetType())
    {
    case kVASTypeObject:
    case kVASTypeFunction:
    case kVASTypeCharacter:
        return value.ToScriptable(ctx);
    default:
        return nullptr;
    }
}

// The comparison of positions for sort, with the keys the conversions made.
struct ElementOrder
{
    VASArraySortComparator& comparator;
    SortSlot* items;
    VASArraySortComparator::Key* keys;

    int32_t operator()(uint32_t a, uint32_t b)
    {
        return comparator.Compare(items[a].value, &keys[a], items[b].value, &keys[b]);
    }
};

// The comparison of the slots themselves through the compare function (which keeps
// nothing per element, so the slots are sorted in place and the scans read neighbouring
// memory); the function runs once for every pair the sort looks at. It does what the
// comparator's call does (push b, then a, call with `this` = the scratch array, pop
// both), but the two argument slots stay on the stack from one call to the next while
// each call leaves the stack as it found it: the next pair is written into them, so a
// stack whose top sits at a page's end does not cross into the next page twice per pair.
// A call that leaves the stack at another depth gets the pops it would have had, and the
// next pair is pushed afresh. The call record is made once for the same reason: only the
// arguments change.
class FunctionOrder
{
public:
    FunctionOrder(VASRunContext& ctx, VASScriptObject* scratch, const VASClosureRef& function, bool descending)
        : m_ctx(ctx), m_function(function), m_info(&m_result, scratch, ctx, 2, 0), m_descending(descending),
          m_bytecode(static_cast<VASCallable*>(function.GetFunction())->IsBytecode())
    {
        // m_function holds the function and its frame for every call.
        m_info.functionHeld = true;
    }
    ~FunctionOrder()
    {
        if (m_placed)
            m_ctx.GetStack().Pop(2);
    }
    FunctionOrder(const FunctionOrder&) = delete;
    FunctionOrder& operator=(const FunctionOrder&) = delete;

    int32_t operator()(const SortSlot& a, const SortSlot& b)
    {
        int32_t result = Call(a.value, b.value);
        return m_descending ? Negate(result) : result;
    }

private:
    int32_t Call(const VASVariant& a, const VASVariant& b)
    {
        VASValueStack& stack = m_ctx.GetStack();
        if (m_placed)
        {
            // Argument 0 (a) on top, as a push would leave it.
            stack.Second() = b;
            stack.Top() = a;
        }
        else
        {
            uint32_t pushed = 0;
            if (stack.Push(b))
                ++pushed;
            if (stack.Push(a))
                ++pushed;
            if (pushed != 2)
            {
                stack.Pop(pushed);
                return CompareResult(VASVariant().ToNumber(m_ctx));
            }
            m_placed = true;
            m_info.firstArg = stack.GetTopIndex();
        }
        if (m_bytecode)
            static_cast<VASCallable*>(m_function.GetFunction())->Invoke(m_info, m_function.GetFrame(), nullptr);
        else
            VAS_InvokeClosure(m_ctx, m_function, m_info.thisObject, 2, &m_result);
        if (stack.GetTopIndex() != m_info.firstArg)
        {
            stack.Pop(2);
            m_placed = false;
        }
        int32_t order = CompareResult(m_result.ToNumber(m_ctx));
        m_result.SetUndefined();
        return order;
    }

    VASRunContext& m_ctx;
    // Held by the sort's comparator as well; the copy keeps the call independent of it.
    VASClosureRef m_function;
    VASVariant m_result;
    VASCallInfo m_info;
    bool m_descending;
    bool m_bytecode;
    // The two argument slots are the top two values of the stack.
    bool m_placed = false;
};

// A number to sort with the position it came from.
struct NumberSlot
{
    double number;
    uint32_t index;
};

// The comparison of numbers, for NUMERIC without a compare function when every element
// is a number: the same -1, 0 or 1 (0 for NaN) as the general comparison.
struct NumberOrder
{
    bool descending;

    int32_t operator()(const NumberSlot& a, const NumberSlot& b) const
    {
        int32_t result = a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
        return descending ? -result : result;
    }
};

// The comparison of positions for sortOn: field by field, the first unequal one decides;
// a field that either element lacks (or an element that is no object) counts as equal.
struct FieldOrder
{
    VASRunContext& ctx;
    SortSlot* items;
    const VArray<SortField>& fields;
    VArray<VASArraySortComparator>& comparators;

    int32_t operator()(uint32_t a, uint32_t b)
    {
        return Compare(items[a].value, items[b].value);
    }

    int32_t Compare(const VASVariant& a, const VASVariant& b)
    {
        const VASLookupContext& lookup = ctx.GetLookup();
        for (uint32_t f = 0; f < fields.Size(); ++f)
        {
            // Looked up again for every field: a getter of one may change another.
            VASScriptable* x = FieldHolder(ctx, a);
            VASScriptable* y = FieldHolder(ctx, b);
            if (!x || !y)
                return 0;
            const VASAtom& name = fields[f].name;
            if (!x->HasMember(lookup, name, true) || !y->HasMember(lookup, name, true))
                continue;
            // Getters answer for their members.
            VASVariant xValue;
            VASVariant yValue;
            ctx.GetMemberResolved(x, name, &xValue);
            // The first read may have run script code that let the second holder go.
            y = FieldHolder(ctx, b);
            if (!y)
                return 0;
            ctx.GetMemberResolved(y, name, &yValue);
            int32_t result = comparators[f].Compare(xValue, nullptr, yValue, nullptr);
            if (result != 0)
                return result;
        }
        return 0;
    }
};

// What one call of sort or sortOn needs: the array (held), its private copy, the order
// of the copy's positions and the scratch array.
//
// A sort either orders positions into the copy (when keys kept per position go with
// it) or orders the copy's slots themselves; the results read the slots through the
// positions, which the second way leaves as they were.
class SortRun
{
public:
    SortRun(const VASCallInfo& info, VASArrayElements* self)
        : m_info(info), m_self(self), m_held(info.thisObject->ToScriptObject())
    {
        m_held->AddRef();
    }
    ~SortRun()
    {
        if (m_scratch)
            m_scratch->ReleaseChecked();
        m_held->ReleaseChecked();
    }
    SortRun(const SortRun&) = delete;
    SortRun& operator=(const SortRun&) = delete;

    // Makes the scratch array and copies the elements; false when either failed (the
    // result then stays undefined).
    bool Prepare()
    {
        m_scratch = VAS_NewArrayThroughConstructor(m_info.ctx);
        if (!m_scratch)
            return false;
        // Made by whatever _global.Array is now: it starts empty whatever that did.
        m_scratch->Elements().Clear();
        uint32_t count = m_self->GetLength();
        if (count > kMaxSortLength)
            return false;
        if (!m_items.Resize(count) || !m_order.Resize(count))
            return false;
        for (uint32_t i = 0; i < count; ++i)
        {
            m_items[i].index = i;
            m_items[i].hole = true;
            m_order[i] = i;
        }
        m_holes = count;
        uint32_t stored = m_self->GetStoredCount();
        for (uint32_t k = 0; k < stored; ++k)
        {
            uint32_t index = m_self->StoredIndex(k);
            if (index >= count)
                break;
            m_items[index].value = m_self->StoredValue(k);
            m_items[index].hole = false;
            --m_holes;
        }
        return true;
    }

    // True when every element is a number (and none a hole).
    bool AllNumbers() const
    {
        if (m_holes != 0)
            return false;
        for (const SortSlot& slot : m_items)
            if (!slot.value.IsNumber())
                return false;
        return true;
    }

    // Orders the positions.
    template <class Order>
    bool SortPositions(Order& order)
    {
        return VAS_QuickSort(m_order.Data(), m_order.Size(), order);
    }
    // Orders the slots in place.
    template <class Order>
    bool SortSlots(Order& order)
    {
        return VAS_QuickSort(m_items.Data(), m_items.Size(), order);
    }

    // True when two neighbours of the sorted positions compare equal.
    template <class Order>
    bool HasEqualNeighbourPositions(Order& order)
    {
        return HasEqualNeighbours(m_order.Data(), m_order.Size(), order);
    }
    // True when two neighbouring slots compare equal.
    template <class Order>
    bool HasEqualNeighbourSlots(Order& order)
    {
        return HasEqualNeighbours(m_items.Data(), m_items.Size(), order);
    }

    void LogFailure() { m_info.ctx.LogScriptError("%s", kSortFailedMessage); }

    // The array becomes the sorted copy; holes stay holes.
    void WriteBack()
    {
        uint32_t count = m_order.Size();
        if (count == 0)
            return;
        // An array that is still as full as it was takes the values in place.
        if (m_holes == 0 && m_self->GetLength() == count && m_self->GetStoredCount() == count)
        {
            for (uint32_t k = 0; k < count; ++k)
                *m_self->Get(k) = m_items[m_order[k]].value;
            return;
        }
        m_self->Clear();
        for (uint32_t k = 0; k < count; ++k)
        {
            const SortSlot& slot = m_items[m_order[k]];
            if (!slot.hole)
                m_self->SetElementGrow(k, slot.value);
        }
        m_self->Resize(count);
    }

    void ReturnThis() { m_info.result->SetObject(m_held); }
    void ReturnZero() { m_info.result->SetInt(0); }
    // The scratch array, emptied of whatever compare functions put there, holding the
    // positions before the sort in sorted order.
    void ReturnIndices()
    {
        VASArrayElements& out = m_scratch->Elements();
        out.Clear();
        for (uint32_t k = 0; k < m_order.Size(); ++k)
            out.PushBack(VASVariant(int32_t(m_items[m_order[k]].index)));
        m_info.result->SetObject(m_scratch);
    }

    // After numbers were sorted apart from their slots: the positions follow their order.
    void SetOrder(const NumberSlot* sorted)
    {
        for (uint32_t k = 0; k < m_order.Size(); ++k)
            m_order[k] = sorted[k].index;
    }

    VASScriptObject* Scratch() const { return m_scratch; }
    SortSlot* Items() { return m_items.Data(); }
    uint32_t Count() const { return m_items.Size(); }

private:
    const VASCallInfo& m_info;
    VASArrayElements* m_self;
    VASScriptObject* m_held;
    VASArrayInstance* m_scratch = nullptr;
    VArray<SortSlot> m_items;
    VArray<uint32_t> m_order;
    uint32_t m_holes = 0;
};

// An order whose comparisons count as script work, told by the sort in chunks. Once the
// script time is out the sort ends at its next scan and the caller abandons it: the array
// stays as it was and the result undefined. A compare function or a conversion that finds
// the time spent itself answers at once from then on (undefined reads as "less"), so the
// sort ends as soon, at its next count.
template <class Order>
class CountedOrder
{
public:
    CountedOrder(Order& order, VASRunContext& ctx) : m_order(order), m_work(ctx) {}

    template <class T>
    int32_t operator()(const T& a, const T& b)
    {
        return m_order(a, b);
    }
    bool CountWork(uint32_t comparisons)
    {
        m_stopped = m_stopped || m_work.Add(comparisons);
        return m_stopped;
    }
    bool IsStopped() const { return m_stopped || m_work.IsStopped(); }

private:
    Order& m_order;
    VASNativeWork m_work;
    bool m_stopped = false;
};

// Delivers the result the flags ask for after the sort: the failure message, the
// uniqueness check (`hasEqual` runs it), the indices or the written-back array.
template <class HasEqual>
void Deliver(SortRun& run, bool sorted, uint32_t flags, bool logFailureInPlace, HasEqual hasEqual)
{
    bool indexed = (flags & kVASSortReturnIndexedArray) != 0;
    if (!sorted && (indexed || logFailureInPlace))
        run.LogFailure();
    if ((flags & kVASSortUniqueSort) && hasEqual())
    {
        run.ReturnZero();
        return;
    }
    if (indexed)
    {
        run.ReturnIndices();
        return;
    }
    run.WriteBack();
    run.ReturnThis();
}

// Sorts positions, then delivers.
template <class Order>
void Finish(SortRun& run, Order& order, VASRunContext& ctx, uint32_t flags, bool logFailureInPlace)
{
    CountedOrder<Order> counted(order, ctx);
    bool sorted = run.SortPositions(counted);
    if (counted.IsStopped())
        return;
    Deliver(run, sorted, flags, logFailureInPlace, [&] { return run.HasEqualNeighbourPositions(order); });
}

// `this` as an array, or the this-error naming Array.
VASArrayElements* ThisArray(const VASCallInfo& info)
{
    VASScriptObject* object = VAS_ThisOfType(info, kVASObjectArray, "Array");
    return object ? VAS_GetArrayElements(object) : nullptr;
}

uint32_t FlagsOf(const VASCallInfo& info, const VASVariant& value)
{
    return uint32_t(value.ToInt32(info.ctx));
}
}  // namespace

void VAS_ArraySort(const VASCallInfo& info)
{
    VASArrayElements* self = ThisArray(info);
    if (!self)
        return;
    self->SetLengthAssigned(false);
    VASClosureRef function;
    uint32_t flags = 0;
    const VASVariant& first = info.Arg(0);
    if (first.IsFunctionLike())
    {
        function = first.ToClosure(info.ctx);
        if (info.argCount > 1)
            flags = FlagsOf(info, info.Arg(1));
    }
    else
    {
        flags = FlagsOf(info, first);
    }
    SortRun run(info, self);
    if (!run.Prepare())
        return;
    // Numbers compared as numbers need no conversion: their doubles are sorted directly,
    // with the comparison the flags describe, and the positions follow.
    VArray<NumberSlot> numbers;
    if (function.IsEmpty() && (flags & kVASSortNumeric) && run.AllNumbers() && numbers.Resize(run.Count()))
    {
        for (uint32_t i = 0; i < run.Count(); ++i)
        {
            const VASVariant& value = run.Items()[i].value;
            numbers[i].number = value.GetType() == kVASTypeInteger ? double(value.GetInt()) : value.GetNumber();
            numbers[i].index = i;
        }
        NumberOrder order{(flags & kVASSortDescending) != 0};
        CountedOrder<NumberOrder> counted(order, info.ctx);
        bool sorted = VAS_QuickSort(numbers.Data(), numbers.Size(), counted);
        if (counted.IsStopped())
            return;
        run.SetOrder(numbers.Data());
        Deliver(run, sorted, flags, true, [&] { return HasEqualNeighbours(numbers.Data(), numbers.Size(), order); });
        return;
    }
    if (!function.IsEmpty())
    {
        FunctionOrder order(info.ctx, run.Scratch(), function, (flags & kVASSortDescending) != 0);
        CountedOrder<FunctionOrder> counted(order, info.ctx);
        bool sorted = run.SortSlots(counted);
        if (counted.IsStopped())
            return;
        Deliver(run, sorted, flags, true, [&] { return run.HasEqualNeighbourSlots(order); });
        return;
    }
    VASArraySortComparator comparator(info.ctx, run.Scratch(), flags, function);
    VArray<VASArraySortComparator::Key> keys;
    if (!keys.Resize(run.Count()))
        return;
    ElementOrder order{comparator, run.Items(), keys.Data()};
    Finish(run, order, info.ctx, flags, true);
}

void VAS_ArraySortOn(const VASCallInfo& info)
{
    VASArrayElements* self = ThisArray(info);
    if (!self || info.argCount == 0)
        return;
    self->SetLengthAssigned(false);
    VASRunContext& ctx = info.ctx;
    VArray<SortField> fields;
    if (VASArrayElements* names = VAS_GetArrayElements(info.Arg(0)))
    {
        // Copied first: a name's toString may change the array.
        VArray<VASVariant> copy;
        uint32_t length = names->GetLength();
        if (length > kMaxSortLength || !copy.Resize(length))
            return;
        for (uint32_t i = 0; i < length; ++i)
        {
            if (VASVariant* value = names->Get(i))
                copy[i] = *value;
            else
                copy[i].SetAttributes(kHoleMark);
        }
        if (!fields.Resize(length))
            return;
        for (uint32_t i = 0; i < length; ++i)
            fields[i].name = (copy[i].GetAttributes() & kHoleMark) ? ctx.GetLookup().Intern("<undefined>")
                                                                     : copy[i].ToAtom(ctx);
    }
    else
    {
        SortField field;
        field.name = info.Arg(0).ToAtom(ctx);
        if (!fields.PushBack(field))
            return;
    }
    uint32_t flags = 0;
    const VASVariant& second = info.Arg(1);
    if (VASArrayElements* flagList = VAS_GetArrayElements(second))
    {
        for (uint32_t j = 0; j < fields.Size() && j < flagList->GetLength(); ++j)
        {
            VASVariant value;
            if (VASVariant* stored = flagList->Get(j))
                value = *stored;
            else
                continue;
            fields[j].flags = FlagsOf(info, value);
        }
    }
    else
    {
        flags = FlagsOf(info, second);
        for (SortField& field : fields)
            field.flags = flags;
    }
    SortRun run(info, self);
    if (!run.Prepare())
        return;
    VArray<VASArraySortComparator> comparators;
    if (!comparators.Reserve(fields.Size()))
        return;
    for (const SortField& field : fields)
        comparators.PushBack(VASArraySortComparator(ctx, run.Scratch(), field.flags, VASClosureRef()));
    FieldOrder order{ctx, run.Items(), fields, comparators};
    Finish(run, order, ctx, flags, false);
}

const VASMethodEntry kVASArraySortMethods[] = {
    {"sort", VAS_ArraySort},
    {"sortOn", VAS_ArraySortOn},
    {nullptr, nullptr},
};

void VAS_InstallArraySortConstants(const VASLookupContext& lookup, VASScriptObject* constructor)
{
    const struct
    {
        const char* name;
        int32_t value;
    } constants[] = {
        {"CASEINSENSITIVE", int32_t(kVASSortCaseInsensitive)},
        {"DESCENDING", int32_t(kVASSortDescending)},
        {"UNIQUESORT", int32_t(kVASSortUniqueSort)},
        {"RETURNINDEXEDARRAY", int32_t(kVASSortReturnIndexedArray)},
        {"NUMERIC", int32_t(kVASSortNumeric)},
        {"LOCALE", int32_t(kVASSortLocale)},
    };
    for (const auto& constant : constants)
        constructor->SetMemberRaw(lookup, lookup.Intern(constant.name), VASVariant(constant.value),
                                  kVASAttrDontEnum | kVASAttrDontDelete);
}
