#pragma once

#include <string>
#include <vector>

#include "text/QvxTextViewListener.h"

// A text view listener that counts every notice and keeps a copy of each line-break
// record (its x positions included), answering line breaks as the test sets.
class RecordingTextViewListener : public QvxTextViewListener
{
public:
    struct LineBreakCall
    {
        QvxLineBreakRecord record;       // pointers left as the formatter gave them
        std::u16string text;
        std::vector<float> charX;
    };

    bool OnLineBreak(QvxLineBreakRecord* record) override;
    void OnHScroll() override { ++hScrollCount; }
    void OnScroll() override { ++scrollCount; }
    void OnMaxScrollChanged() override { ++maxScrollCount; }
    void OnLayout() override { ++layoutCount; }
    void OnDocumentChanged() override { ++documentChangedCount; }
    void GetFieldName(VString* out) override;

    // The line-break answer: with `answerLineBreak` false the formatter keeps its break.
    bool answerLineBreak = false;
    int32_t breakPosition = 0;
    bool hyphen = false;
    std::string fieldName;

    std::vector<LineBreakCall> lineBreaks;
    int hScrollCount = 0;
    int scrollCount = 0;
    int maxScrollCount = 0;
    int layoutCount = 0;
    int documentChangedCount = 0;
};
