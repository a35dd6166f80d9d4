#pragma once

#include <string>
#include <vector>

#include "loader/states/QvxLogState.h"

// A log state that keeps every message for the test to inspect.
class CapturingLog : public QvxLogState
{
public:
    struct Entry
    {
        uint32_t type;
        std::string text;
    };

    void LogMessageVarg(uint32_t messageType, const char* format, va_list args) override;

    // The text of all messages of a type joined, or of every message with type 0.
    std::string Text(uint32_t type = 0) const;
    // Whether a message of the type contains `part`.
    bool Has(uint32_t type, const std::string& part) const;
    size_t Count(uint32_t type) const;

    std::vector<Entry> entries;
};
