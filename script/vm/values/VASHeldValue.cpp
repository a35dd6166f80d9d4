/*
 * Pairs one AddRef in the constructor with one Release in the destructor.
 */
#include "script/vm/values/VASHeldValue.h"

#include "script/vm/VASScriptTarget.h"

VASHeldValue::VASHeldValue(VASRunContext& ctx, const VASVariant& value) : m_ctx(ctx), m_value(value)
{
    if (value.GetType() == kVASTypeCharacter)
    {
        m_character = value.ToCharacter(ctx);
        if (m_character)
            m_character->AddRef();
    }
}

VASHeldValue::~VASHeldValue()
{
    // Null for other value types or an unresolved character, when no reference was taken.
    if (m_character)
        m_character->Release();
}
