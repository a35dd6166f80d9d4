#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "script/vm/VASProfilingSink.h"

// A profiling sink that keeps what a profiler's movie statistics would: the first
// description of each function key, and how often registration was asked for. Ids
// count up from 2 as the profiler's do.
class RecordingProfilingSink : public VASProfilingSink
{
public:
    struct Function
    {
        std::string name;
        uint32_t length = 0;
    };
    using Key = std::pair<uint32_t, uint32_t>;  // {high, low}

    void RegisterFunction(uint32_t keyHigh, uint32_t keyLow, const char* name, uint32_t length) override
    {
        ++registrations;
        functions.insert({Key(keyHigh, keyLow), Function{name, length}});
    }
    uint32_t NewObjectId() override { return ++lastId; }
    bool IsRegistrationOff() override { return registrationOff; }

    std::map<Key, Function> functions;
    int registrations = 0;
    uint32_t lastId = 1;
    bool registrationOff = false;
};
