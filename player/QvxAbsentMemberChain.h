#pragma once

#include <cstdint>
#include <typeinfo>

class VASRuntime;
class VASScriptObject;
struct VASLookupContext;

// Remembers one prototype chain on which no object has an "onEnterFrame" member, so the
// lookup every clip's enter-frame event makes for that member (thousands of clips, each
// frame, nearly all of them with none) is answered without walking the chain.
//
// The answer stands while the chain is made of the same objects linked the same way, the
// first of them of a kind whose lookup only reads its member table, and the runtime has
// counted no change to a member of that name since (VASRuntime::
// EnterFrameMemberGeneration: a member of the name can only appear through a counted
// write). Links are compared, never read through: an object that died and left its
// address to another is told apart by its links, its kind and the count of the writes
// that gave the newcomer its members.
class QvxAbsentMemberChain
{
public:
    // Chains longer than this (a class with several ancestors) are not remembered.
    static constexpr uint32_t kMaxLinks = 4;

    // True only when looking "onEnterFrame" up through `first` and its prototypes, with
    // the case rule of `lookup`, provably finds no member. Remembers the chain when it
    // can tell so; answers false for what it cannot.
    bool Lacks(const VASLookupContext& lookup, VASScriptObject* first);
    // Forgets the chain.
    void Clear() { m_count = 0; }

private:
    bool Matches(const VASLookupContext& lookup, VASScriptObject* first) const;
    bool Record(const VASLookupContext& lookup, VASScriptObject* first);

    const VASRuntime* m_runtime = nullptr;       // compared only
    const std::type_info* m_firstType = nullptr;
    VASScriptObject* m_links[kMaxLinks] = {};   // compared only
    uint32_t m_count = 0;                        // links remembered; 0 while none
    uint32_t m_generation = 0;
    bool m_caseSensitive = false;
};
