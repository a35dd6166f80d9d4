#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "kernel/VCallTimer.h"

// Call statistics that keep every timed call's start and end, in order, as (id, started).
class RecordingCallStats : public VCallStats
{
public:
    bool IsTimerActive(int32_t) override { return true; }
    void PushCall(uint32_t, uint32_t id, uint64_t) override { calls.push_back({id, true}); }
    void PopCall(uint32_t, uint32_t id, uint64_t) override { calls.push_back({id, false}); }
    void CollectStats(VStatBag*, bool) override {}
    // How many calls of `id` started.
    int Started(uint32_t id) const
    {
        int n = 0;
        for (const auto& call : calls)
            n += call.first == id && call.second;
        return n;
    }

    std::vector<std::pair<uint32_t, bool>> calls;
};
