/*
 * Stores a copy of each line-break record, then answers it with the position and hyphen the test
 * has set.
 */
#include "tests/support/recording/RecordingTextViewListener.h"

#include "kernel/text/VString.h"

bool RecordingTextViewListener::OnLineBreak(QvxLineBreakRecord* record)
{
    LineBreakCall call;
    call.record = *record;
    // Text and positions are copied because the stored record keeps only the caller's pointers.
    if (record->text && record->textLength > 0)
        call.text.assign(record->text, size_t(record->textLength));
    if (record->charX && record->charCount > 0)
        call.charX.assign(record->charX, record->charX + record->charCount);
    lineBreaks.push_back(call);
    if (!answerLineBreak)
        return false;
    record->breakPosition = breakPosition;
    record->hyphen = hyphen;
    return true;
}

void RecordingTextViewListener::GetFieldName(VString* out)
{
    out->Append(fieldName.c_str());
}
