#pragma once

#include "script/classes/filters/VASBitmapFilterInstance.h"
#include "script/vm/objects/VASClosureRef.h"

class VASRuntime;

// flash.filters.BevelFilter (object type 41, filter kind 3, initial flag word 6): angle,
// blurX, blurY, distance, highlightAlpha, highlightColor, shadowAlpha, shadowColor,
// knockout, quality, type and strength over its description; the method "clone". The
// highlight is the description's colour and the shadow its second colour, as the SWF
// filter-list reader fills them. "inner" is a placeholder only: it reads and writes as a
// plain member.
extern const VASFilterClass kVASBevelFilterClass;

// new BevelFilter(distance, angle, highlightColor, highlightAlpha, shadowColor,
// shadowAlpha, blurX, blurY, strength, quality, type, knockout): the defaults (4 pixels at
// 45 degrees, opaque black highlight, opaque white shadow, blur 4 x 4, strength 1,
// quality 1), then the arguments given.
VASClosureRef VAS_BevelFilterClassFactory(VASRuntime* runtime);
