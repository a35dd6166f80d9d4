#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/QvxValue.h"
#include "kernel/VRefCounted.h"
#include "script/vm/objects/VASCallable.h"

class QvxHostValueBridge;
class VASRunContext;
class VASScriptRoot;
class VMemoryHeap;
struct VASAtomNode;

// A script string as 16-bit characters for the host: {count, string node, characters
// with a terminating 0} in one block of the movie's heap. The host may keep it on
// another thread, so the count is atomic; the node is held while the holder lives.
class QvxWideStringHolder
{
public:
    // A holder of the node's text (UTF-8 decoded), with one reference; null when memory
    // ran out.
    static QvxWideStringHolder* Create(VMemoryHeap* heap, VASAtomNode* node);
    // The holder whose characters these are.
    static QvxWideStringHolder* FromChars(const char16_t* chars);

    void AddRef() { m_count.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    int32_t GetCount() const { return m_count.load(std::memory_order_relaxed); }
    VASAtomNode* GetNode() const { return m_node; }
    const char16_t* GetChars() const { return m_chars; }
    char16_t* GetChars() { return m_chars; }

private:
    QvxWideStringHolder(VASAtomNode* node);
    ~QvxWideStringHolder() = default;

    std::atomic<int32_t> m_count{1};
    VASAtomNode* m_node;
    char16_t m_chars[1];
};

class QvxHostFunctionHandler;

// What a host function receives when a script calls it.
struct QvxHostFunctionCall
{
    QvxValue* result;        // undefined at first; any other kind becomes the call's result
    VASScriptRoot* movieRoot;
    QvxValue* thisValue;     // null when the call had no `this`
    QvxValue* values;        // `this` followed by the arguments
    QvxValue* args;          // the first argument, null without arguments
    uint32_t argCount;
    uintptr_t userData;
};

// The host's side of a function made with MakeFunctionValue. The count is atomic: the
// host may hold handlers on other threads.
class QvxHostFunctionHandler : public VRefCounted
{
public:
    virtual void Call(const QvxHostFunctionCall& call) = 0;
};

// The script function through which scripts call the host: a Function object holding a
// counted handler and one user-data word. It declares no parameter count.
class QvxHostFunctionObject : public VASCallable
{
public:
    // In the runtime's heap, linked to Function.prototype; null when memory ran out.
    static QvxHostFunctionObject* Create(QvxHostValueBridge* bridge, const VASLookupContext& lookup,
                                         QvxHostFunctionHandler* handler, uintptr_t userData);

    void Invoke(const VASCallInfo& info, VASCollectable* frame, const VASAtom* methodName) override;
    void Finalize() override;
    // Converts `this` and the arguments, calls the handler and converts its result back.
    void CallHost(const VASCallInfo& info, VASScriptable* thisObject);

    QvxHostFunctionHandler* GetHandler() const { return m_handler; }
    uintptr_t GetUserData() const { return m_userData; }

protected:
    QvxHostFunctionObject(QvxHostValueBridge* bridge, const VASLookupContext& lookup, QvxHostFunctionHandler* handler,
                          uintptr_t userData);
    ~QvxHostFunctionObject() override = default;

private:
    QvxHostValueBridge* m_bridge;
    QvxHostFunctionHandler* m_handler;
    uintptr_t m_userData;
};

// The exchange of values between a movie's scripts and its host: the object interface of
// the movie's managed host values (one per movie root, living as long as the root), the
// conversions in both directions, and the operations that make host values. The movie
// root holds one and hands the operations its runtime and level 0's run context.
//
// Managed values keep their script data alive: strings by the string node's count, wide
// strings by their holder, objects and arrays by their collector count, display objects
// by the character's path reference (so they find the character again by its path).
class QvxHostValueBridge : public QvxValue::ObjectInterface
{
public:
    explicit QvxHostValueBridge(VASScriptRoot* root) : m_root(root) {}

    VASScriptRoot* GetRoot() const { return m_root; }

    void TakeReference(const QvxValue& value) override;
    void DropReference(const QvxValue& value) override;

    // Host value to script value. Kinds outside the list (and any preset value) leave
    // `out` unchanged.
    void ConvertFromQvxValue(const QvxValue& value, VASVariant* out);
    // Script value to host value, of the kind the host value was preset to, else of the
    // script value's own kind.
    void ConvertToQvxValue(VASRunContext& ctx, const VASVariant& value, QvxValue* inout);

    // The operations for the host; `ctx` is level 0's run context.
    void MakeStringValue(VASRunContext& ctx, QvxValue* out, const char* text);
    void MakeWideStringValue(VASRunContext& ctx, QvxValue* out, const char16_t* text);
    // A new object of the class at a dotted path from _global ("flash.geom.Point"), or a
    // plain Object when the path is null, constructed with the host arguments. Undefined
    // when a part of the path is missing or the construction fails.
    void MakeObjectValue(VASRunContext& ctx, QvxValue* out, const char* classPath, const QvxValue* args,
                         uint32_t count);
    void MakeArrayValue(VASRunContext& ctx, QvxValue* out);
    void MakeFunctionValue(VASRunContext& ctx, QvxValue* out, QvxHostFunctionHandler* handler, uintptr_t userData);

private:
    VASScriptRoot* m_root;
};
