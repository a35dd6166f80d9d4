#include "script/classes/VASNumberNaN.h"

#include "script/vm/VASNumberText.h"

double VASNumberNaN()
{
    return VAS_NaN();
}
