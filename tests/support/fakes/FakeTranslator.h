#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "text/QvxTranslator.h"

// A scriptable host translator: the test sets its capability bits, its enable flag, the
// answer for a source text (plain or HTML) and the line break it chooses, and reads back
// every request and every line-break record it was handed. Texts are UTF-8 here.
class FakeTranslator : public QvxTranslator
{
public:
    struct Seen
    {
        uint8_t flags = 0;
        std::string key;
        std::string source;
    };
    struct Answer
    {
        std::string source;  // the source text this answers
        std::string result;
        bool html = false;
    };
    struct BreakSeen
    {
        QvxLineBreakRecord record;
        std::vector<float> charX;  // the positions as the translator got them
    };

    uint32_t GetCapabilities() const override { return capabilities; }
    bool IsEnabled() const override { return enabled; }
    void Translate(QvxTranslateRequest* request) override;
    bool OnLineBreak(QvxLineBreakRecord* record) override;

    uint32_t capabilities = 0;
    bool enabled = true;
    std::vector<Answer> answers;
    std::vector<Seen> requests;
    // A break to answer with (negative: leave the formatter's).
    int32_t breakAt = -1;
    bool hyphen = false;
    std::vector<BreakSeen> breaks;

protected:
    ~FakeTranslator() override = default;
};
