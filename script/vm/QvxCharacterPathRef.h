#pragma once

#include <cstdint>
#include <cstring>

#include "kernel/heap/VHeapObject.h"
#include "script/vm/values/VASAtom.h"

class VASScriptTarget;

// A counted handle on a script character that outlives it: script values that refer to
// a character hold this record, which the character clears when it leaves the display
// list, so the value can still find a character of the same target path later. Counts
// are plain; the script character holds one, every value another.
//
// The target path is not kept whole: a reference holds the reference of its character's
// script parent (counted) and its own instance name, and the path is put together when
// asked. A chain of nested clips so costs memory in proportion to its length, and a
// rename of a clip shows in the paths of everything below it.
class QvxCharacterPathRef : public VHeapObject
{
public:
    QvxCharacterPathRef() = default;
    QvxCharacterPathRef(const QvxCharacterPathRef&) = delete;
    QvxCharacterPathRef& operator=(const QvxCharacterPathRef&) = delete;

    void AddRef() { ++m_count; }
    // At zero the atoms are released and the record freed, then the parent link: a
    // chain whose last holder goes is freed link by link, never by recursion.
    void Release()
    {
        QvxCharacterPathRef* ref = this;
        while (ref && --ref->m_count == 0)
        {
            QvxCharacterPathRef* parent = ref->m_parent;
            ref->m_parent = nullptr;
            delete ref;
            ref = parent;
        }
    }
    uint32_t GetCount() const { return m_count; }

    // The reference the path goes on from (not counted for the caller), or null.
    QvxCharacterPathRef* GetParent() const { return m_parent; }
    // Takes a reference on the new parent and lets the old one go.
    void SetParent(QvxCharacterPathRef* parent)
    {
        if (parent)
            parent->AddRef();
        if (m_parent)
            m_parent->Release();
        m_parent = parent;
    }

    // The size in bytes of the target path.
    size_t GetTargetPathSize() const
    {
        size_t size = 0;
        const QvxCharacterPathRef* ref = this;
        for (; ref->m_parent; ref = ref->m_parent)
            size += 1 + ref->instanceName.GetSize();
        return size + ref->rootPath.GetSize();
    }
    // Writes the target path (GetTargetPathSize bytes, no NUL): the parent's path, ".",
    // the instance name; without a parent, the root path.
    void WriteTargetPath(char* out, size_t size) const
    {
        size_t end = size;
        const QvxCharacterPathRef* ref = this;
        for (; ref->m_parent; ref = ref->m_parent)
        {
            const size_t length = ref->instanceName.GetSize();
            end -= length;
            std::memcpy(out + end, ref->instanceName.GetText(), length);
            out[--end] = '.';
        }
        std::memcpy(out, ref->rootPath.GetText(), end);
    }
    // The target path as an atom of the table of the names (the root path itself when
    // there is no parent); a null atom when it cannot be had.
    VASAtom MakeTargetPath() const;

    // The character while it is on the display list, else null (not counted).
    VASScriptTarget* character = nullptr;
    VASAtom instanceName;
    // Without a parent: the whole target path ("_level0", "_level0.a"); empty while the
    // character never had one.
    VASAtom rootPath;
    VASAtom placedName;

private:
    ~QvxCharacterPathRef() override = default;

    QvxCharacterPathRef* m_parent = nullptr;
    uint32_t m_count = 1;
};
