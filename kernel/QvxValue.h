#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"

// The value a host application exchanges with the scripts of a movie: {interface, type,
// payload}. The low four bits of the type are the kind; a managed value (0x40) holds a
// script reference on what its payload points at and keeps the object interface of its
// movie, through which copies take that reference and destruction releases it. A preset
// value (0x80) asks a conversion for the kind in its low bits. Unmanaged texts are the
// host's own and are never freed here.
//
// The kernel knows nothing of script data: the player's object interface decides what a
// reference means for each kind. A managed value must be destroyed (or DestructRange'd)
// before the movie that made it.
class QvxValue
{
public:
    enum Kind : uint32_t
    {
        kUndefined = 0,
        kNull = 1,
        kBoolean = 2,
        kNumber = 3,
        kString = 4,       // UTF-8
        kWideString = 5,   // 16-bit characters
        kObject = 6,
        kArray = 7,
        kDisplayObject = 8,
    };
    static constexpr uint32_t kKindMask = 0x0F;
    static constexpr uint32_t kManaged = 0x40;
    static constexpr uint32_t kPreset = 0x80;

    // What a managed value's reference means; one per movie. Both operations read only
    // the value's kind and payload.
    class ObjectInterface
    {
    public:
        virtual ~ObjectInterface() = default;
        virtual void TakeReference(const QvxValue& value) = 0;
        virtual void DropReference(const QvxValue& value) = 0;
    };

    // Host data bound to a script object: told (key, object) once when the object is
    // destroyed, after its two words and flag byte were cleared.
    class Binding
    {
    public:
        virtual ~Binding() = default;
        virtual void OnObjectDestroyed(void* key, void* object) = 0;

        void* words[2] = {nullptr, nullptr};
        uint8_t flags = 0;
    };
    // The two words a script object carries for its host binding.
    struct BindingSlot
    {
        void* key = nullptr;
        Binding* binding = nullptr;
    };

    QvxValue() { m_payload.bits = 0; }
    explicit QvxValue(bool value) : QvxValue() { SetBoolean(value); }
    explicit QvxValue(double value) : QvxValue() { SetNumber(value); }
    // Unmanaged texts: the pointers stay the host's.
    explicit QvxValue(const char* text) : QvxValue() { SetString(text); }
    explicit QvxValue(const char16_t* text) : QvxValue() { SetWideString(text); }
    QvxValue(const QvxValue& other);
    QvxValue& operator=(const QvxValue& other);
    ~QvxValue() { Release(); }

    uint32_t GetType() const { return m_type; }
    Kind GetKind() const { return Kind(m_type & kKindMask); }
    bool IsManaged() const { return (m_type & kManaged) && m_interface; }
    bool IsPreset() const { return (m_type & kPreset) != 0; }
    ObjectInterface* GetInterface() const { return m_interface; }

    bool GetBoolean() const { return m_payload.boolean; }
    double GetNumber() const { return m_payload.number; }
    // A managed string's payload is the script's string record, whose first word is its
    // UTF-8 text; an unmanaged one is the host's text itself.
    const char* GetString() const
    {
        if (IsManaged() && GetKind() == kString)
            return m_payload.pointer ? *static_cast<const char* const*>(m_payload.pointer) : nullptr;
        return m_payload.text;
    }
    const char16_t* GetWideString() const { return m_payload.wide; }
    void* GetPointer() const { return m_payload.pointer; }

    // The setters drop a managed reference first and leave an unmanaged value.
    void SetUndefined() { SetPlain(kUndefined); }
    void SetNull() { SetPlain(kNull); }
    void SetBoolean(bool value)
    {
        SetPlain(kBoolean);
        m_payload.bits = 0;
        m_payload.boolean = value;
    }
    void SetNumber(double value)
    {
        SetPlain(kNumber);
        m_payload.number = value;
    }
    void SetString(const char* text)
    {
        SetPlain(kString);
        m_payload.text = text;
    }
    void SetWideString(const char16_t* text)
    {
        SetPlain(kWideString);
        m_payload.wide = text;
    }
    // Drops a managed reference and asks the next conversion for `kind`.
    void Preset(Kind kind) { SetPlain(kPreset | (uint32_t(kind) & kKindMask)); }

    // For the object interface's owner: the value becomes managed with the given kind
    // bits and payload, taking one reference.
    void SetManaged(ObjectInterface* iface, uint32_t kind, void* payload);
    // Drops the reference of a managed value and clears its interface and managed bit;
    // the kind and payload stay for the caller to overwrite.
    void Release();

    // Releases values[count - 1] down to values[0].
    static void DestructRange(QvxValue* values, uint32_t count);
    // Clears the binding's two words and flags and tells it (key, object); the slot is
    // emptied. Nothing happens for an empty slot.
    static void ClearBinding(BindingSlot* slot, void* object);

private:
    void SetPlain(uint32_t type)
    {
        Release();
        m_type = type;
    }

    ObjectInterface* m_interface = nullptr;
    uint32_t m_type = kUndefined;
    union Payload
    {
        uint64_t bits;
        bool boolean;
        double number;
        const char* text;
        const char16_t* wide;
        void* pointer;
    } m_payload;
};

// The kernel's array of host values: elements move by copy construction and release,
// so a managed element's reference follows every copy and is dropped exactly once.
using QvxValueArray = VArray<QvxValue, VRelocateByCopyTraits<QvxValue>>;
