#pragma once

#include <cstddef>
#include <cstdint>

#include "player/QvxLoadQueue.h"

class QvxStyleTable;

// The load job of StyleSheet.load. The load step (on a task manager's thread when there
// is one) reads the whole file through the loader's file opener into a buffer of its
// own; the completion step, on the movie thread, finds the text's encoding by its
// byte-order mark (UTF-16 in either byte order, UTF-8 with or without the mark), parses
// it into the object's style table and broadcasts "onLoad" with true when the text was
// read and parsed without error, false otherwise.
class VASStyleSheetLoadTask : public QvxCssLoader
{
public:
    // Files larger than this are not read.
    static constexpr uint64_t kMaxFileSize = 0x7FFFFFF0u;

    VASStyleSheetLoadTask() = default;

    void Load(const char* url, QvxFileOpener* opener) override;
    void Apply(VASRunContext& ctx, VASScriptObject* styleSheet) override;

    // Takes a copy of bytes as if read from a file (an empty block leaves no buffer).
    bool SetBytes(const void* bytes, size_t size);
    bool HasBuffer() const { return m_buffer != nullptr; }
    // Parses the buffer into the table and frees it; false when there was no buffer or
    // the text had a syntax error (what was parsed before it stays).
    bool ParseInto(QvxStyleTable* table);

protected:
    ~VASStyleSheetLoadTask() override;

private:
    void FreeBuffer();

    // The file's bytes followed by four zero bytes, or null.
    uint8_t* m_buffer = nullptr;
    size_t m_size = 0;
    bool m_wide = false;
};
