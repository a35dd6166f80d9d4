/*
 * Tells whether a prototype chain lacks "onEnterFrame", from memory while nothing has changed and
 * by a walk otherwise. Lacks tries Matches first and falls back on Record, which replaces the one
 * remembered chain. Only an absence is kept: when the member is found nothing stays remembered,
 * and the next call walks again.
 */
#include "player/QvxAbsentMemberChain.h"

#include "player/sprite/VASMovieClipPrototype.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/objects/VASProtoObject.h"
#include "script/vm/objects/VASScriptObject.h"
#include "script/vm/values/VASBuiltinAtoms.h"

namespace
{
// The kinds whose lookup of a name other than "constructor", "__constructor__",
// "__proto__" and "__resolve" reads their member table and then the chain's tables,
// nothing else. A chain's later objects are read through their tables whatever they are.
bool LooksUpPlainly(const std::type_info& type)
{
    // Compares exact types, so a class derived from one of these is refused; it could look names
    // up in its own way.
    return type == typeid(VASScriptObject) || type == typeid(VASProtoObject) || type == typeid(VASMovieClipPrototype);
}
} // namespace

bool QvxAbsentMemberChain::Matches(const VASLookupContext& lookup, VASScriptObject* first) const
{
    // An empty record is ruled out first, since the other fields mean nothing then.
    if (m_count == 0 || first != m_links[0] || lookup.runtime != m_runtime ||
        lookup.runtime->EnterFrameMemberGeneration() != m_generation || lookup.IsCaseSensitive() != m_caseSensitive ||
        typeid(*first) != *m_firstType)
        return false;
    const VASScriptObject* link = first;
    for (uint32_t i = 1; i < m_count; ++i)
    {
        link = link->GetPrototype();
        // A chain that has become shorter gives null here, which differs from the stored link, so
        // null is never followed.
        if (link != m_links[i])
            return false;
    }
    // The chain must also end where it did; an object added behind the last link could hold the
    // member.
    return link->GetPrototype() == nullptr;
}

bool QvxAbsentMemberChain::Record(const VASLookupContext& lookup, VASScriptObject* first)
{
    // Cleared first, so an early return leaves no half-written chain in force.
    m_count = 0;
    if (!LooksUpPlainly(typeid(*first)))
        return false;
    const VASAtom& name = lookup.runtime->GetBuiltin(kVASBuiltinOnEnterFrame);
    uint32_t count = 0;
    for (VASScriptObject* link = first; link; link = link->GetPrototype())
    {
        // The count is checked before the store: four links fit, and a fifth object ends the walk,
        // as would a chain that loops.
        if (count == kMaxLinks || link->FindOwnSlot(lookup, name))
            return false;
        m_links[count++] = link;
    }
    m_runtime = lookup.runtime;
    m_firstType = &typeid(*first);
    m_generation = lookup.runtime->EnterFrameMemberGeneration();
    m_caseSensitive = lookup.IsCaseSensitive();
    m_count = count;
    return true;
}

bool QvxAbsentMemberChain::Lacks(const VASLookupContext& lookup, VASScriptObject* first)
{
    // False here means "not known", not that the member exists.
    if (!first || !lookup.runtime)
        return false;
    return Matches(lookup, first) || Record(lookup, first);
}
