#pragma once

#include <cstdint>

#include "kernel/QvxValue.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/objects/VASClosureRef.h"
#include "script/vm/values/VASAtom.h"
#include "script/vm/values/VASVariant.h"

class VASRunContext;
class VASScriptObject;
struct VASMethodEntry;
class VASScriptTarget;

// The object types of scriptables.
enum VASObjectType : int
{
    kVASObjectBase = 0,
    kVASObjectScriptCharacter = 1,
    kVASObjectSprite = 2,
    kVASObjectButton = 3,
    kVASObjectTextField = 4,
    kVASObjectPlain = 6,
    kVASObjectArray = 7,
    kVASObjectString = 8,
    kVASObjectNumber = 9,
    kVASObjectBoolean = 10,
    kVASObjectMovieClip = 11,
    kVASObjectButtonClass = 12,
    kVASObjectTextFieldClass = 13,
    kVASObjectMatrix = 15,
    kVASObjectPoint = 16,
    kVASObjectRectangle = 17,
    kVASObjectColorTransform = 18,
    kVASObjectTransform = 20,
    kVASObjectColor = 21,
    kVASObjectKey = 22,
    kVASObjectFunction = 23,
    kVASObjectStage = 24,
    kVASObjectMovieClipLoader = 25,
    kVASObjectBitmapData = 26,
    kVASObjectLoadVars = 27,
    kVASObjectTextFormat = 30,
    kVASObjectStyleSheet = 31,
    kVASObjectSound = 32,
    kVASObjectDate = 35,
    kVASObjectAsBroadcaster = 36,
    kVASObjectBitmapFilter = 37,
    kVASObjectTextSnapshot = 43,
    kVASObjectSharedObject = 44,
};

// Flags of VisitMembers.
enum : uint32_t
{
    kVASVisitPrototypes = 0x1,     // continue into the prototype
    kVASVisitNamedChildren = 0x2,  // a clip reports its named children first (for..in)
    kVASVisitDontEnum = 0x4,       // include DontEnum members
    kVASVisitNoPlaceholders = 0x8, // pass placeholders as undefined instead of computing them
};

// The visitor of VisitMembers.
class VASMemberVisitor
{
public:
    virtual ~VASMemberVisitor() = default;
    virtual void Visit(const VASAtom& name, const VASVariant& value, uint8_t attributes) = 0;
};

class VASScriptable;

// The visitor of ASSetPropFlags: each visited member's attributes become
// (old AND NOT clear) OR set.
class VASMemberFlagsVisitor : public VASMemberVisitor
{
public:
    VASMemberFlagsVisitor(VASScriptable* object, const VASLookupContext& lookup, uint8_t set, uint8_t clear)
        : m_object(object), m_lookup(lookup), m_set(set), m_clear(clear)
    {
    }
    void Visit(const VASAtom& name, const VASVariant& value, uint8_t attributes) override;

private:
    VASScriptable* m_object;
    VASLookupContext m_lookup;
    uint8_t m_set;
    uint8_t m_clear;
};

// Everything a script can address as an object: plain objects, prototypes, functions,
// built-in class instances and script-visible characters. Prototype chains are walked as
// loops of at most kMaxPrototypeChain links: a longer chain (a loop made through
// __proto__) ends the walk as "not found", logs one script error and asks the movie root
// to stop its scripts.
class VASScriptable
{
public:
    static constexpr int kMaxPrototypeChain = 256;

    VASScriptable() = default;
    VASScriptable(const VASScriptable&) = delete;
    VASScriptable& operator=(const VASScriptable&) = delete;
    virtual ~VASScriptable();

    virtual const char* GetTextValue(VASRunContext& ctx) { (void)ctx; return nullptr; }
    virtual int GetObjectType() const { return kVASObjectBase; }
    virtual bool SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value, uint8_t attributes) = 0;
    virtual bool GetMember(VASRunContext& ctx, const VASAtom& name, VASVariant* out) = 0;
    // Own members only; the value is copied out with its attribute byte.
    virtual bool FindMember(const VASLookupContext& lookup, const VASAtom& name, VASVariant* out) = 0;
    virtual bool DeleteMember(const VASLookupContext& lookup, const VASAtom& name) = 0;
    virtual bool SetMemberFlags(const VASLookupContext& lookup, const VASAtom& name, uint8_t attributes) = 0;
    virtual void VisitMembers(const VASLookupContext& lookup, VASMemberVisitor& visitor, uint32_t flags,
                              VASScriptable* owner) = 0;
    virtual bool HasMember(const VASLookupContext& lookup, const VASAtom& name, bool searchPrototypes) = 0;
    virtual bool SetMemberRaw(const VASLookupContext& lookup, const VASAtom& name, const VASVariant& value,
                              uint8_t attributes) = 0;
    virtual bool GetMemberRaw(const VASLookupContext& lookup, const VASAtom& name, VASVariant* out) = 0;
    virtual void AsClosure(VASClosureRef* out) { out->Clear(); }
    virtual void SetProtoLink(const VASLookupContext& lookup, VASScriptObject* prototype);
    virtual void GetConstructorMember(VASClosureRef* out, const VASLookupContext& lookup);
    virtual bool IsSuper() const { return false; }
    virtual bool IsPrototypeObject() const { return false; }
    virtual void AddInterface(const VASLookupContext& lookup, int index, VASScriptObject* iface)
    {
        (void)lookup, (void)index, (void)iface;
    }
    virtual bool InstanceOf(const VASLookupContext& lookup, VASScriptObject* prototype, bool checkInterfaces);
    virtual bool Watch(const VASLookupContext& lookup, const VASAtom& name, const VASClosureRef& callback,
                       const VASVariant& userData)
    {
        (void)lookup, (void)name, (void)callback, (void)userData;
        return false;
    }
    virtual bool Unwatch(const VASLookupContext& lookup, const VASAtom& name)
    {
        (void)lookup, (void)name;
        return false;
    }

    // The character for object types 2 to 5, the script object for 6 to 44.
    virtual VASScriptTarget* ToCharacter() { return nullptr; }
    virtual VASScriptObject* ToScriptObject() { return nullptr; }
    VASScriptTarget* ToSprite() { return GetObjectType() == kVASObjectSprite ? ToCharacter() : nullptr; }

    VASScriptObject* GetPrototype() const { return m_prototype; }

    // Host data bound to the object: the binding is told (key, object) once, when the
    // object is destroyed; binding again tells the earlier one first. False when memory
    // ran out (nothing is bound then).
    bool SetHostBinding(void* key, QvxValue::Binding* binding);
    const QvxValue::BindingSlot* GetHostBinding() const { return m_hostBinding; }
    // Tells the bound host data that the object is gone and frees the record.
    void ReleaseHostBinding();

    // Members by NUL-terminated names that live as long as the program (literals).
    bool SetMemberCStr(const VASLookupContext& lookup, const char* name, const VASVariant& value, uint8_t attributes);
    bool GetMemberCStr(const VASLookupContext& lookup, const char* name, VASVariant* out);
    // A direct member write with attributes 0: no setters, no watchpoints.
    bool SetMemberRawCStr(const VASLookupContext& lookup, const char* name, const VASVariant& value);
    // Each row of a method table (ending with a null name) becomes a native function
    // member with the attributes, linked to Function.prototype, which is answered (null
    // while the runtime has none).
    VASScriptObject* InstallMethods(const VASLookupContext& lookup, const VASMethodEntry* table, uint8_t attributes);
    // "__constructor__" = the closure's function, DontEnum and DontDelete.
    void SetConstructorMember(const VASLookupContext& lookup, const VASClosureRef& closure);

    // The error of an overlong prototype chain (logged once per walk) and the script
    // abort it asks for.
    static void ReportPrototypeLoop(const VASLookupContext& lookup);

    // Counts a nested member lookup for its lifetime; false (after the loop error) when
    // lookups nest deeper than the chain limit.
    class LookupNesting
    {
    public:
        explicit LookupNesting(const VASLookupContext& lookup);
        ~LookupNesting();
        LookupNesting(const LookupNesting&) = delete;
        LookupNesting& operator=(const LookupNesting&) = delete;
        explicit operator bool() const { return m_ok; }

    private:
        VASRuntime* m_runtime;
        bool m_ok;
    };

protected:
    // Drops the prototype without releasing it (the collector took its reference).
    void ForgetPrototype() { m_prototype = nullptr; }
    // For collector operations over the prototype.
    VASScriptObject* m_prototype = nullptr;

private:
    QvxValue::BindingSlot* m_hostBinding = nullptr;
};
