#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"

class QvxCharacterPathRef;
class VASScriptObject;
class VASScriptRoot;
class VASScriptTarget;
class VASScriptable;

// One scope pushed by the With action: a script object or a character, held with the
// reference of its kind, and the action offset at which the scope ends.
//
// A function value keeps the scopes in force where it was made, but a character among
// them only by its path reference (Captured): a function stored on that character would
// otherwise hold it by a count the cycle collector cannot see, and the two would keep
// each other alive past the movie. A run of the function finds the character again as
// a Character value does (Resolved).
class VASWithEntry
{
public:
    static constexpr uint32_t kOffsetMask = 0x7FFFFFFFu;

    VASWithEntry() = default;
    VASWithEntry(VASScriptObject* object, uint32_t endOffset);
    VASWithEntry(VASScriptTarget* character, uint32_t endOffset);
    VASWithEntry(const VASWithEntry& other);
    VASWithEntry& operator=(const VASWithEntry& other);
    ~VASWithEntry() { Clear(); }

    // The scope as a function value keeps it: a character by its path reference. An
    // entry whose character has no reference to give comes back empty.
    VASWithEntry Captured() const;
    // A kept scope as a run uses it: the character its path reference resolves to in
    // `root` (an empty entry when none does); any other entry as it is.
    VASWithEntry Resolved(VASScriptRoot* root) const;

    void Clear();
    // For the collector's finalisation: an object's reference belongs to the collector
    // now and is forgotten; a character or path reference (not collectables) is released.
    void Forget();
    bool IsEmpty() const { return m_pointer == nullptr; }
    uint32_t GetEndOffset() const { return m_endOffset; }
    bool IsObject() const { return m_kind == kObject; }
    // The scope's scriptable face; null for a kept character (Resolved finds it).
    VASScriptable* GetScriptable() const;
    VASScriptObject* GetObject() const { return m_kind == kObject ? m_object : nullptr; }
    VASScriptTarget* GetCharacter() const { return m_kind == kCharacter ? m_character : nullptr; }
    QvxCharacterPathRef* GetCharacterRef() const { return m_kind == kCharacterRef ? m_ref : nullptr; }

private:
    enum Kind : uint8_t
    {
        kObject,
        kCharacter,
        kCharacterRef,
    };
    VASWithEntry(QvxCharacterPathRef* ref, uint32_t endOffset);
    void Take(const VASWithEntry& other);
    void AddRefPointer();

    union
    {
        void* m_pointer = nullptr;
        VASScriptObject* m_object;
        VASScriptTarget* m_character;
        QvxCharacterPathRef* m_ref;
    };
    uint32_t m_endOffset = 0;
    Kind m_kind = kCharacter;
};

// The With scopes of one invocation, innermost last. Function values capture a copy of
// the stack in force where they were defined.
using VASWithStack = VArray<VASWithEntry, VRelocateByCopyTraits<VASWithEntry>>;
