/*
 * Opens a movie file, reads its header and walks its tags, copying each one's code, nesting flag
 * and body into a vector. A failed open or header skips the walk and returns the vector empty.
 */
#include "tests/support/swf/MovieTags.h"

#include "kernel/file/VOsFile.h"
#include "loader/movie/QvxMovieHeader.h"
#include "loader/states/QvxZlibState.h"
#include "loader/stream/QvxStream.h"
#include "loader/tags/QvxTagWalk.h"

std::vector<MovieTag> ReadMovieTags(const std::string& path)
{
    std::vector<MovieTag> tags;
    QvxZlibState* zlib = new QvxZlibState;
    VOsFile* file = new VOsFile(path.c_str(), kFileOpenRead | kFileOpenBuffered);
    {
        // The inner block destroys the stream before the file and zlib state it worked with are
        // released.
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
                // A tag without a body has no buffer to read into.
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
