#pragma once

#include <cstddef>
#include <cstdint>

#include "tests/support/swf/SwfWriter.h"

// A movie that plays raw byte code, as the playing fuzz target builds it: data[0] is the
// SWF version and the rest the code (an end record is added). The code runs on the main
// timeline's first frame (of two, so it runs again as the timeline loops) and in the one
// frame of a clip named "mc" placed before it. `size` must be at least 1.
SwfMovie MakeCodeMovie(const uint8_t* data, size_t size);
