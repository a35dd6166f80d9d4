#pragma once

#include "script/classes/filters/VASBitmapFilterInstance.h"
#include "script/vm/objects/VASClosureRef.h"

class VASRuntime;

// flash.filters.DropShadowFilter (object type 38, filter kind 0, initial flag word 2):
// alpha, angle, blurX, blurY, color, distance, hideObject, inner, knockout, quality and
// strength over its description; the method "clone".
extern const VASFilterClass kVASDropShadowFilterClass;

// new DropShadowFilter(distance, angle, color, alpha, blurX, blurY, strength, quality,
// inner, knockout, hideObject): the defaults (4 pixels at 45 degrees, opaque black, blur
// 4 x 4, strength 1, quality 1), then the arguments given.
VASClosureRef VAS_DropShadowFilterClassFactory(VASRuntime* runtime);
