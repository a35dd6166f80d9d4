#pragma once

#include <cstdint>

#include "kernel/file/VFileWrapper.h"

// A view of the movie file that ends where a tag's data ends. Codecs that read the movie
// file directly (JPEG, PNG) read through it, so that damaged or truncated image data can
// never make them read the tags behind it: at the end of the view the file reports its
// end. The end can be moved, for a decoder that is kept from one tag to the next (the
// tables of a JPEGTables tag, used by the DefineBits tags after it).
class QvxTagBodyFile : public VFileWrapper
{
public:
    // Takes a reference to `file`; reads stop at the file position `end`.
    QvxTagBodyFile(VFile* file, int64_t end) : VFileWrapper(file), m_end(end) {}

    void SetEnd(int64_t end) { m_end = end; }
    int64_t GetEnd() const { return m_end; }

    int32_t ReadBytes(void* buffer, int32_t count) override;
    int64_t Skip(int64_t count) override;
    int64_t GetRemaining() override;
    int64_t GetSize64() override { return m_file ? m_end : -1; }
    bool CanWrite() override { return false; }
    int32_t WriteBytes(const void*, int32_t) override { return -1; }
    bool Resize(int64_t) override { return false; }

protected:
    ~QvxTagBodyFile() override = default;

private:
    int64_t m_end;
};
