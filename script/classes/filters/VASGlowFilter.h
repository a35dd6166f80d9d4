#pragma once

#include "script/classes/filters/VASBitmapFilterInstance.h"
#include "script/vm/objects/VASClosureRef.h"

class VASRuntime;

// flash.filters.GlowFilter (object type 39, filter kind 2, initial flag word 2): alpha,
// blurX, blurY, color, inner, knockout, quality and strength over its description; the
// method "clone".
extern const VASFilterClass kVASGlowFilterClass;

// new GlowFilter(color, alpha, blurX, blurY, strength, quality, inner, knockout): the
// defaults (opaque red, no offset, blur 6 x 6, strength 2), then the arguments given.
VASClosureRef VAS_GlowFilterClassFactory(VASRuntime* runtime);
