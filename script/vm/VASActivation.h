#pragma once

#include <cstdint>

#include "script/vm/VASCollectable.h"
#include "script/vm/VASObjectMembers.h"
#include "script/vm/VASScriptObject.h"

class VASRunContext;

// The named locals of one activation. A function has a handful, so the first few live
// in a flat array searched by atom before any hash table is made; the rest go to a
// member table. A flat slot stays where it is until the table is cleared; a spilled one
// until the next addition.
class VASLocalTable
{
public:
    static constexpr uint32_t kFlat = 6;

    VASLocalTable() = default;
    ~VASLocalTable() { Clear(); }
    VASLocalTable(const VASLocalTable&) = delete;
    VASLocalTable& operator=(const VASLocalTable&) = delete;

    bool IsEmpty() const { return m_count == 0 && m_more.IsEmpty(); }
    uint32_t Size() const { return m_count + m_more.Size(); }
    // The slot of a local: by identity, or through the lower-case twins when the key
    // folds case; null when none.
    VASVariant* Find(const VASNameKey& key)
    {
        for (uint32_t i = 0; i < m_count; ++i)
            if (m_names[i].GetNode() == key.node)
                return &m_values[i];
        // A name of another case only after every exact one, as the table's rule allows.
        if (!key.caseSensitive)
            for (uint32_t i = 0; i < m_count; ++i)
                if (VASAtomHashTraits::Equal(m_names[i], key))
                    return &m_values[i];
        return m_more.IsEmpty() ? nullptr : m_more.Find(key);
    }
    // Stores a local the caller found absent; false when memory ran out.
    bool Add(const VASAtom& name, const VASVariant& value)
    {
        if (m_count < kFlat)
        {
            m_names[m_count] = name;
            m_values[m_count] = value;
            ++m_count;
            return true;
        }
        return m_more.Add(name, value);
    }
    // Frees every value, last first; the table is then as new.
    void Clear()
    {
        while (m_count > 0)
        {
            const uint32_t i = --m_count;
            m_values[i].SetUndefined();
            m_names[i] = VASAtom();
        }
        m_more.Clear();
    }
    // fn(VASVariant& value) for every local.
    template <class F>
    void ForEachValue(F&& fn)
    {
        for (uint32_t i = 0; i < m_count; ++i)
            fn(m_values[i]);
        for (auto it = m_more.Begin(); !it.IsEnd(); it.Advance())
            fn(it.GetValue());
    }

private:
    VASAtom m_names[kFlat];
    VASVariant m_values[kFlat];
    uint32_t m_count = 0;
    VASMemberTable m_more;
};

// The local scope of a running byte-code function: its locals and parameters, the
// scope it was defined in, and what `arguments` is built from. A collectable of the
// runtime's heap; closures made while it runs keep it alive.
class VASActivation : public VASCollectable
{
public:
    VASActivation(VASCycleCollector* collector, VASActivation* parent);

    void Traverse(VASCycleCollector* collector, CollectOp op) override;
    void Finalize() override;

    VASLocalTable locals;
    VASActivation* GetParent() const { return m_parent; }
    // The scope the function was defined in (counted).
    void SetParent(VASActivation* parent);
    // The call's this (counted; visited by the collector like the callee and caller).
    VASVariant thisValue;
    VASVariant callee;
    VASVariant caller;
    VASRunContext* callContext = nullptr;
    uint32_t argCount = 0;
    uint32_t firstArg = 0;

protected:
    ~VASActivation() override;

private:
    VASActivation* m_parent;
};
