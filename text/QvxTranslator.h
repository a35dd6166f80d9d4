#pragma once

#include <cstdint>

#include "fonts/QvxFontSources.h"
#include "loader/states/QvxState.h"
#include "text/QvxTextViewListener.h"
#include "text/document/QvxWideBuffer.h"

// One translation asked of the host for a text field's text. The field fills the key
// (its instance name), the source and flag 4; the host fills the result and sets flag 1,
// and flag 2 when the result is HTML. Texts stay in the request up to 512 units.
struct QvxTranslateRequest
{
    enum : uint8_t
    {
        kTranslated = 0x01,
        kResultIsHtml = 0x02,
        kSourceIsHtml = 0x04,
    };
    uint8_t flags = 0;
    QvxWideBufferInline<512> key;
    QvxWideBufferInline<512> source;
    QvxWideBufferInline<512> result;
};

// The host's text translator, kept under state id 3 of a movie's states. Every whole text
// a text field shows is offered to it first; it may also break the fields' lines.
class QvxTranslator : public QvxState
{
public:
    enum : uint32_t
    {
        kWantsHtmlSource = 0x01,     // HTML is offered as given, not as its plain text
        kStripTrailingLineEnds = 0x02,  // plain sources lose their final CR and LF
    };

    QvxTranslator() : QvxState(kQvxStateFourthFontSource) {}

    virtual uint32_t GetCapabilities() const { return 0; }
    // A disabled translator is not asked to break lines.
    virtual bool IsEnabled() const { return true; }
    // Fills the request's result and sets its translated flag when it translates.
    virtual void Translate(QvxTranslateRequest* request) = 0;
    // Widths and positions in pixels. True with the record's break position and hyphen
    // flag set when the host chose the break.
    virtual bool OnLineBreak(QvxLineBreakRecord* record)
    {
        (void)record;
        return false;
    }

protected:
    ~QvxTranslator() override = default;
};
