#pragma once

#include "script/classes/filters/VASBitmapFilterInstance.h"
#include "script/vm/objects/VASClosureRef.h"

class VASRuntime;

// flash.filters.BlurFilter (object type 40, filter kind 1, initial flag word 1): blurX,
// blurY and quality over its description; the method "clone". A quality written as a
// property keeps 16 bits (sign-extended); the constructor's keeps 32.
extern const VASFilterClass kVASBlurFilterClass;

// new BlurFilter(blurX, blurY, quality): the defaults (blur 4 x 4, strength 1, opaque
// colour), then the arguments given.
VASClosureRef VAS_BlurFilterClassFactory(VASRuntime* runtime);
