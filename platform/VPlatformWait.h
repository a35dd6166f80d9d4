#pragma once

#include <cstdint>

// The time-out that never ends, for every wait of the platform and kernel layers.
// Callers that pass -1 into an unsigned time-out get it as well.
constexpr uint32_t kVWaitForever = 0xFFFFFFFFu;
