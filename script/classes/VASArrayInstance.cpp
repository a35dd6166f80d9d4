#include "script/classes/VASArrayInstance.h"

#include <cstdio>
#include <cstring>
#include <typeinfo>
#include <utility>

#include "loader/states/QvxLogState.h"
#include "script/classes/VASArrayPrototype.h"
#include "script/vm/VASNativeLimits.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/objects/VASCycleCollector.h"
#include "script/vm/values/VASBuiltinAtoms.h"
#include "script/vm/values/VASNumberText.h"

namespace
{
const char kDepthMessage[] = "256 levels of recursion is reached\n";

// The length a number asks for: truncated; negative, NaN or past the integer range 0.
uint32_t LengthOf(double number)
{
    if (!(number >= 0.0) || number >= 2147483648.0)
        return 0;
    return uint32_t(number);
}

// The number of a value without running script code (writes that carry no run context).
double PlainNumber(const VASVariant& value)
{
    switch (value.GetType())
    {
    case kVASTypeNumber:
        return value.GetNumber();
    case kVASTypeInteger:
        return value.GetInt();
    case kVASTypeBoolean:
        return value.GetBool() ? 1.0 : 0.0;
    case kVASTypeString:
    {
        double number = 0.0;
        return VAS_StringToNumber(value.GetAtom().GetText(), &number) ? number : -1.0;
    }
    default:
        return -1.0;
    }
}

VASAtom IndexName(const VASLookupContext& lookup, uint32_t index)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%u", index);
    return lookup.Intern(buffer);
}
}  // namespace

// ---------------------------------------------------------------------------------------
// Element storage

VASArrayElements::~VASArrayElements()
{
    SetLog(nullptr);
}

uint32_t VASArrayElements::LowerBound(uint32_t index) const
{
    uint32_t size = m_values.Size();
    if (m_indices.IsEmpty())
        return index < size ? index : size;
    // Indices rise strictly from 0 or more, so index k at position k means a run up to it.
    if (index < size && m_indices[index] == index)
        return index;
    uint32_t low = 0;
    uint32_t high = size;
    while (low < high)
    {
        uint32_t mid = low + (high - low) / 2;
        if (m_indices[mid] < index)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

VASVariant* VASArrayElements::GetIndexed(uint32_t index)
{
    uint32_t pos = LowerBound(index);
    if (pos < m_values.Size() && m_indices[pos] == index)
        return &m_values[pos];
    return nullptr;
}

bool VASArrayElements::MakeIndexed()
{
    uint32_t size = m_values.Size();
    if (!m_indices.IsEmpty())
        return true;
    // As much room as the values have, so that appends grow both lists together.
    if (!m_indices.Reserve(m_values.Capacity()) || !m_indices.Resize(size))
        return false;
    uint32_t* indices = m_indices.Data();
    for (uint32_t k = 0; k < size; ++k)
        indices[k] = k;
    return true;
}

void VASArrayElements::DropIndicesIfRun()
{
    uint32_t size = m_indices.Size();
    if (size > 0 && m_indices[size - 1] == size - 1)
        m_indices.Clear();
}

bool VASArrayElements::RoomForOne(const VASVariant& value, bool* moved)
{
    *moved = false;
    uint32_t size = m_values.Size();
    // An append grows the block when it would fill its last free entry.
    if (size + 1 >= m_values.Capacity())
    {
        const char* at = reinterpret_cast<const char*>(&value);
        if (at >= reinterpret_cast<const char*>(m_values.begin()) &&
            at < reinterpret_cast<const char*>(m_values.end()))
        {
            *moved = true;
            return false;
        }
        // Growing doubles the room (the array's own growth is a quarter), so a loop of
        // appends copies each value about once instead of four times.
        uint32_t room = size < 8 ? 16 : (size > kMaxLength / 2 ? kMaxLength : size * 2 + 2);
        if (!m_values.Reserve(room))
            return false;
        // A new block is a pass over the values anyway: the moment to drop the list.
        DropIndicesIfRun();
    }
    return m_indices.IsEmpty() || m_indices.Reserve(m_values.Capacity());
}

bool VASArrayElements::InsertAt(uint32_t pos, uint32_t index, const VASVariant& value)
{
    bool moved;
    if (!RoomForOne(value, &moved))
    {
        if (!moved)
            return false;
        VASVariant held(value);
        return InsertAt(pos, index, held);
    }
    uint32_t size = m_values.Size();
    bool run = m_indices.IsEmpty() && pos == size && index == size;
    if (!run && !MakeIndexed())
        return false;
    // Both lists have room now, so neither insert can fail.
    m_values.Insert(pos, value);
    if (!run)
    {
        m_indices.Insert(pos, index);
        // An insert that moved most of the values has paid for a later rebuild of the list.
        if (pos <= size / 2)
            DropIndicesIfRun();
    }
    return true;
}

bool VASArrayElements::Resize(int64_t length)
{
    if (length < 0)
        length = 0;
    if (length > int64_t(kMaxLength))
        return false;
    uint32_t n = uint32_t(length);
    if (n < m_length)
    {
        uint32_t pos = LowerBound(n);
        if (pos < m_values.Size())
        {
            m_values.Resize(pos);
            if (!m_indices.IsEmpty())
                m_indices.Resize(pos);
        }
    }
    m_length = n;
    return true;
}

bool VASArrayElements::SetElement(uint32_t index, const VASVariant& value)
{
    if (index >= m_length)
        return false;
    uint32_t pos = LowerBound(index);
    if (pos < m_values.Size() && StoredIndex(pos) == index)
    {
        m_values[pos] = value;
        return true;
    }
    return InsertAt(pos, index, value);
}

bool VASArrayElements::SetElementGrowSlow(uint32_t index, const VASVariant& value)
{
    if (index >= kMaxLength)
        return false;
    if (index < m_length)
        return SetElement(index, value);
    // Past every stored index: no search, and the length follows the store.
    if (!InsertAt(m_values.Size(), index, value))
        return false;
    m_length = index + 1;
    return true;
}

bool VASArrayElements::Reserve(uint32_t count)
{
    // One more than asked: an append grows when it would fill the last free entry.
    if (count >= kMaxLength || !m_values.Reserve(count + 1))
        return false;
    return m_indices.IsEmpty() || m_indices.Reserve(count + 1);
}

void VASArrayElements::RemoveRange(uint32_t start, uint32_t count)
{
    if (start >= m_length)
        return;
    if (count > m_length - start)
        count = m_length - start;
    if (count == 0)
        return;
    uint32_t first = LowerBound(start);
    uint32_t last = LowerBound(start + count);
    if (last > first)
    {
        m_values.RemoveAt(first, last - first);
        if (!m_indices.IsEmpty())
            m_indices.RemoveAt(first, last - first);
    }
    if (!m_indices.IsEmpty())
    {
        uint32_t size = m_indices.Size();
        for (uint32_t i = first; i < size; ++i)
            m_indices[i] -= count;
        if (first <= size / 2)
            DropIndicesIfRun();
    }
    m_length -= count;
}

bool VASArrayElements::InsertHoles(uint32_t start, uint32_t count)
{
    if (count == 0)
        return true;
    if (uint64_t(m_length) + count > kMaxLength)
        return false;
    if (start > m_length)
        start = m_length;
    // Holes after the last stored value change nothing but the length.
    if (start < m_values.Size() && !MakeIndexed())
        return false;
    if (!m_indices.IsEmpty())
    {
        uint32_t size = m_indices.Size();
        for (uint32_t i = LowerBound(start); i < size; ++i)
            m_indices[i] += count;
    }
    m_length += count;
    return true;
}

bool VASArrayElements::CopyFrom(const VASArrayElements& other)
{
    if (&other == this)
        return true;
    // The old values are put aside, so that running out of memory leaves this array as
    // it was; the copy is made in the members, whose blocks come from the heap the array
    // lives in (the movie's, where its memory ceiling counts them).
    Values values;
    Indices indices;
    values.Swap(m_values);
    indices.Swap(m_indices);
    if (!m_values.Assign(other.m_values) || !m_indices.Assign(other.m_indices))
    {
        m_values.Swap(values);
        m_indices.Swap(indices);
        return false;
    }
    m_length = other.m_length;
    return true;
}

bool VASArrayElements::Append(const VASArrayElements& other)
{
    uint32_t base = m_length;
    uint32_t count = other.m_length;
    if (uint64_t(base) + count > kMaxLength)
        return false;
    // Sized first: appending an array to itself reads only what was there before.
    uint32_t size = m_values.Size();
    uint32_t stored = other.m_values.Size();
    if (stored == 0)
    {
        m_length = base + count;
        return true;
    }
    // The appended values continue the run only when this array has no holes and the
    // other has a run from its index 0.
    bool run = m_indices.IsEmpty() && size == base && other.m_indices.IsEmpty();
    if (!run && !MakeIndexed())
        return false;
    if (!m_values.Reserve(size + stored + 1) || (!run && !m_indices.Reserve(size + stored + 1)))
        return false;
    for (uint32_t k = 0; k < stored; ++k)
    {
        m_values.PushBack(other.m_values[k]);
        if (!run)
            m_indices.PushBack(base + other.StoredIndex(k));
    }
    m_length = base + count;
    return true;
}

void VASArrayElements::Reverse()
{
    uint32_t size = m_values.Size();
    VASVariant* values = m_values.Data();
    for (uint32_t i = 0; i < size / 2; ++i)
    {
        VASVariant held(std::move(values[i]));
        values[i] = std::move(values[size - 1 - i]);
        values[size - 1 - i] = std::move(held);
    }
    if (m_indices.IsEmpty())
    {
        // A full run stays one; a run followed by holes starts after them now.
        if (size == m_length || size == 0)
            return;
        if (!m_indices.Reserve(m_values.Capacity()) || !m_indices.Resize(size))
        {
            // Without memory for the list the values go back in their order; the
            // array is then left as it was.
            for (uint32_t i = 0; i < size / 2; ++i)
            {
                VASVariant held(std::move(values[i]));
                values[i] = std::move(values[size - 1 - i]);
                values[size - 1 - i] = std::move(held);
            }
            return;
        }
        for (uint32_t k = 0; k < size; ++k)
            m_indices[k] = m_length - size + k;
        return;
    }
    uint32_t* indices = m_indices.Data();
    for (uint32_t i = 0; i < size / 2; ++i)
    {
        uint32_t index = indices[i];
        indices[i] = indices[size - 1 - i];
        indices[size - 1 - i] = index;
    }
    for (uint32_t i = 0; i < size; ++i)
        indices[i] = m_length - 1 - indices[i];
    DropIndicesIfRun();
}

void VASArrayElements::Clear()
{
    m_values.Clear();
    m_indices.Clear();
    m_length = 0;
}

void VASArrayElements::Traverse(VASCycleCollector* collector, VASCollectable::CollectOp op)
{
    // Only objects and closures hold collector references: numbers and texts, most of
    // a big array, are passed over without a call.
    for (VASVariant& value : m_values)
        if (value.GetType() >= kVASTypeObject)
            value.Traverse(collector, op);
}

void VASArrayElements::Finalize()
{
    for (VASVariant& value : m_values)
        if (value.GetType() >= kVASTypeString)
            value.DropNonCollectable();
    m_values.Clear();
    m_indices.Clear();
    m_length = 0;
    m_text = VString();
    SetLog(nullptr);
}

void VASArrayElements::SetLog(QvxLogState* log)
{
    if (log)
        log->AddRef();
    if (m_log)
        m_log->Release();
    m_log = log;
}

void VASArrayElements::LogDepthError() const
{
    if (m_log && m_log->WantsScriptMessages())
        QvxLogState::LogScriptError(m_log, "%s", kDepthMessage);
}

bool VAS_ParseArrayIndex(const VASAtom& name, uint32_t* index)
{
    const char* text = name.GetText();
    uint32_t size = name.GetSize();
    uint64_t value = 0;
    for (uint32_t i = 0; i < size; ++i)
    {
        char c = text[i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + uint32_t(c - '0');
        if (value > VASArrayElements::kMaxLength - 1)
            return false;
    }
    *index = uint32_t(value);
    return true;
}

namespace
{
// The bytes a join of the elements is likely to take: exact for texts, an estimate for
// other values.
uint64_t EstimateJoinSize(const VASArrayElements& elements, size_t separatorSize)
{
    uint64_t stored = elements.GetStoredCount();
    uint64_t size = (elements.GetLength() - stored) * 9 + uint64_t(elements.GetLength()) * separatorSize;
    for (uint32_t k = 0; k < stored; ++k)
    {
        const VASVariant& value = elements.StoredValue(k);
        const VASAtomNode* node = value.IsString() ? value.GetAtomNode() : nullptr;
        size += node ? node->length : 12;
    }
    return size;
}
}  // namespace

VASAtom VAS_JoinArray(VASRunContext& ctx, VASArrayElements& elements, const VASAtom& separator)
{
    uint32_t length = elements.GetLength();
    if (length == 0)
        return ctx.GetLookup().Intern("");
    VASRuntime* runtime = ctx.GetRuntime();
    VASJoinScope scope(runtime);
    VASTextBuilder text(ctx);
    VASNativeWork work(ctx);
    // Sized once for what the elements are likely to give; a very large estimate is left
    // to grow as the text does.
    uint64_t estimate = EstimateJoinSize(elements, separator.GetSize());
    if (estimate < (uint64_t(1) << 28) && estimate <= text.GetMaxSize())
        text.Reserve(size_t(estimate));
    char number[40];
    for (uint32_t i = 0; i < length; ++i)
    {
        const size_t before = text.GetSize();
        if (i > 0)
            text.Append(separator.GetText(), separator.GetSize());
        const VASVariant* stored = elements.Get(i);
        if (!stored || stored->IsUndefined())
            text.Append("undefined", 9);
        else if (stored->IsNull())
            text.Append("null", 4);
        else if (stored->IsString())
        {
            // Plain values convert without running script code, so they are read in place.
            if (const VASAtomNode* node = stored->GetAtomNode())
                text.Append(node->text, node->length);
        }
        else if (stored->GetType() == kVASTypeInteger)
        {
            const char* digits = VAS_IntToString(stored->GetInt(), number, sizeof number);
            text.Append(digits, size_t(number + sizeof number - 1 - digits));
        }
        else if (stored->GetType() == kVASTypeNumber)
        {
            const char* digits = VAS_NumberToString(stored->GetNumber(), number, sizeof number, 10);
            text.Append(digits, std::strlen(digits));
        }
        else
        {
            // Copied out: a toString may change the array.
            VASVariant value = *stored;
            VASAtom part = value.ToAtom(ctx);
            text.Append(part.GetText(), part.GetSize());
            // A guard tripped inside cuts this join where it is (see JoinCut); a
            // conversion that ran out of time stops it.
            if (scope.IsCut())
                break;
            if (work.IsStopped())
                return VASAtom();
        }
        if (text.HasFailed())
            break;
        if (work.Add(1 + (text.GetSize() - before) / VASNativeWork::kBytesPerUnit))
            return VASAtom();
        // A script may have shortened the array meanwhile.
        if (elements.GetLength() < length)
            length = elements.GetLength();
    }
    VASAtom joined;
    if (text.Finish(&joined))
        return joined;
    // Memory that cannot be had ends the text as empty; a text past the size limit was
    // refused as a script error.
    return text.IsTooLong() ? VASAtom() : ctx.GetLookup().Intern("");
}

// ---------------------------------------------------------------------------------------
// Member access

template <class Base>
bool VASArrayObject<Base>::IsLengthName(const VASLookupContext& lookup, const VASAtom& name) const
{
    const VASAtom& length = lookup.runtime->GetBuiltin(kVASBuiltinLength);
    return name.GetNode() == length.GetNode() || (!lookup.IsCaseSensitive() && name.EqualsVersioned(length, false));
}

template <class Base>
const char* VASArrayObject<Base>::GetTextValue(VASRunContext& ctx)
{
    if (++m_elements.Depth() >= VASArrayElements::kMaxDepth)
    {
        m_elements.LogDepthError();
        if (VASRuntime* runtime = ctx.GetRuntime())
            runtime->NoteNestingLimit();
        --m_elements.Depth();
        return "";
    }
    // The caller holds the array for the conversion, so the kept text outlives it.
    VASAtom text = VAS_JoinArray(ctx, m_elements, ctx.GetLookup().Intern(","));
    m_elements.Text() = VString(text.GetText(), text.GetSize());
    --m_elements.Depth();
    return m_elements.Text().ToCStr();
}

template <class Base>
bool VASArrayObject<Base>::WriteLength(const VASLookupContext& lookup, const VASAtom& name, const VASVariant& value,
                                       double number)
{
    m_elements.Resize(LengthOf(number));
    m_elements.SetLengthAssigned(true);
    // The ordinary member never shows in a for-in loop.
    uint8_t attributes = this->FindOwnSlot(lookup, name) ? 0 : kVASAttrDontEnum;
    return Base::SetMemberRaw(lookup, name, value, attributes);
}

template <class Base>
bool VASArrayObject<Base>::SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value,
                                     uint8_t attributes)
{
    uint32_t index;
    if (VAS_ParseArrayIndex(name, &index))
    {
        m_elements.SetLengthAssigned(false);
        return m_elements.SetElementGrow(index, value);
    }
    if (IsLengthName(ctx.GetLookup(), name))
        return WriteLength(ctx.GetLookup(), name, value, value.ToNumber(ctx));
    return Base::SetMember(ctx, name, value, attributes);
}

template <class Base>
bool VASArrayObject<Base>::SetMemberRaw(const VASLookupContext& lookup, const VASAtom& name, const VASVariant& value,
                                        uint8_t attributes)
{
    uint32_t index;
    if (VAS_ParseArrayIndex(name, &index))
    {
        m_elements.SetLengthAssigned(false);
        return m_elements.SetElementGrow(index, value);
    }
    if (IsLengthName(lookup, name))
        return WriteLength(lookup, name, value, PlainNumber(value));
    return Base::SetMemberRaw(lookup, name, value, attributes);
}

template <class Base>
bool VASArrayObject<Base>::GetMemberRaw(const VASLookupContext& lookup, const VASAtom& name, VASVariant* out)
{
    uint32_t index;
    if (VAS_ParseArrayIndex(name, &index))
    {
        if (VASVariant* value = m_elements.Get(index))
            *out = *value;
        else
            out->SetUndefined();
        return true;
    }
    if (IsLengthName(lookup, name))
    {
        if (m_elements.IsLengthAssigned() && m_elements.GetLength() == 0)
            return Base::GetMemberRaw(lookup, name, out);
        m_elements.SetLengthAssigned(false);
        out->SetInt(int32_t(m_elements.GetLength()));
        return true;
    }
    return Base::GetMemberRaw(lookup, name, out);
}

template <class Base>
bool VASArrayObject<Base>::FindMember(const VASLookupContext& lookup, const VASAtom& name, VASVariant* out)
{
    uint32_t index;
    if (VAS_ParseArrayIndex(name, &index))
    {
        VASVariant* value = m_elements.Get(index);
        if (!value)
            return false;
        *out = *value;
        out->SetAttributes(0);
        return true;
    }
    return Base::FindMember(lookup, name, out);
}

template <class Base>
bool VASArrayObject<Base>::DeleteMember(const VASLookupContext& lookup, const VASAtom& name)
{
    const char* text = name.GetText();
    if (name.GetSize() > 0 && text[0] >= '0' && text[0] <= '9')
    {
        uint32_t index;
        if (VAS_ParseArrayIndex(name, &index))
        {
            if (index < m_elements.GetLength())
            {
                m_elements.SetElement(index, VASVariant());
                m_elements.SetLengthAssigned(false);
            }
            return true;
        }
        // All digits but past the index range: an ordinary member.
        for (uint32_t i = 0; i < name.GetSize(); ++i)
            if (text[i] < '0' || text[i] > '9')
                return false;
    }
    return Base::DeleteMember(lookup, name);
}

template <class Base>
void VASArrayObject<Base>::VisitMembers(const VASLookupContext& lookup, VASMemberVisitor& visitor, uint32_t flags,
                                        VASScriptable* owner)
{
    if (!owner)
        owner = this;
    Base::VisitMembers(lookup, visitor, flags & ~kVASVisitPrototypes, owner);
    // The indices are taken first: a visitor may change the array.
    VArray<uint32_t> indices;
    uint32_t stored = m_elements.GetStoredCount();
    if (!indices.Reserve(stored))
        return;
    for (uint32_t k = 0; k < stored; ++k)
        indices.PushBack(m_elements.StoredIndex(k));
    this->AddRef();
    for (uint32_t index : indices)
    {
        VASVariant value;
        if (VASVariant* stored = m_elements.Get(index))
            value = *stored;
        else
            continue;
        visitor.Visit(IndexName(lookup, index), value, 0);
    }
    VASScriptObject* prototype = this->GetPrototype();
    if ((flags & kVASVisitPrototypes) && prototype)
        prototype->VisitMembers(lookup, visitor, flags, owner);
    this->ReleaseChecked();
}

template <class Base>
bool VASArrayObject<Base>::HasMember(const VASLookupContext& lookup, const VASAtom& name, bool searchPrototypes)
{
    uint32_t index;
    if (VAS_ParseArrayIndex(name, &index))
    {
        VASVariant* value = m_elements.Get(index);
        return value && !value->IsUndefined() && !value->IsNull();
    }
    return Base::HasMember(lookup, name, searchPrototypes);
}

template <class Base>
void VASArrayObject<Base>::Traverse(VASCycleCollector* collector, VASCollectable::CollectOp op)
{
    m_elements.Traverse(collector, op);
    Base::Traverse(collector, op);
}

template <class Base>
void VASArrayObject<Base>::Finalize()
{
    m_elements.Finalize();
    Base::Finalize();
}

template class VASArrayObject<VASScriptObject>;
template class VASArrayObject<VASProtoObject>;

// ---------------------------------------------------------------------------------------
// Instances

VASArrayInstance::VASArrayInstance(VASRunContext& ctx)
    : VASArrayObject<VASScriptObject>(ctx.GetRuntime()->GetCollector(), ctx.GetRuntime()->GetPrototype(kVASBuiltinArray))
{
    Elements().SetLog(ctx.GetLog());
}

VASArrayInstance::VASArrayInstance(const VASLookupContext& lookup)
    : VASArrayObject<VASScriptObject>(lookup.runtime->GetCollector(), lookup.runtime->GetPrototype(kVASBuiltinArray))
{
}

VASArrayInstance* VASArrayInstance::Create(VASRunContext& ctx)
{
    return new (ctx.GetRuntime()->GetHeap()) VASArrayInstance(ctx);
}

VASArrayInstance* VASArrayInstance::Create(const VASLookupContext& lookup)
{
    return new (lookup.runtime->GetHeap()) VASArrayInstance(lookup);
}

VASVariant* VASArrayInstance::FindPlainInheritedSlot(const VASLookupContext& lookup, const VASAtom& name)
{
    VASRuntime* runtime = lookup.runtime;
    uint32_t index;
    if (!runtime || VAS_ParseArrayIndex(name, &index) || IsLengthName(lookup, name))
        return nullptr;
    // A read nested this deep is refused, with its message: the general read gives both.
    if (runtime->LookupDepth() >= uint32_t(kMaxPrototypeChain))
        return nullptr;
    const VASAtom& proto = runtime->GetBuiltin(kVASBuiltinProto);
    const VASAtom& resolve = runtime->GetBuiltin(kVASBuiltinResolve);
    if (name.GetNode() == proto.GetNode() || name.GetNode() == resolve.GetNode())
        return nullptr;
    if (!lookup.IsCaseSensitive() && (name.EqualsVersioned(proto, false) || name.EqualsVersioned(resolve, false)))
        return nullptr;
    VASScriptObject* prototype = GetPrototype();
    if (!prototype || FindOwnSlot(lookup, name))
        return nullptr;
    return prototype->FindOwnSlot(lookup, name);
}

void VASArrayInstance::AppendFlattened(VASRunContext& ctx, const VASVariant& value)
{
    (void)ctx;
    VASArrayElements& elements = Elements();
    if (elements.Depth() >= VASArrayElements::kMaxDepth)
    {
        elements.LogDepthError();
        return;
    }
    ++elements.Depth();
    VASArrayElements* source = value.GetType() == kVASTypeObject ? VAS_GetArrayElements(value) : nullptr;
    if (source)
        elements.Append(*source);
    else
        elements.PushBack(value);
    --elements.Depth();
}

VASArrayElements* VAS_GetArrayElements(VASScriptable* object)
{
    // Nearly every array a method meets is an instance: known by its type alone, without
    // asking the object its kind. Anything else takes the questions below.
    if (object && &typeid(*object) == &typeid(VASArrayInstance))
        return &static_cast<VASArrayInstance*>(object)->Elements();
    if (!object || object->GetObjectType() != kVASObjectArray)
        return nullptr;
    VASScriptObject* script = object->ToScriptObject();
    if (!script)
        return nullptr;
    // The two array kinds: the prototype is the only one that is a prototype object.
    if (script->IsPrototypeObject())
        return &static_cast<VASArrayPrototype*>(script)->Elements();
    return &static_cast<VASArrayInstance*>(script)->Elements();
}

VASArrayElements* VAS_GetArrayElements(const VASVariant& value)
{
    VASScriptObject* object = value.GetType() == kVASTypeObject ? value.GetObject() : nullptr;
    return VAS_GetArrayElements(object);
}
