/*
 * Keeps a SharedObject's data tree and moves it to and from the host's storage. Store walks the
 * tree under "data" and reports each member to a writer; VASSharedObjectLoader takes the same kind
 * of calls in the other direction and rebuilds the tree under a root object. GetSize makes a
 * similar walk but only adds up bytes. Both walks share a depth limit, a set of visited objects
 * and a work budget, so cyclic, very deep or huge trees still come to an end. Numbers travel as
 * text through the two conversion functions, which must stay each other's inverse.
 */
#include "script/classes/VASSharedObjectInstance.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include "kernel/containers/VHashSet.h"
#include "kernel/text/VUTF8.h"
#include "kernel/text/VUnicode.h"
#include "loader/loading/QvxFileOpener.h"
#include "loader/states/QvxStateSet.h"
#include "script/classes/VASArrayInstance.h"
#include "script/vm/VASNativeLimits.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/values/VASBuiltinAtoms.h"

namespace
{
const char kData[] = "data";

// Nesting deeper than this is neither stored nor sized: a script can build any depth,
// and the walks below recurse.
constexpr int kMaxDepth = 256;

struct Member
{
    VASAtom name;
    VASVariant value;
};
using MemberList = VArray<Member, VRelocateByCopyTraits<Member>>;

// Copies names and values into a list, so the walks below iterate over their own copy while nested
// calls may run scripts that change the object. A member for which the list cannot grow is left
// out.
class MemberCollector : public VASMemberVisitor
{
public:
    explicit MemberCollector(MemberList& out) : m_out(out) {}
    void Visit(const VASAtom& name, const VASVariant& value, uint8_t attributes) override
    {
        (void)attributes;
        if (Member* member = m_out.PushBackDefault())
        {
            member->name = name;
            member->value = value;
        }
    }

private:
    MemberList& m_out;
};

void EnumerableMembers(VASRunContext& ctx, VASScriptObject* object, MemberList& out)
{
    MemberCollector collector(out);
    object->VisitMembers(ctx.GetLookup(), collector, 0, object);
}

using VisitedSet = VHashSet<VASScriptObject*>;

VString AtomText(const VASAtom& atom)
{
    return VString(atom.GetText(), ptrdiff_t(atom.GetSize()));
}

// Hands the members to the writer; false when the walk gave up because the script time
// ran out (each member, and every 64 bytes of its text, count as work).
bool StoreMembers(VASRunContext& ctx, VASScriptObject* object, QvxSharedObjectVisitor* writer, VisitedSet& visited,
                  int depth, VASNativeWork& work)
{
    MemberList members;
    EnumerableMembers(ctx, object, members);
    for (const Member& member : members)
    {
        const VASVariant& value = member.value;
        // For example, a 4-byte name with a 124-byte string is 128 bytes and costs 1 + 2 = 3
        // units, so a few huge strings use up the budget as surely as many small members.
        const uint64_t bytes = member.name.GetSize() + (value.IsString() ? value.GetAtom().GetSize() : 0);
        if (work.Add(1 + bytes / VASNativeWork::kBytesPerUnit))
            return false;
        const VString name = AtomText(member.name);
        switch (value.GetType())
        {
        case kVASTypeUndefined:
            writer->AddValue(name, VString(), QvxSharedObjectVisitor::kUndefined);
            break;
        case kVASTypeNull:
            writer->AddValue(name, VString(), QvxSharedObjectVisitor::kNull);
            break;
        case kVASTypeBoolean:
            writer->AddValue(name, value.GetBool() ? "true" : "false", QvxSharedObjectVisitor::kBoolean);
            break;
        case kVASTypeNumber:
        case kVASTypeInteger:
            // Integers and doubles share one stored kind, so an integer is read back through
            // SetNumber.
            writer->AddValue(name, VAS_SharedObjectNumberText(value.ToNumber(ctx)), QvxSharedObjectVisitor::kNumber);
            break;
        case kVASTypeString:
            writer->AddValue(name, AtomText(value.GetAtom()), QvxSharedObjectVisitor::kString);
            break;
        case kVASTypeObject:
        {
            VASScriptObject* child = value.GetObject();
            // An object is stored only where it is first met; a second reference or a cycle leaves
            // no member at all. The depth is tested before Add, so an object refused for being too
            // deep is not marked and can still be stored through a shallower reference met later.
            // An object that cannot be recorded is skipped as well.
            if (!child || depth >= kMaxDepth || visited.Find(child) || !visited.Add(child))
                break;
            const bool array = child->GetObjectType() == kVASObjectArray;
            if (array)
                writer->BeginArray(name);
            else
                writer->BeginObject(name);
            // On false the container is left open; Store then withholds the writer's End, so the
            // unbalanced sequence is never completed.
            if (!StoreMembers(ctx, child, writer, visited, depth + 1, work))
                return false;
            if (array)
                writer->EndArray();
            else
                writer->EndObject();
            break;
        }
        default:
            // Clips, functions and the rest are not data.
            break;
        }
    }
    return true;
}

// The size of the members; what was counted so far when the script time ran out.
int64_t MembersSize(VASRunContext& ctx, VASScriptObject* object, VisitedSet& visited, int depth, VASNativeWork& work)
{
    MemberList members;
    EnumerableMembers(ctx, object, members);
    int64_t size = 0;
    for (const Member& member : members)
    {
        if (work.Add(1))
            return size;
        size += member.name.GetSize();
        const VASVariant& value = member.value;
        if (value.IsNumber())
            size += 4;
        else if (value.IsString())
            size += value.GetAtom().GetSize();
        else if (value.GetType() == kVASTypeObject)
        {
            VASScriptObject* child = value.GetObject();
            if (child && depth < kMaxDepth && !visited.Find(child) && visited.Add(child))
                size += MembersSize(ctx, child, visited, depth + 1, work);
        }
        // Checked after each member, so every return value fits in 32 bits. The 64-bit sum of two
        // such values cannot overflow, and GetSize can narrow the result without loss.
        if (size > INT32_MAX)
            return INT32_MAX;
    }
    return size;
}
}  // namespace

VASSharedObjectInstance::VASSharedObjectInstance(VASRunContext& ctx)
    : VASScriptObject(ctx.GetRuntime()->GetCollector(), ctx.GetRuntime()->GetPrototype(kVASBuiltinSharedObject))
{
}

VASSharedObjectInstance* VASSharedObjectInstance::Create(VASRunContext& ctx)
{
    return new (ctx.GetRuntime()->GetHeap()) VASSharedObjectInstance(ctx);
}

bool VASSharedObjectInstance::SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value,
                                        uint8_t attributes)
{
    // Byte for byte, whatever the SWF version: "Data" is an ordinary member.
    if (name.GetSize() == sizeof kData - 1 && std::memcmp(name.GetText(), kData, sizeof kData - 1) == 0)
        return true;
    return VASScriptObject::SetMember(ctx, name, value, attributes);
}

// Calls the base class by name because the override above would swallow the write. A null data
// stores a default value, for which GetData answers null.
void VASSharedObjectInstance::SetData(VASRunContext& ctx, VASScriptObject* data)
{
    VASVariant value;
    if (data)
        value.SetObject(data);
    VASScriptObject::SetMember(ctx, ctx.GetLookup().Intern(kData), value, 0);
}

// The pointer is borrowed. Callers that go on to run a walk take their own reference first.
VASScriptObject* VASSharedObjectInstance::GetData(VASRunContext& ctx)
{
    VASVariant value;
    if (!GetMemberRaw(ctx.GetLookup(), ctx.GetLookup().Intern(kData), &value))
        return nullptr;
    return value.GetType() == kVASTypeObject ? value.GetObject() : nullptr;
}

void VASSharedObjectInstance::Store(VASRunContext& ctx)
{
    QvxSharedObjectStorageState* storage = VAS_FetchSharedObjectStorage(ctx);
    if (!storage)
        return;
    QvxStateSet* root = dynamic_cast<QvxStateSet*>(ctx.GetMovieRoot());
    QvxStateSet* states = root ? root->StateStore() : nullptr;
    QvxFileOpener* opener = states ? states->Fetch<QvxFileOpener>(kQvxStateFileOpener) : nullptr;
    QvxSharedObjectVisitor* writer = storage->OpenWriter(name, localPath, opener);
    if (writer)
    {
        // Kept alive across the walk: getters may run scripts.
        AddRef();
        // Begin and End are called even when there is no data object, which hands over an empty
        // tree.
        writer->Begin();
        VASScriptObject* data = GetData(ctx);
        bool complete = true;
        if (data)
        {
            // A getter run by the walk could call clear, which replaces the data object; this
            // reference keeps the old one valid until the walk ends.
            data->AddRef();
            VisitedSet visited;
            // The root is marked first, so a member that points back to it, as in data.self =
            // data, is skipped instead of being stored as a nested copy.
            visited.Add(data);
            VASNativeWork work(ctx);
            complete = StoreMembers(ctx, data, writer, visited, 0, work);
            data->ReleaseChecked();
        }
        // A walk that ran out of time leaves the stored tree as it was: the writer is
        // released without its End.
        if (complete)
            writer->End();
        writer->Release();
        ReleaseChecked();
    }
    if (opener)
        opener->Release();
    storage->Release();
}

int32_t VASSharedObjectInstance::GetSize(VASRunContext& ctx)
{
    VASScriptObject* data = GetData(ctx);
    if (!data)
        return 0;
    data->AddRef();
    VisitedSet visited;
    visited.Add(data);
    VASNativeWork work(ctx);
    const int64_t size = MembersSize(ctx, data, visited, 0, work);
    data->ReleaseChecked();
    return int32_t(size);
}

QvxSharedObjectStorageState* VAS_FetchSharedObjectStorage(VASRunContext& ctx)
{
    // A null movie root and one that is no QvxStateSet both give null from the cast, so either
    // counts as having no storage. The caller must release what is answered.
    QvxStateSet* root = dynamic_cast<QvxStateSet*>(ctx.GetMovieRoot());
    QvxStateSet* states = root ? root->StateStore() : nullptr;
    return states ? states->Fetch<QvxSharedObjectStorageState>(kQvxStateSharedObjectStorage) : nullptr;
}

// An empty name passes, as the loop never runs. A slash is not in the refused set, so
// "scores/level1" passes while "my save" fails on its space.
bool VAS_IsValidSharedObjectName(const char* name, size_t length)
{
    const char* cursor = name;
    const char* end = name + length;
    while (cursor < end)
    {
        const char* before = cursor;
        const uint32_t c = VUTF8::NextChar(&cursor);
        // If decoding does not advance, one byte is skipped, so the loop always ends.
        if (cursor <= before)
            cursor = before + 1;
        // Zero is excluded because strchr would match it against the list's own terminator. Larger
        // characters are excluded because strchr narrows its argument to char: U+0122 would become
        // 0x22, the double quote.
        if (c != 0 && c < 0x80 && std::strchr("\" #%&',:;<>?\\~", int(c)))
            return false;
        if (VUnicode::IsSpace(c))
            return false;
    }
    return true;
}

VString VAS_SharedObjectNumberText(double value)
{
    if (std::isnan(value))
        return VString("NaN");
    if (std::isinf(value))
        return VString(value > 0 ? "Infinity" : "-Infinity");
    // The shortest text that reads back to the same double, plain or with an exponent,
    // whichever is shorter ("0.1", "1e-07", "9007199254740992"); the point is '.' in every
    // locale. The plain form of the largest double has 309 digits.
    char text[400];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
    if (written.ec != std::errc())
        return VString("NaN");
    // to_chars writes no terminator, so the length comes from the end pointer. Negative zero keeps
    // its sign as "-0".
    return VString(text, ptrdiff_t(written.ptr - text));
}

// The three words are matched before the decimal parser sees the text. Null, or text in which the
// parser consumes nothing such as "abc", gives NaN rather than zero.
double VAS_SharedObjectTextNumber(const char* text)
{
    if (!text)
        return std::nan("");
    if (std::strcmp(text, "NaN") == 0)
        return std::nan("");
    if (std::strcmp(text, "Infinity") == 0)
        return HUGE_VAL;
    if (std::strcmp(text, "-Infinity") == 0)
        return -HUGE_VAL;
    const char* end = text;
    const double value = VString::StringToDouble(text, &end);
    return end == text ? std::nan("") : value;
}

// --- The loader of a stored tree --------------------------------------------------------------

VASSharedObjectLoader::VASSharedObjectLoader(VASRunContext& ctx, VASScriptObject* root) : m_ctx(ctx), m_root(root)
{
    if (m_root)
        m_root->AddRef();
}

VASSharedObjectLoader::~VASSharedObjectLoader()
{
    // A read that stopped halfway leaves containers open; their references are returned here.
    while (m_stack.Size() > 0)
        Pop();
    if (m_root)
        m_root->ReleaseChecked();
}

// The reference is taken only once the entry is on the stack, so Pop releases exactly what was
// counted.
void VASSharedObjectLoader::Push(VASScriptObject* container, bool array)
{
    if (!m_stack.PushBack(container))
        return;
    container->AddRef();
    m_array = array;
}

void VASSharedObjectLoader::Pop()
{
    if (m_stack.Size() == 0)
        return;
    VASScriptObject* top = m_stack[m_stack.Size() - 1];
    // The entry leaves the stack before its release, so the stack never holds a pointer that may
    // have died. m_array is then worked out from the new top, which restores the mode of the
    // enclosing container.
    m_stack.Resize(m_stack.Size() - 1);
    top->ReleaseChecked();
    m_array = m_stack.Size() > 0 && m_stack[m_stack.Size() - 1]->GetObjectType() == kVASObjectArray;
}

void VASSharedObjectLoader::Put(const VString& name, const VASVariant& value)
{
    if (m_stack.Size() == 0)
        return;
    VASScriptObject* top = m_stack[m_stack.Size() - 1];
    // Inside an array the stored name is ignored and the value is appended, so the order of the
    // calls decides the index. For example, BeginArray("list"), AddValue("0", "5", kNumber) and
    // EndArray give data.list = [5].
    if (m_array)
    {
        if (VASArrayElements* elements = VAS_GetArrayElements(top))
            elements->PushBack(value);
        return;
    }
    const VASAtom atom(m_ctx.GetRuntime()->GetAtomTable()->Intern(name.ToCStr(), name.GetSize()));
    top->SetMember(m_ctx, atom, value, 0);
}

// Drops whatever an earlier read left open, so each read starts with the root as its only
// container.
void VASSharedObjectLoader::Begin()
{
    while (m_stack.Size() > 0)
        Pop();
    if (m_root)
        Push(m_root, false);
    m_array = false;
}

void VASSharedObjectLoader::BeginObject(const VString& name)
{
    VASScriptObject* object = VASScriptObject::Create(m_ctx);
    if (!object)
        return;
    VASVariant value;
    value.SetObject(object);
    // Put must come before Push: it writes into the current top, which is still the parent. In the
    // other order the new object would become a member of itself. The creation reference can go
    // afterwards, as the parent and the stack hold the object.
    Put(name, value);
    Push(object, false);
    object->ReleaseChecked();
}

void VASSharedObjectLoader::BeginArray(const VString& name)
{
    VASScriptObject* array = VASArrayInstance::Create(m_ctx);
    if (!array)
        return;
    VASVariant value;
    value.SetObject(array);
    Put(name, value);
    // From here on values are appended to the new array, until the matching EndArray brings the
    // parent's mode back.
    Push(array, true);
    array->ReleaseChecked();
}

void VASSharedObjectLoader::AddValue(const VString& name, const VString& text, uint32_t kind)
{
    VASVariant value;
    switch (kind)
    {
    case kNull:
        value.SetNull();
        break;
    case kBoolean:
        // Only the first four bytes are compared and case matters: "true" gives true, while "TRUE"
        // or an empty text gives false.
        value.SetBool(std::strncmp(text.ToCStr(), "true", 4) == 0);
        break;
    case kNumber:
        value.SetNumber(VAS_SharedObjectTextNumber(text.ToCStr()));
        break;
    case kString:
        value.SetAtom(VASAtom(m_ctx.GetRuntime()->GetAtomTable()->Intern(text.ToCStr(), text.GetSize())));
        break;
    // kUndefined and unknown kinds keep the default value but are still put, so the member exists
    // and array elements after it keep their index.
    default:
        break;
    }
    Put(name, value);
}

void VASSharedObjectLoader::EndObject()
{
    // The root stays: a stray end cannot take it away.
    if (m_stack.Size() > 1)
        Pop();
}

// The same guard as in EndObject. Which container is open is not checked: the innermost one is
// closed, whichever of the two ends arrives.
void VASSharedObjectLoader::EndArray()
{
    if (m_stack.Size() > 1)
        Pop();
}

// Nothing is left to do, since members went straight into the root as they were read.
void VASSharedObjectLoader::End()
{
}
