#pragma once

#include <cstdint>

#include "loader/states/QvxState.h"

// Trace switches of the parse options.
enum : uint32_t
{
    kQvxParseTraceTags = 0x01,
    kQvxParseTraceActions = 0x02,
    kQvxParseTraceShapes = 0x10,
};

// Which parse traces go to the log (state id 13). Every stream reader copies the flags
// when it is bound; the load process when it is created.
//
// The image side limit is the widest or tallest bitmap the host will take (0: any): a
// host that refuses larger pictures anyway (the converter) lets the loader record such a
// bitmap with its size and without its pixels where the size can be known before
// decoding, instead of decoding pixels that would be thrown away.
//
// Glyph outlines unused: no one reads the glyph shapes of the fonts (the converter
// without its font outputs), so the font readers check each outline's records, and
// report the corrupt ones, but keep no shape for it.
class QvxParseOptions : public QvxState
{
public:
    explicit QvxParseOptions(uint32_t flags = 0) : QvxState(kQvxStateParseOptions), m_flags(flags) {}

    uint32_t GetFlags() const { return m_flags; }
    void SetFlags(uint32_t flags) { m_flags = flags; }
    uint32_t GetImageSideLimit() const { return m_imageSideLimit; }
    void SetImageSideLimit(uint32_t limit) { m_imageSideLimit = limit; }
    bool GlyphOutlinesUnused() const { return m_glyphOutlinesUnused; }
    void SetGlyphOutlinesUnused(bool unused) { m_glyphOutlinesUnused = unused; }

protected:
    ~QvxParseOptions() override = default;

private:
    uint32_t m_flags;
    uint32_t m_imageSideLimit = 0;
    bool m_glyphOutlinesUnused = false;
};
