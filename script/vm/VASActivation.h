#pragma once

#include <cstdint>

#include "script/vm/objects/VASCollectable.h"
#include "script/vm/objects/VASObjectMembers.h"
#include "script/vm/objects/VASScriptObject.h"

class VASCallable;
class VASRunContext;

// The named locals of one activation. A function has a handful, so the first few live
// in a flat array searched by atom before any hash table is made; the rest go to a
// member table. A flat slot stays where it is until the table is cleared; a spilled one
// until the next addition. The flat names are counted nodes, taken and dropped in line.
//
// A scope that is emptied for the next call (Reset) keeps its flat names, counted, past
// the live ones: a call of the same function stores the same names in the same order,
// and a name found already in its slot is not counted again. Only the live slots
// [0, count) are ever searched or visited.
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
            if (m_names[i] == key.node)
                return &m_values[i];
        // A name of another case only after every exact one, as the table's rule allows.
        if (!key.caseSensitive && key.node)
            for (uint32_t i = 0; i < m_count; ++i)
                if (m_names[i] && m_names[i]->GetTwin() == key.node->GetTwin())
                    return &m_values[i];
        return m_more.IsEmpty() ? nullptr : m_more.Find(key);
    }
    // Stores a local the caller found absent; false when memory ran out.
    bool Add(const VASAtom& name, const VASVariant& value)
    {
        if (m_count < kFlat)
        {
            VASAtomNode* node = name.GetNode();
            VASAtomNode*& slot = m_names[m_count];
            if (slot != node)
            {
                // Counted before the kept name goes: the two may share a twin.
                if (node)
                    node->AddRef();
                if (slot)
                    slot->Release();
                slot = node;
            }
            m_values[m_count] = value;
            ++m_count;
            return true;
        }
        return m_more.Add(name, value);
    }
    // Frees every value, last first, keeping the flat names for the next fill; the table
    // then reads as empty.
    void Reset()
    {
        while (m_count > 0)
            m_values[--m_count].SetUndefined();
        if (!m_more.IsEmpty())
            m_more.Clear();
    }
    // Frees every value, last first, and every name; the table is then as new.
    void Clear()
    {
        Reset();
        for (VASAtomNode*& node : m_names)
            if (VASAtomNode* kept = node)
            {
                node = nullptr;
                kept->Release();
            }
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
    VASAtomNode* m_names[kFlat] = {};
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
    // The call's this (counted; visited by the collector).
    VASVariant thisValue;
    // The running function and the one that called it, for `arguments`: not counted,
    // as the run context's callee stack holds both while the call runs, and read only
    // while the activation is its call's innermost; the call clears them as it ends.
    // A caller that is known to be none (`callerKnown` without `caller`) reads null;
    // an unknown one, undefined.
    VASCallable* callee = nullptr;
    VASCallable* caller = nullptr;
    bool callerKnown = false;
    VASRunContext* callContext = nullptr;
    uint32_t argCount = 0;
    uint32_t firstArg = 0;

protected:
    ~VASActivation() override;

private:
    VASActivation* m_parent;
};
