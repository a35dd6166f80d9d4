#pragma once

// Bodies of the button tags for test movies: DefineButton (7), DefineButton2 (34) and
// DefineButtonSound (17). Records carry a translation only; condition records get their
// sizes computed (the last one 0), unless a test writes its own condition bytes.

#include <cstdint>
#include <vector>

struct SwfButtonRecord
{
    // The file's state bits: 0x1 up, 0x2 over, 0x4 down, 0x8 hit test.
    uint8_t states = 0x1;
    uint16_t characterId = 0;
    uint16_t layer = 1;
    int32_t tx = 0; // twips
    int32_t ty = 0;
    bool hasBlendMode = false;
    uint8_t blendMode = 0;
};

struct SwfButtonCondition
{
    // Transition bits, and the key code in bits 9 to 15.
    uint16_t conditions = 0;
    std::vector<uint8_t> actions;
};

// The records followed by their terminating 0 byte; `withColorTransform` for DefineButton2.
std::vector<uint8_t> SwfButtonRecords(const std::vector<SwfButtonRecord>& records, bool withColorTransform);

std::vector<uint8_t> SwfDefineButton(uint16_t id, const std::vector<SwfButtonRecord>& records,
                                     const std::vector<uint8_t>& actions);

// With no conditions the action offset is 0.
std::vector<uint8_t> SwfDefineButton2(uint16_t id, bool trackAsMenu, const std::vector<SwfButtonRecord>& records,
                                      const std::vector<SwfButtonCondition>& conditions);

// The same with the condition area written as given (action offset pointing at it).
std::vector<uint8_t> SwfDefineButton2Raw(uint16_t id, bool trackAsMenu, const std::vector<SwfButtonRecord>& records,
                                         const std::vector<uint8_t>& conditionArea);

// Four state sounds (0: none), each named sound with an empty SOUNDINFO.
std::vector<uint8_t> SwfDefineButtonSound(uint16_t buttonId, const uint16_t (&soundIds)[4]);
