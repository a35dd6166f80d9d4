/*
 * Answers questions about the object or character behind a script value. The character queries all
 * start from the value's character handle and treat a null handle like one whose character is
 * null.
 */
#include "script/vm/VASVariantObjects.h"

#include "script/vm/QvxCharacterPathRef.h"
#include "script/vm/VASBuiltinAtoms.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASVariant.h"

namespace VASVariantObjects
{
// Leaves `out` unwritten, so a caller must go by the result code and not read `out`.
CallResult CallValueOf(const VASVariant& value, VASRunContext& ctx, VASVariant* out)
{
    (void)value, (void)ctx, (void)out;
    return kNotFound;
}

CallResult CallToString(const VASVariant& value, VASRunContext& ctx, VASVariant* out)
{
    (void)value, (void)ctx, (void)out;
    return kNotFound;
}

const char* GetTextValue(const VASVariant& value, VASRunContext& ctx)
{
    (void)value, (void)ctx;
    return nullptr;
}

bool IsCharacterAlive(const VASVariant& value, VASRunContext& ctx)
{
    (void)ctx;
    QvxCharacterPathRef* ref = value.GetCharacterHandle();
    return ref && ref->character;
}

VASAtom GetCharacterPath(const VASVariant& value, VASRunContext& ctx)
{
    QvxCharacterPathRef* ref = value.GetCharacterHandle();
    // The reference can still be there after its character pointer has become null, so both are
    // tested before the path is read.
    if (!ref || !ref->character)
        return ctx.GetRuntime()->GetBuiltin(kVASBuiltinEmpty);
    return ref->targetPath;
}

// The exact opposite of IsCharacterAlive: a null handle also answers true.
bool IsSpriteOrGone(const VASVariant& value, VASRunContext& ctx)
{
    (void)ctx;
    QvxCharacterPathRef* ref = value.GetCharacterHandle();
    return !ref || !ref->character;
}

bool ResolveLazyClass(const VASVariant& value, VASRunContext& ctx, VASVariant* out)
{
    (void)value, (void)ctx, (void)out;
    return false;
}
}
