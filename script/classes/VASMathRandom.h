#pragma once

#include <cstdint>

class VASScriptRoot;

// The random draw behind Math.random and the machine's random action (the class
// services' generateRandom, so VAS_GenerateRandom calls this).
//
// Without a root or a playback state, the next number of the process-wide generator.
// With a playback state that plays back, the unsigned decimal text stored under
// "random" (the generator is not stepped; a missing or wrong text reads as its leading
// digits, none giving 0, too many saturating at 0xFFFFFFFF). With one that records, the
// next generator number, stored under "random" as decimal text.
//
// Movies advanced on different threads share the generator, so each step is taken
// under one lock; a single-threaded run sees the generator's own sequence unchanged.
uint32_t VAS_DrawRandom(VASScriptRoot* root);
