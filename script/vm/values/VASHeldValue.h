#pragma once

#include "script/vm/values/VASVariant.h"

class VASRunContext;
class VASScriptTarget;

// A value whose character is pinned: made from a Character value it resolves the path
// reference once and holds the live character (or null), so that the character cannot
// be destroyed while the interpreter works with the value.
class VASHeldValue
{
public:
    VASHeldValue(VASRunContext& ctx, const VASVariant& value);
    ~VASHeldValue();
    VASHeldValue(const VASHeldValue&) = delete;
    VASHeldValue& operator=(const VASHeldValue&) = delete;

    const VASVariant& GetValue() const { return m_value; }
    VASScriptTarget* GetCharacter() const { return m_character; }
    VASRunContext& GetContext() const { return m_ctx; }

private:
    VASRunContext& m_ctx;
    VASVariant m_value;
    VASScriptTarget* m_character = nullptr;
};
