#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"

class VASScriptObject;
class VASScriptTarget;
class VASScriptable;

// One scope pushed by the With action: a script object or a character, held with the
// reference of its kind, and the action offset at which the scope ends.
class VASWithEntry
{
public:
    static constexpr uint32_t kObjectKind = 0x80000000u;
    static constexpr uint32_t kOffsetMask = 0x7FFFFFFFu;

    VASWithEntry() = default;
    VASWithEntry(VASScriptObject* object, uint32_t endOffset);
    VASWithEntry(VASScriptTarget* character, uint32_t endOffset);
    VASWithEntry(const VASWithEntry& other);
    VASWithEntry& operator=(const VASWithEntry& other);
    ~VASWithEntry() { Clear(); }

    void Clear();
    // For the collector's finalisation: an object's reference belongs to the collector
    // now and is forgotten; a character (not a collectable) is released.
    void Forget();
    uint32_t GetEndOffset() const { return m_endWord & kOffsetMask; }
    bool IsObject() const { return (m_endWord & kObjectKind) != 0; }
    // The scope's scriptable face.
    VASScriptable* GetScriptable() const;
    VASScriptObject* GetObject() const { return IsObject() ? m_object : nullptr; }
    VASScriptTarget* GetCharacter() const { return IsObject() ? nullptr : m_character; }

private:
    void Take(const VASWithEntry& other);

    union
    {
        VASScriptObject* m_object;
        VASScriptTarget* m_character = nullptr;
    };
    uint32_t m_endWord = 0;
};

// The With scopes of one invocation, innermost last. Function values capture a copy of
// the stack in force where they were defined.
using VASWithStack = VArray<VASWithEntry, VRelocateByCopyTraits<VASWithEntry>>;
