#pragma once

#include <cstddef>
#include <cstdint>

#include "player/QvxBuiltinMember.h"

class VASRunContext;
class VASVariant;

// A character class's own built-in members as rows {id, getter, setter}, the way the
// standard properties and the text field keep theirs. The table holds each row's getter
// and setter at the row's id, so a member read or write finds them in one step, without
// a search; an id without a row has neither. Tables are built at compile time from the
// class's list of rows:
//
//     constexpr QvxMemberTable<QvxSprite>::Row kRows[] = {{kQvxMemberLockRoot, GetLockRoot, SetLockRoot}};
//     constexpr QvxMemberTable<QvxSprite> kMembers(kRows);
template <class Owner>
class QvxMemberTable
{
public:
    // Answers the member; false when the owner does not answer it now, and the lookup
    // goes on (to the owner's object, its prototypes).
    using Getter = bool (*)(Owner& owner, VASRunContext& ctx, VASVariant* out);
    // Takes the value; false when the owner does not take it now, and the value is kept as
    // an ordinary member of the owner's object.
    using Setter = bool (*)(Owner& owner, VASRunContext& ctx, const VASVariant& value);

    struct Row
    {
        QvxBuiltinMember id;
        Getter get;
        Setter set;
    };

    template <size_t N>
    constexpr explicit QvxMemberTable(const Row (&rows)[N]) : m_get{}, m_set{}
    {
        for (const Row& row : rows)
        {
            m_get[row.id] = row.get;
            m_set[row.id] = row.set;
        }
    }

    bool Get(Owner& owner, VASRunContext& ctx, uint32_t member, VASVariant* out) const
    {
        const Getter get = member < kQvxMemberCount ? m_get[member] : nullptr;
        return get && get(owner, ctx, out);
    }
    bool Set(Owner& owner, VASRunContext& ctx, uint32_t member, const VASVariant& value) const
    {
        const Setter set = member < kQvxMemberCount ? m_set[member] : nullptr;
        return set && set(owner, ctx, value);
    }
    // Whether the class writes the member itself (it may still refuse a value).
    constexpr bool Sets(uint32_t member) const { return member < kQvxMemberCount && m_set[member]; }

    // Row functions that call a member function of the owner or of a class it derives
    // from, so that a member several classes keep alike is written once.
    template <auto kMethod>
    static bool GetBy(Owner& owner, VASRunContext& ctx, VASVariant* out)
    {
        return (owner.*kMethod)(ctx, out);
    }
    template <auto kMethod>
    static bool SetBy(Owner& owner, VASRunContext& ctx, const VASVariant& value)
    {
        return (owner.*kMethod)(ctx, value);
    }

private:
    Getter m_get[kQvxMemberCount];
    Setter m_set[kQvxMemberCount];
};

// A second row of one id would silently take the first one's place.
template <class Row, size_t N>
constexpr bool QvxMemberRowsDistinct(const Row (&rows)[N])
{
    for (size_t i = 0; i < N; ++i)
        for (size_t j = i + 1; j < N; ++j)
            if (rows[i].id == rows[j].id)
                return false;
    return true;
}
