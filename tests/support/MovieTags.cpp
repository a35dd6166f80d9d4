/*
 * Reads a movie file into a flat list of tags, each with its code, its body and whether it was
 * found inside a sprite. A file that does not open or has no readable header gives an empty list.
 */
#include "tests/support/MovieTags.h"

#include "kernel/VOsFile.h"
#include "loader/QvxMovieHeader.h"
#include "loader/QvxStream.h"
#include "loader/QvxTagWalk.h"
#include "loader/QvxZlibState.h"

std::vector<MovieTag> ReadMovieTags(const std::string& path)
{
    std::vector<MovieTag> tags;
    QvxZlibState* zlib = new QvxZlibState;
    VOsFile* file = new VOsFile(path.c_str(), kFileOpenRead | kFileOpenBuffered);
    {
        // This inner block ends the stream's life before the file and the zlib state it worked
        // with are released below.
        QvxStream stream(nullptr, nullptr, nullptr);
        QvxHeaderReadRecord record;
        record.stream = &stream;
        record.file = file;
        record.zlib = zlib;
        if (file->IsOpen() && Qvx_ReadMovieHeader(&record))
            Qvx_WalkTags(stream, record.tagStreamEnd, [&](QvxStream& s, const QvxTagInfo& info, bool inside) {
                MovieTag tag;
                tag.code = info.TagType;
                tag.insideSprite = inside;
                tag.body.resize(size_t(info.TagLength));
                // An empty body has no storage to read into.
                if (!tag.body.empty())
                    s.ReadBytes(tag.body.data(), tag.body.size());
                tags.push_back(std::move(tag));
                return true;
            });
    }
    file->Release();
    zlib->Release();
    return tags;
}
