#include "script/vm/VASWithStack.h"

#include "script/vm/VASScriptTarget.h"
#include "script/vm/objects/VASScriptObject.h"

VASWithEntry::VASWithEntry(VASScriptObject* object, uint32_t endOffset)
    : m_endWord((endOffset & kOffsetMask) | kObjectKind)
{
    m_object = object;
    if (m_object)
        m_object->AddRef();
}

VASWithEntry::VASWithEntry(VASScriptTarget* character, uint32_t endOffset) : m_endWord(endOffset & kOffsetMask)
{
    m_character = character;
    if (m_character)
        m_character->AddRef();
}

VASWithEntry::VASWithEntry(const VASWithEntry& other)
{
    Take(other);
}

VASWithEntry& VASWithEntry::operator=(const VASWithEntry& other)
{
    if (this != &other)
    {
        VASWithEntry copy(other);
        Clear();
        Take(copy);
    }
    return *this;
}

void VASWithEntry::Take(const VASWithEntry& other)
{
    m_endWord = other.m_endWord;
    if (IsObject())
    {
        m_object = other.m_object;
        if (m_object)
            m_object->AddRef();
    }
    else
    {
        m_character = other.m_character;
        if (m_character)
            m_character->AddRef();
    }
}

void VASWithEntry::Clear()
{
    if (IsObject())
    {
        VASScriptObject* object = m_object;
        m_object = nullptr;
        if (object)
            object->ReleaseChecked();
    }
    else
    {
        VASScriptTarget* character = m_character;
        m_character = nullptr;
        if (character)
            character->Release();
    }
    m_endWord = 0;
}

VASScriptable* VASWithEntry::GetScriptable() const
{
    if (IsObject())
        return m_object;
    return m_character;
}

void VASWithEntry::Forget()
{
    if (IsObject())
        m_object = nullptr;
    else
    {
        VASScriptTarget* character = m_character;
        m_character = nullptr;
        if (character)
            character->Release();
    }
    m_endWord = 0;
}
