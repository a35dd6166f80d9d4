// The host's side of the scripts: variables by path (single values and whole arrays in
// native types), calls by path or by a registered alias, sticky variables, and the
// ExternalInterface call into the host.
//
// Every entry point refuses a null path (only SetVariable says so in the log: the others
// answer as for a variable that is not there) and answers false without level 0.

#include "player/movieroot/QvxMovieRoot.h"

#include <cstdio>
#include <cstring>

#include "kernel/VCallTimer.h"
#include "kernel/containers/VArray.h"
#include "kernel/heap/VHeapObject.h"
#include "loader/states/QvxLogState.h"
#include "player/QvxScriptCharacter.h"
#include "player/QvxUserEventHandler.h"
#include "player/sprite/QvxSprite.h"
#include "script/vm/QvxCharacterPathRef.h"
#include "script/vm/VASClassServices.h"
#include "script/vm/VASNativeCalls.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/objects/VASScriptObject.h"
#include "script/vm/values/VASVariant.h"

namespace
{
// One value remembered for one member name of a target. A plain entry is used up the first time it
// is applied, a permanent one stays for the next character at the same path.
struct StickyEntry : public VHeapObject
{
    VASAtom name;
    VASVariant value;
    // Only ever raised: a later sticky write to the same name changes the value but leaves a
    // permanent entry permanent.
    bool permanent = false;
};

// The remembered values of one target. The array holds raw pointers and the list owns them, so
// taking an entry out of the array must go with deleting it or placing it elsewhere.
struct StickyList : public VHeapObject
{
    ~StickyList() override
    {
        for (StickyEntry* entry : entries)
            delete entry;
    }
    // In the "_level0..." form built by StoreStickyVariable. ApplyStickyVariables compares it with
    // a character's target path, so both have to be spelt alike.
    VASAtom path;
    VArray<StickyEntry*> entries;
};

// A script function the host can call under a short name. The object and the character are two
// ways to give the call its this; AliasThis looks at the object first, and with neither the call
// gets null.
struct AliasEntry : public VHeapObject
{
    ~AliasEntry() override
    {
        if (character)
            character->Release();
    }
    VASAtom name;
    VASVariant thisObject;                     // a plain script object, or undefined
    QvxCharacterPathRef* character = nullptr;  // counted, or null
    VASVariant function;
};

// The longest array the host may ask a script array to grow to in one call: a script
// Array is indexed by 32-bit numbers.
constexpr uint64_t kMaxArrayLength = 0x7FFFFFFFu;
} // namespace

// What the host interface keeps in the root, made on first use.
class QvxHostInterfaceData : public VHeapObject
{
public:
    // The nodes in `results` are not released here: DestroyHostInterface does that before the
    // delete, and any other owner would have to do the same.
    ~QvxHostInterfaceData() override
    {
        ClearSticky();
        ClearAliases();
        if (wide)
            VMemory::GlobalHeap->Free(wide);
    }
    void ClearSticky()
    {
        for (StickyList* list : sticky)
            delete list;
        // The loop freed the lists, the array still holds their old addresses: it must be emptied
        // before anyone searches it again.
        sticky.Clear();
    }
    void ClearAliases()
    {
        for (AliasEntry* alias : aliases)
            delete alias;
        aliases.Clear();
    }
    // Walks the lists in order and compares atoms. The path must already be in the normalized
    // form: "_root.menu" does not find the list kept as "_level0.menu".
    StickyList* FindSticky(const VASAtom& path) const
    {
        for (StickyList* list : sticky)
            if (list->path == path)
                return list;
        return nullptr;
    }
    // The entry stays owned by this object. RegisterAlias refills an entry in place, so a pointer
    // kept across a script call may suddenly describe another function.
    AliasEntry* FindAlias(const VASAtom& name) const
    {
        for (AliasEntry* alias : aliases)
            if (alias->name == name)
                return alias;
        return nullptr;
    }

    VArray<StickyList*> sticky;
    VArray<AliasEntry*> aliases;
    // The strings GetVariableArray handed out last: the host's pointers stay valid until
    // the next such call.
    VArray<VASAtomNode*> results;
    // One block for all UTF-16 strings of the last GetVariableArray call. The host holds pointers
    // into it, and the next UTF-16 call overwrites or replaces it.
    char16_t* wide = nullptr;
    // In bytes, not in char16_t units; 0 while there is no buffer.
    size_t wideBytes = 0;
    // Where the answer of the ExternalInterface handler waits: SetExternalInterfaceRetVal writes
    // it during the callback, CallExternalInterface picks it up afterwards.
    VASVariant externalResult;
};

namespace
{
// Gives up one reference for each filled slot. Null slots are normal: GetVariableArray clears the
// array before it fills it.
void ReleaseResults(VArray<VASAtomNode*>& results)
{
    for (VASAtomNode* node : results)
        if (node)
            node->Release();
    results.Clear();
}

// The Array object a value holds, or null.
VASScriptObject* AsArray(const VASVariant& value)
{
    VASScriptObject* object = value.GetObject();
    return object && object->GetObjectType() == kVASObjectArray ? object : nullptr;
}

// Goes by the "length" member and answers 0 for whatever cannot be a length: a missing member, NaN
// (it fails both comparisons), a negative number or one above the limit. A length of 2.7 is cut to
// 2, one of 3000000000 gives 0.
uint32_t ArrayLength(VASRunContext& ctx, VASScriptObject* array)
{
    VASVariant length;
    if (!array->GetMember(ctx, ctx.GetLookup().Intern("length"), &length))
        return 0;
    const double n = length.ToNumber(ctx);
    return n > 0 && n <= double(kMaxArrayLength) ? uint32_t(n) : 0;
}

// Element `index`; false (and undefined) for a hole or past the end.
bool ArrayElement(VASRunContext& ctx, VASScriptObject* array, uint32_t index, VASVariant* out)
{
    // Cleared first, so that a failed lookup cannot leave the caller with an older value.
    out->SetUndefined();
    // Room for the longest index: 4294967295 has ten digits, plus the terminator.
    char name[16];
    std::snprintf(name, sizeof name, "%u", index);
    // Elements are looked up as members named by their decimal index. One that exists but holds
    // undefined counts as a hole too.
    return array->GetMember(ctx, ctx.GetLookup().Intern(name), out) && !out->IsUndefined();
}
} // namespace

// Callers test the result for null. Code that only asks whether something is there reads
// m_hostData directly, so that the question does not create it.
QvxHostInterfaceData* QvxMovieRoot::HostData()
{
    if (!m_hostData)
        m_hostData = new (m_heap) QvxHostInterfaceData;
    return m_hostData;
}

// With keepSticky only the aliases go: the sticky values stay for the characters still to come,
// and so do the strings last handed out. Without it everything goes, the string nodes first
// because the destructor leaves them alone.
void QvxMovieRoot::DestroyHostInterface(bool keepSticky)
{
    if (!m_hostData)
        return;
    if (keepSticky)
    {
        m_hostData->ClearAliases();
        return;
    }
    ReleaseResults(m_hostData->results);
    delete m_hostData;
    m_hostData = nullptr;
}

// --- Variables -------------------------------------------------------------------------------

bool QvxMovieRoot::SetVariableValue(const VASAtom& path, const VASVariant& value, uint32_t setType)
{
    if (!m_level0)
        return false;
    // Paths are resolved from level 0, so a bare name means a variable of the main movie.
    VASRunContext& ctx = *m_level0->GetOwnRunContext();
    // Only a plain write reports a missing target: the others remember the value.
    const bool set = ctx.SetVariable(path, value, nullptr, setType == kSetNormal);
    // A plain write is never remembered. A permanent one is remembered even when it succeeded, so
    // that it can be applied again to a later character at the path. The other types are
    // remembered only when the target was missing.
    if ((!set && setType != kSetNormal) || setType == kSetPermanent)
        StoreStickyVariable(path, value, setType);
    // Tells whether the variable was written now: a value that was only remembered answers false.
    return set;
}

// The common read of the getters and the array calls. The request carries the caller's pointer, so
// the value lands directly in `out`.
bool QvxMovieRoot::ReadVariableValue(const VASAtom& path, VASVariant* out)
{
    if (!m_level0)
        return false;
    VASRunContext& ctx = *m_level0->GetOwnRunContext();
    VASVariableRequest request;
    request.name = path;
    request.result = out;
    request.flags = VASVariableRequest::kQuiet;
    return ctx.ReadVariable(request);
}

bool QvxMovieRoot::SetVariable(const char* path, const QvxValue& value, uint32_t setType)
{
    VCallTimer timer(m_advanceStats, VCallStats::kNativeKind, kCallSetVariable);
    if (!path)
    {
        QvxLogState::LogError(GetCachedLog(), "Error: NULL pathToVar passed to SetVariable/SetDouble()\n");
        return false;
    }
    // SetVariableValue tests this as well; leaving here saves the conversion and the interning.
    if (!m_level0)
        return false;
    VASVariant converted;
    m_hostValues.ConvertFromQvxValue(value, &converted);
    return SetVariableValue(VASAtom(m_atoms->InternCStr(path)), converted, setType);
}

// `out` is written only when the variable was read; after a false answer the host's value is as it
// was before.
bool QvxMovieRoot::GetVariable(QvxValue* out, const char* path)
{
    VCallTimer timer(m_advanceStats, VCallStats::kNativeKind, kCallGetVariable);
    if (!path || !out || !m_level0)
        return false;
    VASVariant value;
    if (!ReadVariableValue(VASAtom(m_atoms->InternCStr(path)), &value))
        return false;
    m_hostValues.ConvertToQvxValue(*m_level0->GetOwnRunContext(), value, out);
    return true;
}

// 0 covers a missing variable, a value that is not an array and an empty array alike; the caller
// cannot tell them apart from the result.
uint32_t QvxMovieRoot::GetVariableArraySize(const char* path)
{
    VCallTimer timer(m_advanceStats, VCallStats::kNativeKind, kCallGetVariableArraySize);
    if (!path || !m_level0)
        return 0;
    VASVariant value;
    if (!ReadVariableValue(VASAtom(m_atoms->InternCStr(path)), &value))
        return 0;
    VASScriptObject* array = AsArray(value);
    return array ? ArrayLength(*m_level0->GetOwnRunContext(), array) : 0;
}

bool QvxMovieRoot::SetVariableArraySize(const char* path, uint32_t size, uint32_t setType)
{
    VCallTimer timer(m_advanceStats, VCallStats::kNativeKind, kCallSetVariableArraySize);
    // The limit also keeps the casts to int32_t below from turning a large size negative.
    if (!path || !m_level0 || uint64_t(size) > kMaxArrayLength)
        return false;
    VASRunContext& ctx = *m_level0->GetOwnRunContext();
    const VASAtom name(m_atoms->InternCStr(path));
    VASVariant value;
    // An existing array is resized in place, so scripts that refer to it see the change, and
    // setType plays no part. Any other value falls through and is replaced by a new array.
    if (ReadVariableValue(name, &value))
        if (VASScriptObject* array = AsArray(value))
        {
            VAS_ArrayResize(array, int32_t(size));
            return true;
        }
    VASScriptObject* array = VAS_NewArray(ctx);
    if (!array)
        return false;
    VAS_ArrayResize(array, int32_t(size));
    VASVariant holder;
    holder.SetObject(array);
    // `holder` has the array now, so the reference from VAS_NewArray is given back; from here on
    // the array lives as long as a variant refers to it.
    array->ReleaseChecked();
    return SetVariableValue(name, holder, setType);
}

// Writes `count` elements from index `first` on and keeps the others. The array already in the
// variable is reused when there is one; otherwise a new one is made and stored under the path at
// the end.
bool QvxMovieRoot::SetVariableArray(uint32_t type, const char* path, uint32_t first, const void* data, uint32_t count,
                                    uint32_t setType)
{
    VCallTimer timer(m_advanceStats, VCallStats::kNativeKind, kCallSetVariableArray);
    // `type` selects how `data` is read, so an unknown one is refused before anything is touched.
    // A null `data` is accepted when there is nothing to copy.
    if (!path || !m_level0 || type > kArrayValue || (count > 0 && !data))
        return false;
    // Added in 64 bits: in 32 bits a `first` of 0xFFFFFFFF and a `count` of 2 would wrap to 1 and
    // pass. Past this test `end` fits a signed 32-bit number as well.
    if (uint64_t(first) + count > kMaxArrayLength)
        return false;
    VASRunContext& ctx = *m_level0->GetOwnRunContext();
    const VASAtom name(m_atoms->InternCStr(path));
    VASVariant holder;
    VASScriptObject* array = nullptr;
    if (ReadVariableValue(name, &holder))
        array = AsArray(holder);
    if (!array)
    {
        array = VAS_NewArray(ctx);
        if (!array)
            return false;
        holder.SetObject(array);
        // `array` stays usable as a plain pointer because `holder` keeps the object until the
        // function returns.
        array->ReleaseChecked();
    }
    const uint32_t end = first + count;
    // Only ever grows. With length 3, `first` 2 and `count` 4 the end is 6: the array grows to 6
    // and elements 0 and 1 keep their values. With length 10 nothing is resized and elements 6 to
    // 9 stay.
    if (ArrayLength(ctx, array) < end)
        VAS_ArrayResize(array, int32_t(end));
    for (uint32_t i = 0; i < count; ++i)
    {
        VASVariant element;
        switch (type)
        {
        case kArrayInt:
            element.SetInt(static_cast<const int32_t*>(data)[i]);
            break;
        case kArrayDouble:
            element.SetNumber(static_cast<const double*>(data)[i]);
            break;
        case kArrayFloat:
            element.SetNumber(double(static_cast<const float*>(data)[i]));
            break;
        case kArrayUtf8:
        {
            // `data` is an array of string pointers here. A null one becomes an empty string, so
            // the element is still written.
            const char* text = static_cast<const char* const*>(data)[i];
            element.SetAtom(VASAtom(m_atoms->InternCStr(text ? text : "")));
            break;
        }
        case kArrayUtf16:
        {
            // Atoms are interned from UTF-8, hence the conversion. A null pointer leaves `utf8`
            // empty and stores an empty string.
            const char16_t* text = static_cast<const char16_t* const*>(data)[i];
            VString utf8;
            if (text)
                utf8.AssignWide(text);
            element.SetAtom(VASAtom(m_atoms->InternCStr(utf8.ToCStr())));
            break;
        }
        default:
            // Types without a case of their own are read as an array of QvxValue.
            m_hostValues.ConvertFromQvxValue(static_cast<const QvxValue*>(data)[i], &element);
            break;
        }
        VAS_ArraySetElement(array, first + i, element);
    }
    // Done even when the array was found and changed in place: this is where setType takes effect,
    // so a permanent write is remembered here, unlike in SetVariableArraySize.
    return SetVariableValue(name, holder, setType);
}

// Numbers and QvxValues are copied into the host's memory. For strings the host gets pointers
// only, and the text stays owned by the host data. True means that the array was found, not that
// `count` elements were filled.
bool QvxMovieRoot::GetVariableArray(uint32_t type, const char* path, uint32_t first, void* data, uint32_t count)
{
    VCallTimer timer(m_advanceStats, VCallStats::kNativeKind, kCallGetVariableArray);
    if (!path || !m_level0 || type > kArrayValue || (count > 0 && !data))
        return false;
    VASRunContext& ctx = *m_level0->GetOwnRunContext();
    VASVariant value;
    if (!ReadVariableValue(VASAtom(m_atoms->InternCStr(path)), &value))
        return false;
    VASScriptObject* array = AsArray(value);
    if (!array)
        return false;
    const uint32_t length = ArrayLength(ctx, array);
    // Slots of `data` from n on are not touched: with `count` 10 and an array of 4, data[4] to
    // data[9] keep what the host had in them.
    const uint32_t n = count < length ? count : length;
    if (type == kArrayUtf8 || type == kArrayUtf16)
    {
        QvxHostInterfaceData* host = HostData();
        if (!host)
            return false;
        // From here on the string pointers of the former call are no longer valid. Calls for
        // numbers or QvxValues do not reach this line and leave those strings alone.
        ReleaseResults(host->results);
        // At least one slot is kept, so Size() can be 1 while n is 0. The loops that hand out
        // strings therefore count to n.
        if (!host->results.Resize(n > 0 ? n : 1))
            return false;
        // Makes sure that no slot holds a stale address that ReleaseResults would later release.
        for (uint32_t i = 0; i < host->results.Size(); ++i)
            host->results[i] = nullptr;
        for (uint32_t i = 0; i < n; ++i)
        {
            VASVariant element;
            // The answer is not needed: a hole leaves `element` undefined, and that is turned into
            // text like any other value.
            ArrayElement(ctx, array, first + i, &element);
            VASAtom text = element.ToAtom(ctx);
            VASAtomNode* node = text.GetNode() ? text.GetNode() : m_atoms->InternCStr("");
            // `text` lets go of its node at the end of each round, while the host's pointer has to
            // outlive this function: the node gets a reference of its own.
            if (node && node == text.GetNode())
                node->AddRef();
            host->results[i] = node;
        }
        if (type == kArrayUtf8)
        {
            // The host gets the text inside the nodes, not a copy; the references in `results`
            // keep it in place.
            for (uint32_t i = 0; i < n; ++i)
                static_cast<const char**>(data)[i] = host->results[i] ? host->results[i]->text : "";
            return true;
        }
        // One buffer for every string, terminators included; kept when its size fits.
        uint64_t units = 0;
        for (uint32_t i = 0; i < n; ++i)
        {
            const VString text(host->results[i] ? host->results[i]->text : "");
            // An upper bound, not the exact size: "ab" counts as 2 * 2 + 1 = 5 units and uses 3.
            units += VUTF8::GetCharCount(text.ToCStr()) * 2 + 1;  // a surrogate pair at most doubles a character
        }
        // Two bytes for each unit, rounded up to whole blocks of 4096: 3000 units need 6000 bytes
        // and ask for 8192.
        const uint64_t bytes = (units * 2 + 4095) & ~uint64_t(4095);
        if (bytes > 0x7FFFFFFF)
            return false;
        // Replaced when too small, and also when more than one block too large, so that one huge
        // array does not hold its memory for good. For 8192 bytes a buffer of 8192 or 12288 is
        // kept, one of 16384 is not.
        if (!host->wide || host->wideBytes < bytes || host->wideBytes > bytes + 4096)
        {
            if (host->wide)
                VMemory::GlobalHeap->Free(host->wide);
            host->wide = static_cast<char16_t*>(m_heap->Alloc(size_t(bytes)));
            // A failed allocation leaves no pointer and size 0, so the next call tries again
            // instead of using the freed block.
            host->wideBytes = host->wide ? size_t(bytes) : 0;
            if (!host->wide)
                return false;
        }
        // The strings are laid end to end. The buffer does not move during this pass, so the
        // addresses handed out for earlier strings stay right.
        char16_t* out = host->wide;
        for (uint32_t i = 0; i < n; ++i)
        {
            static_cast<const char16_t**>(data)[i] = out;
            const char* cursor = host->results[i] ? host->results[i]->text : "";
            // PutWideChar says how many units it wrote, which is how far `out` moves: two for a
            // character outside the 16-bit range. NextChar gives 0 at the end of the text.
            for (uint32_t c = VUTF8::NextChar(&cursor); c; c = VUTF8::NextChar(&cursor))
                out += VUTF8::PutWideChar(out, c);
            *out++ = 0;
        }
        return true;
    }
    for (uint32_t i = 0; i < n; ++i)
    {
        VASVariant element;
        // A missing element gives 0, 0.0 or an empty QvxValue without converting undefined, so the
        // host never finds old memory in a slot below n.
        const bool present = ArrayElement(ctx, array, first + i, &element);
        switch (type)
        {
        case kArrayInt:
            static_cast<int32_t*>(data)[i] = present ? element.ToInt32(ctx) : 0;
            break;
        case kArrayDouble:
            static_cast<double*>(data)[i] = present ? element.ToNumber(ctx) : 0.0;
            break;
        case kArrayFloat:
            static_cast<float*>(data)[i] = present ? float(element.ToNumber(ctx)) : 0.0f;
            break;
        default:
        {
            QvxValue* out = static_cast<QvxValue*>(data) + i;
            if (present)
                m_hostValues.ConvertToQvxValue(ctx, element, out);
            else
                *out = QvxValue();
            break;
        }
        }
    }
    return true;
}

// --- Sticky variables ------------------------------------------------------------------------

void QvxMovieRoot::StoreStickyVariable(const VASAtom& path, const VASVariant& value, uint32_t setType)
{
    QvxHostInterfaceData* host = HostData();
    if (!host || !m_level0)
        return;
    VASRunContext& ctx = *m_level0->GetOwnRunContext();
    VASAtom target;
    VASAtom name;
    // A path that does not split is a bare name such as "score": `target` stays empty and the
    // value is kept for level 0 itself.
    if (!VAS_SplitVariablePath(ctx.GetLookup(), path, &target, &name))
        name = path;
    // Targets are kept in one form: "_level0..." whether written from _root, _level0
    // or relative to level 0.
    VString normalized;
    // "_root.menu" becomes "_level0" plus ".menu", "menu.item" becomes "_level0.menu.item", and
    // "_level1.hud" stays as it is. The result must match what GetTargetPath returns, or the value
    // would never be applied.
    const char* text = target.GetText();
    if (target.IsNull() || target.IsEmpty())
        normalized = "_level0";
    else if (std::strncmp(text, "_root", 5) == 0)
        normalized = VString("_level0", text + 5, "");
    else if (std::strncmp(text, "_level", 6) == 0)
        normalized = text;
    else
        normalized = VString("_level0.", text, "");
    const VASAtom key(m_atoms->InternCStr(normalized.ToCStr()));
    StickyList* list = host->FindSticky(key);
    if (!list)
    {
        list = new (m_heap) StickyList;
        if (!list)
            return;
        list->path = key;
        if (!host->sticky.PushBack(list))
        {
            // The list did not get into the table, so nobody else would free it.
            delete list;
            return;
        }
    }
    for (StickyEntry* entry : list->entries)
        if (entry->name == name)
        {
            // One entry per name: the latest value wins.
            entry->value = value;
            if (setType == kSetPermanent)
                entry->permanent = true;
            return;
        }
    StickyEntry* entry = new (m_heap) StickyEntry;
    if (!entry)
        return;
    entry->name = name;
    entry->value = value;
    entry->permanent = setType == kSetPermanent;
    if (!list->entries.PushBack(entry))
        delete entry;
}

bool QvxMovieRoot::HasStickyVariables() const
{
    // ApplyStickyVariables takes emptied lists out of the table, which lets this short test spare
    // it the path lookup.
    return m_hostData && m_hostData->sticky.Size() > 0;
}

void QvxMovieRoot::ApplyStickyVariables(QvxScriptCharacter* character)
{
    if (!character || !HasStickyVariables() || !m_level0)
        return;
    // The character's own path is the key: values wait for a place in the movie, not for one
    // particular character.
    const VASAtom path = character->GetTargetPath();
    QvxHostInterfaceData* host = m_hostData;
    StickyList* list = host->FindSticky(path);
    if (!list)
        return;
    VASRunContext& ctx = *m_level0->GetOwnRunContext();
    // Permanent entries are moved to the front while the list is read. With A permanent, B plain
    // and C permanent, A goes to slot 0, B is deleted, C goes to slot 1 and the list is cut to 2.
    // The write position never passes the read position.
    uint32_t kept = 0;
    // Setting a member may run a setter that stores further sticky values: the list is
    // read by index.
    for (uint32_t i = 0; i < list->entries.Size(); ++i)
    {
        StickyEntry* entry = list->entries[i];
        // Set on the character directly, not by path through SetVariableValue, so applying a value
        // does not store it once more.
        character->SetMember(ctx, entry->name, entry->value, 0);
        if (entry->permanent)
            list->entries[kept++] = entry;
        else
            delete entry;
    }
    // The slots past `kept` hold entries that were deleted or moved forward; they must not be read
    // or freed again.
    list->entries.Resize(kept);
    // The list's position is looked up only now, because a setter run above may have changed the
    // table.
    if (kept == 0)
        for (uint32_t i = 0; i < host->sticky.Size(); ++i)
            if (host->sticky[i] == list)
            {
                host->sticky.RemoveAt(i);
                delete list;
                break;
            }
}

// --- Invoke and aliases ----------------------------------------------------------------------

bool QvxMovieRoot::RegisterAlias(const VASAtom& name, QvxCharacterPathRef* thisCharacter,
                                 VASScriptObject* thisObject, const VASVariant& function)
{
    QvxHostInterfaceData* host = HostData();
    if (!host || name.IsNull())
        return false;
    // A known name is refilled rather than added again: FindAlias returns the first match, so a
    // second entry would never be reached.
    AliasEntry* alias = host->FindAlias(name);
    if (!alias)
    {
        alias = new (m_heap) AliasEntry;
        if (!alias)
            return false;
        alias->name = name;
        if (!host->aliases.PushBack(alias))
        {
            delete alias;
            return false;
        }
    }
    if (alias->character)
        alias->character->Release();
    alias->character = thisCharacter;
    // The alias holds a reference of its own; the caller keeps, and later releases, the one it
    // came with.
    if (thisCharacter)
        thisCharacter->AddRef();
    // Undefined is what AliasThis takes as "no object", so an object from an earlier registration
    // has to be cleared.
    if (thisObject)
        alias->thisObject.SetObject(thisObject);
    else
        alias->thisObject.SetUndefined();
    alias->function = function;
    return true;
}

bool QvxMovieRoot::HasAlias(const char* name)
{
    // Without aliases the answer is known before the name is interned.
    if (!name || !m_hostData || m_hostData->aliases.Size() == 0)
        return false;
    return m_hostData->FindAlias(VASAtom(m_atoms->InternCStr(name))) != nullptr;
}

namespace
{
// The this of an alias call: its object, else its character while it exists.
VASScriptable* AliasThis(QvxMovieRoot* root, AliasEntry* alias, VASRunContext& ctx)
{
    if (!alias->thisObject.IsUndefined())
        return alias->thisObject.ToScriptable(ctx);
    // Resolved at each call instead of being stored as a pointer, so the alias does not hold on to
    // a character that has left the movie.
    if (alias->character)
        return root->ResolvePathRef(alias->character);
    return nullptr;
}
} // namespace

// Packs the arguments for InvokeArgs. The result is kept in a local because va_end has to run
// before the return.
bool QvxMovieRoot::Invoke(const char* path, QvxValue* out, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const bool called = InvokeArgs(path, out, format, args);
    va_end(args);
    return called;
}

// Calls the alias registered under `path`, or else the function found at that path, with arguments
// described by `format`. Queued actions run before the result is converted for the host. `out` may
// be null and is left alone when nothing was called.
bool QvxMovieRoot::InvokeArgs(const char* path, QvxValue* out, const char* format, va_list args)
{
    // Scripts stopped for good take no calls.
    if (!path || !m_level0 || m_scriptsHalted)
        return false;
    // The call may remove level 0 from the movie, while `ctx` belongs to it and is used to the end
    // of the function.
    QvxCharacterHold hold(m_level0);
    VASRunContext& ctx = *m_level0->GetOwnRunContext();
    // A host call draws on the frame's script budget. Made inside a frame (an fscommand
    // or ExternalInterface handler calling back) it is part of the run that called out
    // and keeps its clock: a script calling out in a loop would otherwise clear its stop
    // on every call.
    if (!(m_flags & kFlagInAdvance))
        ContinueTimedScriptRun();
    VASVariant result;
    bool called = false;
    // Aliases come first: one named like a real path hides the function at that path.
    AliasEntry* alias = m_hostData && m_hostData->aliases.Size() > 0
                            ? m_hostData->FindAlias(VASAtom(m_atoms->InternCStr(path)))
                            : nullptr;
    VCallTimer timer(m_advanceStats, VCallStats::kNativeKind, alias ? kCallInvokeAliasArgs : kCallInvokeArgs);
    va_list copy;
    // The call uses up a copy, so the caller's list stays its own to end. Past this line there
    // must be no return before va_end(copy).
    va_copy(copy, args);
    if (alias)
    {
        // The entry may be replaced by the call: hold what it needs.
        const VASVariant function = alias->function;
        // Not read again: the copy keeps the object alive while `thisObject` points to it, should
        // the call register the alias anew.
        const VASVariant self = alias->thisObject;
        VASScriptable* thisObject = AliasThis(this, alias, ctx);
        called = VAS_InvokeParsedV(function, &result, thisObject, ctx, path, format ? format : "", copy);
    }
    else
    {
        VASVariant function;
        VASVariant owner;
        VASScriptTarget* character = nullptr;
        // One lookup fills three results: the function, the value that owns it and the character
        // it was found on.
        VASVariableRequest request;
        request.name = VASAtom(m_atoms->InternCStr(path));
        request.result = &function;
        request.owner = &owner;
        request.character = &character;
        request.flags = VASVariableRequest::kQuiet;
        // The return value is not needed: what counts is whether `function` now holds something
        // that can be called.
        ctx.ReadVariable(request);
        if (function.IsFunctionLike())
        {
            const VASVariantType type = owner.GetType();
            // Only these kinds of owner can serve as this; for any other type the character is
            // tried next.
            VASScriptable* face = (type == kVASTypeObject || type == kVASTypeCharacter || type == kVASTypeFunction)
                                      ? owner.ToScriptable(ctx)
                                      : nullptr;
            // The this of the call: the owner, else the character the path led to, else level 0.
            // It is never null.
            VASScriptable* self = face ? face : character ? static_cast<VASScriptable*>(character) : m_level0;
            called = VAS_InvokeParsedV(function, &result, self, ctx, path, format ? format : "", copy);
        }
        else
            ctx.LogScriptError("Error: Can't find method '%s' to invoke.\n", path);
    }
    va_end(copy);
    // Runs after a failed call too. `result` is a local variant, so the actions cannot replace it
    // before it is converted.
    DoActions();
    if (called && out)
        m_hostValues.ConvertToQvxValue(ctx, result, out);
    // The counterpart of ContinueTimedScriptRun above, under the same test: a call made inside a
    // frame leaves the clock to the frame.
    if (!(m_flags & kFlagInAdvance))
    {
        PauseScriptClock();
        FlushScriptReports();
    }
    return called;
}

// The form for ready-made values: the path is resolved from level 0, and InvokeOnCharacter checks
// the arguments.
bool QvxMovieRoot::Invoke(const char* path, QvxValue* out, const QvxValue* args, uint32_t count)
{
    VCallTimer timer(m_advanceStats, VCallStats::kNativeKind, kCallInvoke);
    if (!path || !m_level0)
        return false;
    return InvokeOnCharacter(m_level0, path, out, args, count);
}

bool QvxMovieRoot::InvokeOnCharacter(VASScriptTarget* character, const char* path, QvxValue* out,
                                     const QvxValue* args, uint32_t count)
{
    if (!character || !path || !m_level0 || (count > 0 && !args) || m_scriptsHalted)
        return false;
    // The path is looked up from the character's own environment, not from level 0. Without one
    // the call ends here, before anything was pushed.
    VASRunContext* context = character->FindParentEnvironment();
    if (!context)
        return false;
    VASRunContext& ctx = *context;
    // The cast makes it a precondition that the target is a QvxScriptCharacter. The hold keeps it
    // through whatever the call does to the movie.
    QvxCharacterHold hold(static_cast<QvxScriptCharacter*>(character));
    // Inside a frame the call keeps the clock of the run that called out (as InvokeArgs).
    if (!(m_flags & kFlagInAdvance))
        ContinueTimedScriptRun();
    uint32_t pushed = 0;
    // Pushed last to first, so the first argument ends on top, where the call is told to start:
    // three arguments go in as args[2], args[1], args[0]. Testing before the decrement lets
    // `count` 0 skip the loop without wrapping.
    for (uint32_t i = count; i-- > 0;)
    {
        VASVariant value;
        m_hostValues.ConvertFromQvxValue(args[i], &value);
        if (!ctx.GetStack().Push(value))
            break;
        ++pushed;
    }
    bool called = false;
    VASVariant result;
    // If the stack could not take all the arguments, the function is not called at all rather than
    // called with some missing.
    if (pushed == count)
    {
        AliasEntry* alias = m_hostData && m_hostData->aliases.Size() > 0
                                ? m_hostData->FindAlias(VASAtom(m_atoms->InternCStr(path)))
                                : nullptr;
        if (alias)
        {
            VCallTimer timer(m_advanceStats, VCallStats::kNativeKind, kCallInvokeAlias);
            const VASVariant function = alias->function;
            // Keeps the object alive during the call, as in InvokeArgs.
            const VASVariant self = alias->thisObject;
            VASScriptable* thisObject = AliasThis(this, alias, ctx);
            called = VAS_Invoke(function, &result, thisObject, ctx, count, ctx.GetStack().GetTopIndex(), path);
        }
        else
            called = VAS_InvokeMethod(path, &result, character, ctx, count, ctx.GetStack().GetTopIndex());
    }
    // Takes off exactly what was pushed, also after a partial push or a failed call, so the stack
    // is back at its old height before the queued actions run.
    ctx.GetStack().Pop(pushed);
    DoActions();
    if (called && out)
        m_hostValues.ConvertToQvxValue(ctx, result, out);
    if (!(m_flags & kFlagInAdvance))
    {
        PauseScriptClock();
        FlushScriptReports();
    }
    return called;
}

// --- ExternalInterface -----------------------------------------------------------------------

void QvxMovieRoot::SetExternalInterfaceRetVal(const QvxValue& value)
{
    // Meant to be called from inside the handler's callback. A value set at another time does not
    // reach a script, since each call out starts with an empty slot.
    QvxHostInterfaceData* host = HostData();
    if (host)
        m_hostValues.ConvertFromQvxValue(value, &host->externalResult);
}

void QvxMovieRoot::CallExternalInterface(VASRunContext& ctx, const char* method, const VASVariant* args,
                                         uint32_t count, VASVariant* result)
{
    // The script gets undefined when there is no handler, when the arguments cannot be stored and
    // when the handler sets no result.
    result->SetUndefined();
    // Inside Advance the handler fetched for the frame serves; outside it the host may
    // have changed its states since.
    QvxExternalInterfaceHandler* handler = (m_flags & kFlagInAdvance) ? m_externalInterface : nullptr;
    // The frame's handler is borrowed, one fetched here is counted: only the second is released at
    // the end.
    bool fetched = false;
    if (!handler && m_store)
    {
        handler = m_store->Fetch<QvxExternalInterfaceHandler>(kQvxStateExternalInterface);
        fetched = handler != nullptr;
    }
    if (!handler)
    {
        QvxLogState::LogWarning(GetScriptLog(), "Warning: ExternalInterface.call - handler is not installed.\n");
        return;
    }
    QvxHostInterfaceData* host = HostData();
    VArray<QvxValue> values;
    // If this fails the handler is not called, but control still reaches the release below.
    if (host && values.Resize(count))
    {
        // The handler may run scripts that call out again: each call keeps the slot of
        // the call around it, so an outer result set before a nested call survives it.
        VASVariant outer = host->externalResult;
        host->externalResult.SetUndefined();
        for (uint32_t i = 0; i < count; ++i)
            m_hostValues.ConvertToQvxValue(ctx, args[i], &values[i]);
        {
            VCallTimer timer(m_advanceStats, VCallStats::kNativeKind, kCallExternalInterfaceCallback,
                             kCallExternalInterfaceMinimumLevel);
            handler->Callback(this, method, count ? values.Data() : nullptr, count);
        }
        *result = host->externalResult;
        host->externalResult = outer;
    }
    if (fetched)
        handler->Release();
}

bool QvxMovieRoot::HasExternalInterfaceHandler()
{
    // The same order as in CallExternalInterface, so that the answer fits what a call would find.
    if ((m_flags & kFlagInAdvance) && m_externalInterface)
        return true;
    QvxExternalInterfaceHandler* handler =
        m_store ? m_store->Fetch<QvxExternalInterfaceHandler>(kQvxStateExternalInterface) : nullptr;
    if (!handler)
        return false;
    // Fetch gave a reference; only the handler's presence matters here, so it goes back at once.
    handler->Release();
    return true;
}

bool QvxMovieRoot::SendUserEvent(const QvxUserEvent& event)
{
    QvxUserEventHandler* handler = m_store ? m_store->Fetch<QvxUserEventHandler>(kQvxStateUserEventHandler) : nullptr;
    if (!handler)
        return false;
    handler->HandleEvent(this, event);
    // Released only after the event was handled, so the handler lasts through its own callback
    // even if the host replaces it there. True means that there was a handler, not what it did
    // with the event.
    handler->Release();
    return true;
}
