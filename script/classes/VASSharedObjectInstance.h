#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/text/VString.h"
#include "player/QvxSharedObjectStorage.h"
#include "script/vm/objects/VASScriptObject.h"

class VASRunContext;
class QvxSharedObjectStorageState;

// A SharedObject: persistent local data of a movie under a name and a local path. Its
// member "data" holds a tree of plain values, objects and arrays that the host's storage
// service (state 37) keeps; it is set only by getLocal and clear, and a script's
// assignment to the exact name "data" is ignored (in every SWF version). Nothing is
// written unless flush or clear is called.
class VASSharedObjectInstance : public VASScriptObject
{
public:
    explicit VASSharedObjectInstance(VASRunContext& ctx);
    // In the runtime's heap with one reference, without name, path or data.
    static VASSharedObjectInstance* Create(VASRunContext& ctx);

    int GetObjectType() const override { return kVASObjectSharedObject; }
    bool SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value, uint8_t attributes) override;

    // Stores past the guard.
    void SetData(VASRunContext& ctx, VASScriptObject* data);
    VASScriptObject* GetData(VASRunContext& ctx);

    // Hands the data tree to the storage's writer (nothing without a storage service or
    // writer).
    void Store(VASRunContext& ctx);
    // The size getSize reports: per enumerable member of the data, its name's bytes plus
    // 4 for a number, the text's bytes for a string, the size of a nested object (each
    // object counted once), 0 for anything else.
    int32_t GetSize(VASRunContext& ctx);

    VString name;
    VString localPath;

protected:
    ~VASSharedObjectInstance() override = default;
};

// The storage service of the movie the context plays, with one reference; null.
QvxSharedObjectStorageState* VAS_FetchSharedObjectStorage(VASRunContext& ctx);

// False for names SharedObject refuses: any of  " # % & ' , : ; < > ? \ ~  or white space
// (the double quote included).
bool VAS_IsValidSharedObjectName(const char* name, size_t length);

// A stored number's text: the shortest decimal text that reads back to the same number,
// with an exponent where that is shorter ("0.1", "1e-07", "9007199254740992"); "NaN",
// "Infinity", "-Infinity" for the values without digits.
VString VAS_SharedObjectNumberText(double value);
// The number of a stored text (the three words above, or a decimal number with or
// without an exponent: the text above, or the six-decimal text stores hold from before).
double VAS_SharedObjectTextNumber(const char* text);

// The system's reader of a stored tree: rebuilds it under a root object. Objects are made
// as plain objects, arrays as Arrays; array elements are appended in order.
class VASSharedObjectLoader : public QvxSharedObjectVisitor
{
public:
    // `root` gets the members (one reference is kept).
    VASSharedObjectLoader(VASRunContext& ctx, VASScriptObject* root);

    void Begin() override;
    void BeginObject(const VString& name) override;
    void BeginArray(const VString& name) override;
    void AddValue(const VString& name, const VString& value, uint32_t kind) override;
    void EndObject() override;
    void EndArray() override;
    void End() override;

protected:
    ~VASSharedObjectLoader() override;

private:
    void Put(const VString& name, const VASVariant& value);
    void Push(VASScriptObject* container, bool array);
    void Pop();

    VASRunContext& m_ctx;
    VASScriptObject* m_root;
    VArray<VASScriptObject*> m_stack;  // counted
    bool m_array = false;
};
