/*
 * Gives the fuzz targets an in-memory input file, a log that formats and drops its messages, a
 * scratch folder and a recorder of movie tags. Targets that need a path make the folder once,
 * write each input into it, and let the recorder read the header and walk the tags into their
 * lists. The folder is deleted at normal exit.
 */
#include "fuzz/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "kernel/file/VOsFile.h"
#include "loader/movie/QvxMovieHeader.h"
#include "loader/stream/QvxStream.h"
#include "loader/tags/QvxTagWalk.h"
#include "tool/run/ExportTagLists.h"

// Reads short at the end: with 10 bytes and position 8, asking for 5 returns 2, then 0.
int32_t FuzzInputFile::ReadBytes(void* buffer, int32_t count)
{
    if (count < 0)
        return -1;
    const int64_t left = m_size - m_position;
    const int32_t n = left <= 0 ? 0 : left < count ? int32_t(left) : count;
    if (n > 0)
        memcpy(buffer, m_data + m_position, size_t(n));
    m_position += n;
    return n;
}

int64_t FuzzInputFile::Skip(int64_t count)
{
    const int64_t before = m_position;
    return SetPosition64(count, kFileOriginCurrent) < 0 ? -1 : m_position - before;
}

int64_t FuzzInputFile::SetPosition64(int64_t offset, int origin)
{
    const int64_t base = origin == kFileOriginStart ? 0 : origin == kFileOriginCurrent ? m_position : m_size;
    // Refuses positions before the start and leaves the position unchanged; positions past the end
    // are accepted, and reads there return 0.
    if (offset < -base)
        return -1;
    m_position = base + offset;
    return m_position;
}

void FormattingLog::LogMessageVarg(uint32_t, const char* format, va_list args)
{
    char buffer[kMessageBufferSize];
    FormatMessage(buffer, format, args);
    FuzzCheck(strlen(buffer) < kMessageBufferSize);
}

namespace
{
std::string g_scratch;
}

std::string MakeFuzzScratchDirectory(const char* prefix)
{
    std::random_device random;
    g_scratch = (std::filesystem::temp_directory_path() / (std::string(prefix) + std::to_string(random()))).string();
    std::filesystem::create_directories(g_scratch);
    // The handler captures nothing, so the path has to be a global. The error code keeps a failed
    // removal from throwing during exit.
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(g_scratch, ignored);
    });
    return g_scratch;
}

void WriteFuzzInput(const std::string& path, const uint8_t* data, size_t size)
{
    if (FILE* f = std::fopen(path.c_str(), "wb"))
    {
        if (size)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

void RecordFuzzMovieTags(const std::string& path, QvxZlibState* zlib, const TagRecordingOptions& options,
                         ExportTagLists* lists, bool skipExported)
{
    VOsFile* file = new VOsFile(path.c_str(), kFileOpenRead | kFileOpenBuffered);
    QvxStream stream(nullptr, nullptr, nullptr);
    QvxHeaderReadRecord record;
    record.stream = &stream;
    record.file = file;
    record.zlib = zlib;
    if (file->IsOpen() && Qvx_ReadMovieHeader(&record) &&
        !(skipExported && (record.header.headerFlags & kQvxHeaderExported) != 0))
    {
        Qvx_WalkTags(stream, record.tagStreamEnd, [&](QvxStream&, const QvxTagInfo& info, bool inside) {
            lists->OnTag(options, info, inside);
            // End tag 0 stops the walk only at the top level; inside a sprite it closes just the
            // sprite.
            return inside || info.TagType != 0;
        });
    }
    stream.Close();
    file->Release();
}
