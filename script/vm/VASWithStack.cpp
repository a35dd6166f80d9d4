/*
 * Keeps the reference count of one With scope right while it is copied, captured by a function and
 * released. One union slot holds the pointer and m_kind says which type's count applies to it.
 * Constructors and copies add a count through AddRefPointer; Clear and Forget give it up. Captured
 * swaps a character for its path reference, and Resolved turns it back for a run.
 */
#include "script/vm/VASWithStack.h"

#include "script/vm/QvxCharacterPathRef.h"
#include "script/vm/VASScriptRoot.h"
#include "script/vm/VASScriptTarget.h"
#include "script/vm/objects/VASScriptObject.h"

VASWithEntry::VASWithEntry(VASScriptObject* object, uint32_t endOffset)
    : m_endOffset(endOffset & kOffsetMask), m_kind(kObject)
{
    m_object = object;
    AddRefPointer();
}

VASWithEntry::VASWithEntry(VASScriptTarget* character, uint32_t endOffset)
    : m_endOffset(endOffset & kOffsetMask), m_kind(kCharacter)
{
    m_character = character;
    AddRefPointer();
}

VASWithEntry::VASWithEntry(QvxCharacterPathRef* ref, uint32_t endOffset)
    : m_endOffset(endOffset & kOffsetMask), m_kind(kCharacterRef)
{
    m_ref = ref;
    AddRefPointer();
}

VASWithEntry::VASWithEntry(const VASWithEntry& other)
{
    Take(other);
}

VASWithEntry& VASWithEntry::operator=(const VASWithEntry& other)
{
    if (this != &other)
    {
        // The copy takes its count before Clear releases the old pointer. That release could
        // otherwise free the new target, or even `other` itself.
        VASWithEntry copy(other);
        Clear();
        Take(copy);
    }
    return *this;
}

VASWithEntry VASWithEntry::Captured() const
{
    if (m_kind != kCharacter || !m_character)
        return *this;
    return VASWithEntry(m_character->GetPathRef(), m_endOffset);
}

VASWithEntry VASWithEntry::Resolved(VASScriptRoot* root) const
{
    if (m_kind != kCharacterRef || !m_ref)
        return *this;
    // Without a root, the character the reference currently holds is used.
    VASScriptTarget* character = root ? root->ResolvePathRef(m_ref) : m_ref->character;
    return character ? VASWithEntry(character, m_endOffset) : VASWithEntry();
}

// Overwrites the pointer without releasing it, so the entry must be empty when this is called.
void VASWithEntry::Take(const VASWithEntry& other)
{
    m_endOffset = other.m_endOffset;
    m_kind = other.m_kind;
    m_pointer = other.m_pointer;
    AddRefPointer();
}

void VASWithEntry::AddRefPointer()
{
    if (!m_pointer)
        return;
    switch (m_kind)
    {
    case kObject:
        m_object->AddRef();
        break;
    case kCharacter:
        m_character->AddRef();
        break;
    case kCharacterRef:
        m_ref->AddRef();
        break;
    }
}

void VASWithEntry::Clear()
{
    if (m_kind == kObject)
    {
        VASScriptObject* object = m_object;
        // The slot is emptied before the release, so code that the release runs finds no stale
        // pointer here. Forget then sees null and only resets the offset.
        m_object = nullptr;
        if (object)
            object->ReleaseChecked();
    }
    Forget();
}

VASScriptable* VASWithEntry::GetScriptable() const
{
    switch (m_kind)
    {
    case kObject:
        return m_object;
    case kCharacter:
        return m_character;
    case kCharacterRef:
        break;
    }
    return nullptr;
}

void VASWithEntry::Forget()
{
    void* pointer = m_pointer;
    m_pointer = nullptr;
    if (pointer && m_kind == kCharacter)
        static_cast<VASScriptTarget*>(pointer)->Release();
    else if (pointer && m_kind == kCharacterRef)
        static_cast<QvxCharacterPathRef*>(pointer)->Release();
    // m_kind keeps its value, so test IsEmpty to learn whether a scope is held.
    m_endOffset = 0;
}
