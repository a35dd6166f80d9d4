#pragma once

#include <cstdint>

#include "script/vm/objects/VASClosureRef.h"
#include "script/vm/objects/VASCollectable.h"
#include "script/vm/values/VASAtom.h"

class QvxCharacterPathRef;
class VASCallInfo;
class VASCollectable;
class VASCycleCollector;
class VASPropertyPair;
class VASRunContext;
class VASScriptObject;
class VASScriptTarget;
class VASScriptable;
struct VASLookupContext;

// The type codes of script values.
enum VASVariantType : uint8_t
{
    kVASTypeUndefined = 0,
    kVASTypeNull = 1,
    kVASTypeBoolean = 2,
    kVASTypeNumber = 3,
    kVASTypeInteger = 4,
    kVASTypeString = 5,          // atom, counted
    kVASTypeObject = 6,          // script object, collector-counted
    kVASTypeCharacter = 7,       // character path reference, counted
    kVASTypeFunction = 8,        // closure: function and frame, each counted unless weak
    kVASTypeProperty = 9,        // getter and setter pair, collector-counted
    kVASTypeUnset = 10,          // a member placeholder whose value its object computes
    kVASTypeLazyClass = 11,      // atom of a built-in class name, counted
    kVASTypeResolveHandler = 12, // closure as for functions
};

// Member attributes, kept in a value's attribute byte while it sits in a member table.
enum : uint8_t
{
    kVASAttrDontEnum = 0x01,
    kVASAttrDontDelete = 0x02,
    kVASAttrReadOnly = 0x04,
};

// The one value type of the script machine: every stack slot, register, local, member,
// argument and result. Types below String own nothing; String and above own their
// payload, released by FreePayload and the destructor. Copies take references; the
// attribute byte belongs to the slot, so copies and assignments leave it alone.
//
// On 64-bit a value is 24 bytes: the type, attribute and closure-flag bytes, then a
// payload wide enough for a closure's two pointers.
class VASVariant
{
public:
    VASVariant() { m_payload.closure = {nullptr, nullptr}; }
    explicit VASVariant(bool value) : VASVariant() { SetBool(value); }
    explicit VASVariant(double value) : VASVariant() { SetNumber(value); }
    explicit VASVariant(int32_t value) : VASVariant() { SetInt(value); }
    explicit VASVariant(const VASAtom& atom) : VASVariant() { SetAtom(atom); }
    // Values without a payload to count (numbers, booleans, undefined, null) copy and
    // die inline; the rest take and drop their references out of line.
    VASVariant(const VASVariant& other) : m_type(other.m_type), m_payload(other.m_payload)
    {
        if (m_type >= kVASTypeString)
            TakePayloadReference(other.m_closureFlags);
    }
    // Takes the payload and its references; `other` becomes undefined (its attribute
    // byte stays, as the attributes belong to the slot).
    VASVariant(VASVariant&& other) noexcept
        : m_type(other.m_type), m_closureFlags(other.m_closureFlags), m_payload(other.m_payload)
    {
        other.m_type = kVASTypeUndefined;
        other.m_closureFlags = 0;
    }
    ~VASVariant()
    {
        if (m_type >= kVASTypeString)
            FreePayload();
    }
    // Copies type and payload; the attribute byte stays.
    VASVariant& operator=(const VASVariant& other)
    {
        if (m_type < kVASTypeString && other.m_type < kVASTypeString)
        {
            m_type = other.m_type;
            m_closureFlags = 0;
            m_payload = other.m_payload;
            return *this;
        }
        if (this != &other)
        {
            // The new payload takes its references before the old one goes, so a value
            // that holds the last reference of what `other` lives in stays safe. Done in
            // place: member reads copy into stack slots at every step of a loop.
            const uint8_t oldType = m_type;
            const uint8_t oldFlags = m_closureFlags;
            const Payload oldPayload = m_payload;
            m_type = other.m_type;
            m_closureFlags = 0;
            m_payload = other.m_payload;
            if (m_type >= kVASTypeString)
                TakePayloadReference(other.m_closureFlags);
            if (oldType >= kVASTypeString)
                DropPayloadReference(oldType, oldFlags, oldPayload);
        }
        return *this;
    }
    // Moves type and payload; the attribute bytes of both stay.
    VASVariant& operator=(VASVariant&& other) noexcept
    {
        if (this != &other)
        {
            // The old payload goes after the new one is in place: releasing it may free
            // what `other` lives in.
            uint8_t oldType = m_type;
            uint8_t oldFlags = m_closureFlags;
            Payload oldPayload = m_payload;
            m_type = other.m_type;
            m_closureFlags = other.m_closureFlags;
            m_payload = other.m_payload;
            other.m_type = kVASTypeUndefined;
            other.m_closureFlags = 0;
            if (oldType >= kVASTypeString)
                DropPayloadReference(oldType, oldFlags, oldPayload);
        }
        return *this;
    }

    VASVariantType GetType() const { return VASVariantType(m_type); }
    uint8_t GetAttributes() const { return m_attributes; }
    void SetAttributes(uint8_t attributes) { m_attributes = attributes; }
    uint8_t GetClosureFlags() const { return m_closureFlags; }

    // Setters release the old payload first.
    void SetUndefined() { SetPlain(kVASTypeUndefined); }
    void SetNull() { SetPlain(kVASTypeNull); }
    void SetUnset() { SetPlain(kVASTypeUnset); }
    void SetBool(bool value)
    {
        SetPlain(kVASTypeBoolean);
        m_payload.boolean = value;
    }
    void SetNumber(double value)
    {
        SetPlain(kVASTypeNumber);
        m_payload.number = value;
    }
    void SetInt(int32_t value)
    {
        SetPlain(kVASTypeInteger);
        m_payload.integer = value;
    }
    void SetAtom(const VASAtom& atom) { SetAtomNode(atom.GetNode()); }
    // A String value of the node, counted; a null node gives Undefined.
    void SetAtomNode(VASAtomNode* node)
    {
        if (!node)
        {
            SetUndefined();
            return;
        }
        // Counted before the old payload goes: the old value may hold the same node.
        node->AddRef();
        if (m_type >= kVASTypeString)
            FreePayload();
        m_type = kVASTypeString;
        m_payload.atom = node;
    }
    void SetLazyClass(const VASAtom& className);
    // An Object value of a collectable; a null object gives an Object value with a null
    // payload; the object already held changes nothing. (Function objects become
    // Function values through SetObject of the script object.)
    void SetCollectable(VASCollectable* object);
    // An Object value, or a Function value for a function object (its own closure).
    void SetObject(VASScriptObject* object);
    // A character interface gives a Character value, any other its object.
    void SetScriptable(VASScriptable* scriptable);
    // A Character value of the character's path reference (null: no reference).
    void SetCharacter(VASScriptTarget* character);
    // The path reference of a character, counted; null gives a Character value with no
    // reference; the reference already held changes nothing.
    void SetCharacterHandle(QvxCharacterPathRef* ref);
    // Function value: the function counted, the frame counted unless the closure's frame
    // is weak (that bit is kept); nothing when already a Function of the same function.
    void SetClosure(const VASClosureRef& closure);
    void SetResolveHandler(const VASClosureRef& closure);
    // A Function value of a new native function around the method; false when memory
    // runs out (the value is then undefined).
    bool InitNativeFunction(const VASLookupContext& lookup, void (*method)(const VASCallInfo&));
    // A Property value with a new getter and setter pair.
    bool FromProperty(const VASLookupContext& lookup, const VASClosureRef& getter, const VASClosureRef& setter);

    // Releases the payload; the value becomes Undefined. The value is undefined before
    // anything is released, as releasing may free what reads it.
    void FreePayload()
    {
        const uint8_t type = m_type;
        const uint8_t flags = m_closureFlags;
        const Payload payload = m_payload;
        m_type = kVASTypeUndefined;
        m_closureFlags = 0;
        m_payload.closure = {nullptr, nullptr};
        if (type >= kVASTypeString)
            DropPayloadReference(type, flags, payload);
    }
    // Releases only what the collector does not own (atoms, character references);
    // collectable payloads are forgotten, the collector having dropped their references.
    void DropNonCollectable();
    // The collector's operations over the collectable payload.
    void Traverse(VASCycleCollector* collector, int op) const;

    bool IsUndefined() const { return m_type == kVASTypeUndefined || m_type == kVASTypeUnset; }
    bool IsNull() const { return m_type == kVASTypeNull; }
    bool IsNumber() const { return m_type == kVASTypeNumber || m_type == kVASTypeInteger; }
    bool IsString() const { return m_type == kVASTypeString; }
    bool IsPrimitive() const { return m_type >= kVASTypeNull && m_type <= kVASTypeString; }
    bool IsFunctionLike() const { return m_type == kVASTypeFunction || m_type == kVASTypeLazyClass; }
    bool IsClosure() const { return m_type == kVASTypeFunction || m_type == kVASTypeResolveHandler; }

    // Raw payloads (valid for the matching type only).
    bool GetBool() const { return m_payload.boolean; }
    double GetNumber() const { return m_payload.number; }
    int32_t GetInt() const { return m_payload.integer; }
    // A text's atom: a loose text (see VASAtomTable::AppendLoose) is settled into its
    // atom here, so every reader that names, compares, hashes or keeps a text sees atoms.
    VASAtomNode* GetAtomNode() const
    {
        VASAtomNode* node = m_payload.atom;
        return node ? node->Settled() : nullptr;
    }
    // The node as held, which may be a loose text: only its `length` bytes may be read,
    // never its identity (for the appends, which keep texts loose, and byte counts).
    VASAtomNode* GetHeldAtomNode() const { return m_payload.atom; }
    VASAtom GetAtom() const { return VASAtom(IsAtomType() ? GetAtomNode() : nullptr); }
    VASCollectable* GetCollectable() const { return m_type == kVASTypeObject ? m_payload.object : nullptr; }
    QvxCharacterPathRef* GetCharacterHandle() const { return m_type == kVASTypeCharacter ? m_payload.character : nullptr; }
    VASPropertyPair* GetPropertyPair() const { return m_type == kVASTypeProperty ? m_payload.property : nullptr; }
    // The script object of an Object value or the function object of a Function value.
    VASScriptObject* GetObject() const;
    // The closure of a Function value (empty for other types).
    VASClosureRef GetClosure() const;
    // Its two pointers, uncounted, for a caller that holds the value meanwhile.
    VASCollectable* GetClosureFunction() const { return m_type == kVASTypeFunction ? m_payload.closure.function : nullptr; }
    VASCollectable* GetClosureFrame() const { return m_type == kVASTypeFunction ? m_payload.closure.frame : nullptr; }
    // The closure of a ResolveHandler value, else empty.
    VASClosureRef GetResolveHandler() const;

    // Objects and characters behind values (see the value conversions' rules).
    VASScriptObject* ToObject(VASRunContext& ctx) const;
    VASScriptable* ToScriptable(VASRunContext& ctx) const;
    // A Function value's closure; for a LazyClass one on its constructor; else empty.
    VASClosureRef ToClosure(VASRunContext& ctx) const;
    // The live character of a Character value, else null.
    VASScriptTarget* ToCharacter(VASRunContext& ctx) const;
    // Property values: the getter's result, or the setter called with the value.
    bool GetPropertyValue(VASRunContext& ctx, VASScriptable* thisObject, VASVariant* out) const;
    bool CallSetter(VASRunContext& ctx, VASScriptable* thisObject, const VASVariant& value) const;

    // Conversions (the run context gives the runtime and the movie's SWF version). A
    // movie of SWF 4 or older reads number text as that format did (VAS_Swf4StringToNumber).
    double ToNumber(VASRunContext& ctx) const
    {
        if (m_type == kVASTypeNumber)
            return m_payload.number;
        if (m_type == kVASTypeInteger)
            return double(m_payload.integer);
        return ToNumberOther(ctx);
    }
    int32_t ToInt32(VASRunContext& ctx) const;
    uint32_t ToUInt32(VASRunContext& ctx) const;
    bool ToBoolean(VASRunContext& ctx) const
    {
        if (m_type == kVASTypeBoolean)
            return m_payload.boolean;
        return ToBooleanOther(ctx);
    }
    // precision -1: "%.14g"; 1 to 14 significant digits otherwise.
    VASAtom ToAtom(VASRunContext& ctx, int precision = -1, bool noToString = false) const;
    VASAtom ToDebugAtom(VASRunContext& ctx) const { return ToAtom(ctx, -1, true); }
    // Undefined is the empty text for SWF 1 to 6.
    VASAtom ToAtomVersioned(VASRunContext& ctx, uint8_t version) const;
    VASAtom ToAtomVersioned(VASRunContext& ctx) const;
    void ToPrimitive(VASVariant* out, VASRunContext& ctx) const;
    // The typeof text.
    VASAtom TypeOf(VASRunContext& ctx) const;

    // ActionAdd2: this = this + other.
    void Add(const VASVariant& other, VASRunContext& ctx);
    void AddInteger(int32_t n, VASRunContext& ctx);
    void Divide(const VASVariant& other, VASRunContext& ctx);
    void ConcatAtom(const VASAtom& atom, VASRunContext& ctx);
    // A String value: its text followed by the bytes, kept loose (see
    // VASAtomTable::AppendLoose), which appends in place when this value is the text's
    // only holder. False, with nothing done, for any other value or when the text cannot
    // grow; `copied` gets the bytes written.
    bool AppendLooseText(const char* text, size_t length, uint64_t* copied);
    void ConvertToNumber(VASRunContext& ctx);
    void ConvertToAtom(VASRunContext& ctx);
    // Equals2.
    bool LooseEquals(const VASVariant& other, VASRunContext& ctx) const;
    // mode 0: LooseEquals; below 0: this < other; above 0: this > other. The result is a
    // Boolean, or Undefined when the comparison has no answer (NaN, or undefined from
    // SWF 7 on).
    void Compare(VASVariant* out, VASRunContext& ctx, const VASVariant& other, int mode) const;

    // The arithmetic and bit operators (bodies in VASOperators.cpp). Each writes its
    // result into this value, the left operand; number results are doubles, bit results
    // integers. Subtract converts this then other; Multiply and the bit operators convert
    // other first, which shows when an object's valueOf runs.
    void Subtract(const VASVariant& other, VASRunContext& ctx);
    void Multiply(const VASVariant& other, VASRunContext& ctx);
    void SubtractInteger(int32_t n, VASRunContext& ctx);
    void BitAnd(const VASVariant& other, VASRunContext& ctx);
    void BitOr(const VASVariant& other, VASRunContext& ctx);
    void BitXor(const VASVariant& other, VASRunContext& ctx);
    // Shift counts use the low five bits of other.
    void ShiftLeft(const VASVariant& other, VASRunContext& ctx);
    void ShiftRight(const VASVariant& other, VASRunContext& ctx);
    // The unsigned 32-bit result is kept as an integer value, so 2^31 and above read back
    // negative.
    void ShiftRightUnsigned(const VASVariant& other, VASRunContext& ctx);
    // The same type byte, number and integer counting as one.
    static bool SameStrictType(const VASVariant& a, const VASVariant& b);

    // ECMA-262 ToInt32 / ToUint32 of a double.
    static int32_t DoubleToInt32(double value);
    static uint32_t DoubleToUInt32(double value);

private:
    bool IsAtomType() const { return m_type == kVASTypeString || m_type == kVASTypeLazyClass; }
    void SetPlain(VASVariantType type)
    {
        if (m_type >= kVASTypeString)
            FreePayload();
        m_type = type;
    }
    void SetClosureOfType(VASVariantType type, const VASClosureRef& closure);
    union Payload;
    // Takes the references of a payload just copied from a value of the same type: texts
    // and objects, what values hold most, and functions without a frame (every function
    // a call reads by name at the top level), in line; the rest out of line.
    void TakePayloadReference(uint8_t otherClosureFlags)
    {
        if (m_type == kVASTypeString)
            m_payload.atom->AddRef();
        else if (m_type == kVASTypeObject)
        {
            if (m_payload.object)
                m_payload.object->AddRef();
        }
        else if (m_type == kVASTypeFunction && !m_payload.closure.frame && m_payload.closure.function)
        {
            m_closureFlags = otherClosureFlags & VASClosureRef::kFrameWeak;
            m_payload.closure.function->AddRef();
        }
        else
            AddRefPayload(otherClosureFlags);
    }
    void AddRefPayload(uint8_t otherClosureFlags);
    // Drops the references of a payload already taken out of its value, in line for
    // texts and objects.
    static void DropPayloadReference(uint8_t type, uint8_t closureFlags, const Payload& payload)
    {
        if (type == kVASTypeString)
            payload.atom->Release();
        else if (type == kVASTypeObject)
        {
            if (payload.object)
                payload.object->ReleaseChecked();
        }
        else if (type == kVASTypeFunction && !payload.closure.frame && payload.closure.function &&
                 !(closureFlags & VASClosureRef::kFunctionWeak))
            payload.closure.function->ReleaseChecked();
        else
            ReleasePayload(type, closureFlags, payload);
    }
    // The conversions of the types without an inline answer.
    double ToNumberOther(VASRunContext& ctx) const;
    bool ToBooleanOther(VASRunContext& ctx) const;
    static void ReleasePayload(uint8_t type, uint8_t closureFlags, const Payload& payload);

    uint8_t m_type = kVASTypeUndefined;
    uint8_t m_attributes = 0;
    uint8_t m_closureFlags = 0;
    union Payload
    {
        bool boolean;
        double number;
        int32_t integer;
        VASAtomNode* atom;
        VASCollectable* object;
        QvxCharacterPathRef* character;
        VASPropertyPair* property;
        struct
        {
            VASCollectable* function;
            VASCollectable* frame;
        } closure;
    } m_payload;
};

// Bit tests of doubles.
bool VAS_IsNaN(double value);
bool VAS_IsPositiveInfinity(double value);
bool VAS_IsNegativeInfinity(double value);
bool VAS_IsNonFinite(double value);
