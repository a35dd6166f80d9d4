#include "script/vm/QvxCharacterPathRef.h"

#include "kernel/containers/VArray.h"

VASAtom QvxCharacterPathRef::MakeTargetPath() const
{
    if (!m_parent)
        return rootPath;
    // Every name of the chain lives in the movie's one atom table.
    VASAtomTable* table = nullptr;
    for (const QvxCharacterPathRef* ref = this; ref && !table; ref = ref->m_parent)
    {
        VASAtomNode* node = ref->instanceName.GetNode() ? ref->instanceName.GetNode() : ref->rootPath.GetNode();
        table = node ? node->GetTable() : nullptr;
    }
    if (!table)
        return VASAtom();
    const size_t size = GetTargetPathSize();
    // Most paths are short: they are put together on the stack.
    char local[256];
    VArray<char> heap;
    char* text = local;
    if (size > sizeof local)
    {
        if (size > UINT32_MAX || !heap.Resize(uint32_t(size)))
            return VASAtom();
        text = heap.Data();
    }
    WriteTargetPath(text, size);
    return VASAtom(table->Intern(text, size));
}
