#pragma once

#include <cstdint>

#include "kernel/VHeapObject.h"
#include "script/vm/VASAtom.h"

class VASScriptTarget;

// A counted handle on a script character that outlives it: script values that refer to
// a character hold this record, which the character clears when it leaves the display
// list, so the value can still find a character of the same target path later. Counts
// are plain; the script character holds one, every value another.
class QvxCharacterPathRef : public VHeapObject
{
public:
    QvxCharacterPathRef() = default;
    QvxCharacterPathRef(const QvxCharacterPathRef&) = delete;
    QvxCharacterPathRef& operator=(const QvxCharacterPathRef&) = delete;

    void AddRef() { ++m_count; }
    // At zero the atoms are released and the record freed.
    void Release()
    {
        if (--m_count == 0)
            delete this;
    }
    uint32_t GetCount() const { return m_count; }

    // The character while it is on the display list, else null (not counted).
    VASScriptTarget* character = nullptr;
    VASAtom instanceName;
    // The full target path ("_level0.a.b"); empty while the character never had one.
    VASAtom targetPath;
    VASAtom placedName;

private:
    ~QvxCharacterPathRef() override = default;

    uint32_t m_count = 1;
};
