#pragma once

#include <cstdint>

class VASScriptRoot;

// The random draw behind Math.random and the machine's random action: the next number
// of the process-wide generator. Movies advanced on different threads share that
// generator, so each step is taken under one lock; a single-threaded run sees the
// generator's own sequence unchanged.
uint32_t VAS_DrawRandom(VASScriptRoot* root);
