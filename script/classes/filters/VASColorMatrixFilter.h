#pragma once

#include "script/classes/filters/VASBitmapFilterInstance.h"
#include "script/vm/objects/VASClosureRef.h"

class VASRuntime;

// flash.filters.ColorMatrixFilter (object type 42, filter kind 6, initial flag word 0):
// "matrix", a 4 x 5 colour matrix as an Array of 20 numbers (rows red, green, blue,
// alpha of four multipliers and an offset), kept as floats in the description's order
// (the 4 x 4 multipliers, then the offsets). A read gives a new Array every time. The
// names blurX, blurY, strength, color, inner, knockout and quality read the description
// but are written as plain members. The method "clone".
extern const VASFilterClass kVASColorMatrixFilterClass;

// new ColorMatrixFilter(matrix): the entries of an Array argument; no default matrix.
VASClosureRef VAS_ColorMatrixFilterClassFactory(VASRuntime* runtime);
