#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "loader/stream/QvxStream.h"
#include "loader/tags/QvxTagWalk.h"
#include "tool/run/ExportTagLists.h"

// Reports the tags of an uncompressed movie to the exporter's tag lists the way a load
// does: every tag in file order up to the declared length, those inside a DefineSprite
// marked, up to the main timeline's End tag.
inline void RecordMovieTags(const std::vector<uint8_t>& movie, const TagRecordingOptions& options,
                            ExportTagLists* lists)
{
    lists->Clear();
    if (movie.size() < 9)
        return;
    QvxStream stream(movie.data(), movie.size(), nullptr, nullptr);
    const uint32_t bits = movie[8] >> 3;
    const int64_t declared = int64_t(movie[4] | movie[5] << 8 | movie[6] << 16 | uint32_t(movie[7]) << 24);
    const int64_t end = declared < int64_t(movie.size()) ? declared : int64_t(movie.size());
    stream.SetStreamEnd(end);
    stream.Seek(8 + (5 + 4 * bits + 7) / 8 + 4);
    Qvx_WalkTags(stream, end, [&](QvxStream&, const QvxTagInfo& info, bool insideSprite) {
        lists->OnTag(options, info, insideSprite);
        return insideSprite || info.TagType != 0;
    });
}

// The codes the test loader knows: the usual SWF tags below 92, but not 200 and up.
inline bool TestHasTagLoader(uint32_t code) { return code < 92 && code != 41 && code != 82; }
