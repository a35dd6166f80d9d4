#include "player/QvxHostValueBridge.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "kernel/heap/VMemoryHeap.h"
#include "kernel/text/VUTF8.h"
#include "script/vm/QvxCharacterPathRef.h"
#include "script/vm/VASClassServices.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/VASScriptRoot.h"
#include "script/vm/VASScriptTarget.h"
#include "script/vm/objects/VASScriptObject.h"
#include "script/vm/objects/VASSuperProxy.h"
#include "script/vm/values/VASAtom.h"

// The host reads a managed string's text through the first word of its node.
static_assert(offsetof(VASAtomNode, text) == 0, "host values read the text as the node's first word");

namespace
{

// The longest package name a class path step uses.
constexpr size_t kMaxPathPart = 255;

VASScriptable* FaceOf(const QvxValue& value)
{
    return static_cast<VASScriptable*>(value.GetPointer());
}

QvxWideStringHolder* HolderOf(const QvxValue& value)
{
    return QvxWideStringHolder::FromChars(value.GetWideString());
}

} // namespace

// ---------------------------------------------------------------------------------------
// Wide strings

QvxWideStringHolder::QvxWideStringHolder(VASAtomNode* node) : m_node(node)
{
    if (m_node)
        m_node->AddRef();
}

QvxWideStringHolder* QvxWideStringHolder::Create(VMemoryHeap* heap, VASAtomNode* node)
{
    if (!heap || !node)
        return nullptr;
    const char* text = node->text ? node->text : "";
    uint64_t chars = VUTF8::GetCharCount(text, node->length ? ptrdiff_t(node->length) : 0);
    // A character above U+FFFF takes two units.
    uint64_t units = chars ? VUTF8::GetWideLength(text, ptrdiff_t(chars)) : 0;
    uint64_t bytes = offsetof(QvxWideStringHolder, m_chars) + (units + 1) * sizeof(char16_t);
    if (bytes > UINT32_MAX)
        return nullptr;
    void* block = heap->Alloc(size_t(bytes), &VAllocInfo::ActionScript);
    if (!block)
        return nullptr;
    QvxWideStringHolder* holder = new (block) QvxWideStringHolder(node);
    std::memset(holder->m_chars, 0, size_t(units + 1) * sizeof(char16_t));
    if (chars)
        VUTF8::DecodeToWide(holder->m_chars, text, ptrdiff_t(chars));
    return holder;
}

QvxWideStringHolder* QvxWideStringHolder::FromChars(const char16_t* chars)
{
    if (!chars)
        return nullptr;
    const char* at = reinterpret_cast<const char*>(chars) - offsetof(QvxWideStringHolder, m_chars);
    return reinterpret_cast<QvxWideStringHolder*>(const_cast<char*>(at));
}

void QvxWideStringHolder::Release()
{
    if (m_count.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (m_node)
        m_node->Release();
    this->~QvxWideStringHolder();
    VMemory::Free(this);
}

// ---------------------------------------------------------------------------------------
// Host functions

QvxHostFunctionObject::QvxHostFunctionObject(QvxHostValueBridge* bridge, const VASLookupContext& lookup,
                                             QvxHostFunctionHandler* handler, uintptr_t userData)
    : VASCallable(lookup.runtime->GetCollector(), lookup.runtime->GetPrototype(kVASBuiltinFunction)),
      m_bridge(bridge), m_handler(handler), m_userData(userData)
{
    if (m_handler)
        m_handler->AddRef();
}

QvxHostFunctionObject* QvxHostFunctionObject::Create(QvxHostValueBridge* bridge, const VASLookupContext& lookup,
                                                     QvxHostFunctionHandler* handler, uintptr_t userData)
{
    if (!lookup.runtime)
        return nullptr;
    return new (lookup.runtime->GetHeap()) QvxHostFunctionObject(bridge, lookup, handler, userData);
}

void QvxHostFunctionObject::Finalize()
{
    VASCallable::Finalize();
    if (m_handler)
        m_handler->Release();
    m_handler = nullptr;
}

void QvxHostFunctionObject::Invoke(const VASCallInfo& info, VASCollectable* frame, const VASAtom* methodName)
{
    (void)frame, (void)methodName;
    if (!m_handler || !m_bridge)
        return;
    VASScriptable* self = info.thisObject;
    if (self && self->IsSuper())
        self = static_cast<VASSuperProxy*>(self->ToScriptObject())->GetRealThis();
    CallHost(info, self);
}

void QvxHostFunctionObject::CallHost(const VASCallInfo& info, VASScriptable* thisObject)
{
    QvxValueArray values;
    if (!values.Resize(1 + info.argCount))
        return;
    if (thisObject)
    {
        VASVariant self;
        self.SetScriptable(thisObject);
        m_bridge->ConvertToQvxValue(info.ctx, self, &values[0]);
    }
    else
    {
        values[0].SetNull();
    }
    for (uint32_t i = 0; i < info.argCount; ++i)
        m_bridge->ConvertToQvxValue(info.ctx, info.Arg(i), &values[1 + i]);

    QvxValue result;
    QvxHostFunctionCall call{&result,
                             m_bridge->GetRoot(),
                             &values[0],
                             values.Data(),
                             info.argCount ? &values[1] : nullptr,
                             info.argCount,
                             m_userData};
    // Held for the call: the host may drop the function's last reference meanwhile.
    QvxHostFunctionHandler* handler = m_handler;
    handler->AddRef();
    handler->Call(call);
    handler->Release();
    if ((result.GetType() & (QvxValue::kPreset | QvxValue::kKindMask)) != QvxValue::kUndefined)
        m_bridge->ConvertFromQvxValue(result, info.result);
}

// ---------------------------------------------------------------------------------------
// References

void QvxHostValueBridge::TakeReference(const QvxValue& value)
{
    switch (value.GetKind())
    {
    case QvxValue::kString:
        if (VASAtomNode* node = static_cast<VASAtomNode*>(value.GetPointer()))
            node->AddRef();
        break;
    case QvxValue::kWideString:
        if (QvxWideStringHolder* holder = HolderOf(value))
            holder->AddRef();
        break;
    case QvxValue::kObject:
    case QvxValue::kArray:
        if (VASScriptable* face = FaceOf(value))
            if (VASScriptObject* object = face->ToScriptObject())
                object->AddRef();
        break;
    case QvxValue::kDisplayObject:
        if (QvxCharacterPathRef* ref = static_cast<QvxCharacterPathRef*>(value.GetPointer()))
            ref->AddRef();
        break;
    default:
        break;
    }
}

void QvxHostValueBridge::DropReference(const QvxValue& value)
{
    switch (value.GetKind())
    {
    case QvxValue::kString:
        if (VASAtomNode* node = static_cast<VASAtomNode*>(value.GetPointer()))
            node->Release();
        break;
    case QvxValue::kWideString:
        if (QvxWideStringHolder* holder = HolderOf(value))
            holder->Release();
        break;
    case QvxValue::kObject:
    case QvxValue::kArray:
        if (VASScriptable* face = FaceOf(value))
            if (VASScriptObject* object = face->ToScriptObject())
                object->ReleaseChecked();
        break;
    case QvxValue::kDisplayObject:
        if (QvxCharacterPathRef* ref = static_cast<QvxCharacterPathRef*>(value.GetPointer()))
            ref->Release();
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------
// Conversions

void QvxHostValueBridge::ConvertFromQvxValue(const QvxValue& value, VASVariant* out)
{
    VASRuntime* runtime = m_root ? m_root->GetRuntime() : nullptr;
    switch (value.GetType() & (QvxValue::kPreset | QvxValue::kKindMask))
    {
    case QvxValue::kUndefined:
        out->SetUndefined();
        break;
    case QvxValue::kNull:
        out->SetNull();
        break;
    case QvxValue::kBoolean:
        out->SetBool(value.GetBoolean());
        break;
    case QvxValue::kNumber:
        out->SetNumber(value.GetNumber());
        break;
    case QvxValue::kString:
        if (value.IsManaged())
            out->SetAtomNode(static_cast<VASAtomNode*>(value.GetPointer()));
        else if (runtime)
            out->SetAtomNode(runtime->GetAtomTable()->InternCStr(value.GetString() ? value.GetString() : ""));
        break;
    case QvxValue::kWideString:
        if (value.IsManaged())
        {
            QvxWideStringHolder* holder = HolderOf(value);
            if (holder)
                out->SetAtomNode(holder->GetNode());
        }
        else if (runtime)
        {
            static const char16_t kEmpty[1] = {0};
            const char16_t* text = value.GetWideString();
            out->SetAtomNode(runtime->GetAtomTable()->InternWide(text ? text : kEmpty));
        }
        break;
    case QvxValue::kObject:
    case QvxValue::kArray:
        if (VASScriptable* face = FaceOf(value))
            out->SetScriptable(face);
        else
            out->SetNull();
        break;
    case QvxValue::kDisplayObject:
        out->SetCharacterHandle(static_cast<QvxCharacterPathRef*>(value.GetPointer()));
        break;
    default:
        // Kinds beyond the list, and values still preset, carry nothing to convert.
        break;
    }
}

void QvxHostValueBridge::ConvertToQvxValue(VASRunContext& ctx, const VASVariant& value, QvxValue* inout)
{
    uint32_t kind;
    if (inout->IsPreset())
    {
        kind = inout->GetType() & QvxValue::kKindMask;
    }
    else
    {
        switch (value.GetType())
        {
        case kVASTypeUndefined:
        case kVASTypeUnset: kind = QvxValue::kUndefined; break;
        case kVASTypeNull: kind = QvxValue::kNull; break;
        case kVASTypeBoolean: kind = QvxValue::kBoolean; break;
        case kVASTypeNumber:
        case kVASTypeInteger: kind = QvxValue::kNumber; break;
        case kVASTypeObject:
        case kVASTypeFunction: kind = QvxValue::kObject; break;
        case kVASTypeCharacter: kind = QvxValue::kDisplayObject; break;
        default: kind = QvxValue::kString; break;
        }
    }
    inout->Release();

    switch (kind)
    {
    case QvxValue::kUndefined:
        inout->SetUndefined();
        break;
    case QvxValue::kNull:
        inout->SetNull();
        break;
    case QvxValue::kBoolean:
        inout->SetBoolean(value.ToBoolean(ctx));
        break;
    case QvxValue::kNumber:
        inout->SetNumber(value.ToNumber(ctx));
        break;
    case QvxValue::kString:
    {
        VASAtom text = value.ToAtom(ctx);
        VASAtomNode* node = text.GetNode() ? text.GetNode() : ctx.GetRuntime()->GetAtomTable()->GetEmptyNode();
        inout->SetManaged(this, QvxValue::kString, node);
        break;
    }
    case QvxValue::kWideString:
    {
        VASAtom text = value.ToAtom(ctx);
        VASAtomNode* node = text.GetNode() ? text.GetNode() : ctx.GetRuntime()->GetAtomTable()->GetEmptyNode();
        QvxWideStringHolder* holder = QvxWideStringHolder::Create(m_root ? m_root->GetHeap() : nullptr, node);
        if (!holder)
        {
            inout->SetWideString(nullptr);
            break;
        }
        inout->SetManaged(this, QvxValue::kWideString, holder->GetChars());
        holder->Release();
        break;
    }
    case QvxValue::kObject:
    {
        VASScriptable* face = value.ToScriptable(ctx);
        VASScriptTarget* character = face ? face->ToCharacter() : nullptr;
        if (character)
            inout->SetManaged(this, QvxValue::kDisplayObject, character->GetPathRef());
        else if (face && face->ToScriptObject())
            inout->SetManaged(this, face->GetObjectType() == kVASObjectArray ? QvxValue::kArray : QvxValue::kObject,
                              static_cast<void*>(face));
        else
            inout->SetNull();  // nothing to hold: no object behind the value
        break;
    }
    case QvxValue::kDisplayObject:
    {
        QvxCharacterPathRef* ref = value.GetCharacterHandle();
        if (!ref)
        {
            VASScriptable* face = value.ToScriptable(ctx);
            VASScriptTarget* character = face ? face->ToCharacter() : nullptr;
            ref = character ? character->GetPathRef() : nullptr;
        }
        if (ref)
            inout->SetManaged(this, QvxValue::kDisplayObject, ref);
        else
            inout->SetNull();
        break;
    }
    default:
        // Arrays and kinds beyond the list are only reachable by preset: nothing is made.
        break;
    }
}

// ---------------------------------------------------------------------------------------
// Values for the host

void QvxHostValueBridge::MakeStringValue(VASRunContext& ctx, QvxValue* out, const char* text)
{
    VASAtom atom(ctx.GetRuntime()->GetAtomTable()->InternCStr(text ? text : ""));
    ConvertToQvxValue(ctx, VASVariant(atom), out);
}

void QvxHostValueBridge::MakeWideStringValue(VASRunContext& ctx, QvxValue* out, const char16_t* text)
{
    static const char16_t kEmpty[1] = {0};
    VASAtom atom(ctx.GetRuntime()->GetAtomTable()->InternWide(text ? text : kEmpty));
    out->Preset(QvxValue::kWideString);
    ConvertToQvxValue(ctx, VASVariant(atom), out);
}

void QvxHostValueBridge::MakeArrayValue(VASRunContext& ctx, QvxValue* out)
{
    VASScriptObject* array = VAS_NewArray(ctx);
    if (!array)
    {
        out->SetUndefined();
        return;
    }
    VASVariant value;
    value.SetObject(array);
    array->ReleaseChecked();
    ConvertToQvxValue(ctx, value, out);
}

void QvxHostValueBridge::MakeFunctionValue(VASRunContext& ctx, QvxValue* out, QvxHostFunctionHandler* handler,
                                           uintptr_t userData)
{
    QvxHostFunctionObject* function = QvxHostFunctionObject::Create(this, ctx.GetLookup(), handler, userData);
    if (!function)
    {
        out->SetUndefined();
        return;
    }
    VASVariant value;
    value.SetObject(function);
    function->ReleaseChecked();
    ConvertToQvxValue(ctx, value, out);
}

void QvxHostValueBridge::MakeObjectValue(VASRunContext& ctx, QvxValue* out, const char* classPath,
                                         const QvxValue* args, uint32_t count)
{
    VASRuntime* runtime = ctx.GetRuntime();
    VASScriptObject* global = runtime ? runtime->GetGlobal() : nullptr;
    if (!global)
    {
        out->SetUndefined();
        return;
    }
    if (!classPath)
    {
        VASVariant object;
        ctx.NewObjectFromMember(global, runtime->GetBuiltin(kVASBuiltinObject), 0, -1, &object);
        ConvertToQvxValue(ctx, object, out);
        return;
    }

    VASValueStack& stack = ctx.GetStack();
    uint32_t pushed = 0;
    for (uint32_t i = count; args && i-- > 0;)
    {
        VASVariant arg;
        ConvertFromQvxValue(args[i], &arg);
        pushed += stack.Push(arg) ? 1 : 0;
    }

    // Walk the packages: every part before the last dot names a member of the object
    // reached so far, starting from _global.
    VASVariant holder;
    holder.SetObject(global);
    VASScriptable* owner = global;
    const char* part = classPath;
    bool found = true;
    for (const char* dot = std::strchr(part, '.'); dot; dot = std::strchr(part, '.'))
    {
        size_t length = size_t(dot - part);
        if (length > kMaxPathPart)
            length = kMaxPathPart;
        VASAtom name(runtime->GetAtomTable()->Intern(part, length));
        VASVariant member;
        VASScriptable* next = nullptr;
        if (owner->GetMember(ctx, name, &member))
            next = member.ToScriptable(ctx);
        if (!next)
        {
            found = false;
            break;
        }
        holder = member;
        owner = next;
        part = dot + 1;
    }

    VASVariant object;
    if (found && ctx.NewObjectFromMember(owner, VASAtom(runtime->GetAtomTable()->InternCStr(part)), pushed, -1,
                                         &object))
        ConvertToQvxValue(ctx, object, out);
    else
        out->SetUndefined();
    stack.Pop(pushed);
}
