/*
 * Forwards to VAS_NaN and keeps no static variable itself.
 */
#include "script/classes/VASNumberNaN.h"

#include "script/vm/values/VASNumberText.h"

double VASNumberNaN()
{
    return VAS_NaN();
}
