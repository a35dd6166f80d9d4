#pragma once

// What a conformance movie folder expects: how long to play it (its test.toml) and how its
// trace output is compared with the reference player's lines (output.txt).
//
// test.toml is read as the small subset those folders use: top-level `num_frames` and
// `num_ticks`, `[approximations]` (`epsilon`, `bare_numbers`, `number_patterns`) and
// `[player_options]` `viewport_dimensions`, `max_execution_duration` (a number of
// seconds, or a table of `secs` and `nanos`) and `memory_ceiling` (bytes: the headless
// host's memory ceiling for the movie). Every other key and table belongs to the peer
// project's own harness and is ignored.

#include <cstdint>
#include <string>
#include <vector>

struct ConformanceSettings
{
    // Exactly one of the two is set in a well-formed folder; 0 when absent.
    unsigned numFrames = 0;
    unsigned numTicks = 0;

    // Numbers may differ within epsilon: whole lines that are numbers (bareNumbers), or
    // the captured groups of numberPatterns with the rest of the line exact.
    bool approximate = false;
    double epsilon = 0.0;
    bool bareNumbers = false;
    std::vector<std::string> numberPatterns;

    bool hasViewport = false;
    unsigned viewportWidth = 0;
    unsigned viewportHeight = 0;
    double viewportScale = 1.0;

    // The movie's script time limit in seconds; 0 when the folder gives none.
    double maxExecutionDuration = 0.0;
    // The movie's memory ceiling in bytes; 0 when the folder gives none.
    uint64_t memoryCeiling = 0;
};

// False with a message for text the subset cannot read (a value of the wrong kind for a
// key we use, an unterminated string or array).
bool ParseConformanceSettings(const std::string& toml, ConformanceSettings* out, std::string* error);

// Splits trace output into lines: '\n' ends a line, a '\r' before it is dropped, and a final
// line without '\n' counts. Trailing empty lines are dropped: the reference output files end
// with one newline or none.
std::vector<std::string> SplitTraceLines(const std::string& text);

struct TraceComparison
{
    bool pass = false;
    // The first differing line (0-based) and both texts; a missing line reads
    // "<missing>" on that side.
    size_t line = 0;
    std::string expected;
    std::string actual;
};

// Compares line by line: exact, or within the settings' approximations.
TraceComparison CompareTraceLines(const std::vector<std::string>& expected, const std::vector<std::string>& actual,
                                  const ConformanceSettings& settings);
