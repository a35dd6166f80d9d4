#pragma once

// Fonts read for tests through the shared load context.

#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "fonts/QvxFontResource.h"
#include "fonts/QvxFontTagReaders.h"
#include "fonts/QvxSwfTypeface.h"
#include "tests/support/fakes/ShapeLoadTestContext.h"
#include "tests/support/swf/SwfFontWriter.h"
#include "tests/support/swf/SwfWriter.h"

// A font resource over the DefineFont2 of `font`, read through a context that `contexts`
// keeps alive as long as the font's paths.
inline QvxFontResource* ReadTestFontResource(const SwfTestFont& font,
                                             std::vector<std::unique_ptr<ShapeLoadTestContext>>& contexts)
{
    SwfTags tags;
    tags.Add(48, font.DefineFont2(48), true);
    tags.End();
    contexts.emplace_back(new ShapeLoadTestContext(tags.Data()));
    QvxStream* stream = contexts.back()->Stream();
    QvxTagInfo info;
    EXPECT_EQ(stream->EnterTag(&info), 48);
    stream->ReadU16();
    QvxSwfTypeface* typeface = new QvxSwfTypeface;
    Qvx_ReadDefineFont(typeface, contexts.back().get(), info);
    stream->LeaveTag();
    QvxFontResource* resource = new QvxFontResource(typeface, static_cast<const QvxResourceBinding*>(nullptr));
    typeface->Release();
    return resource;
}
