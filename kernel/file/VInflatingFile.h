#pragma once

#include "kernel/file/VFile.h"

struct VInflateState;

// A read-only file that presents the decompressed bytes of a zlib stream read from
// another file, from that file's position at construction. It decompresses ahead into a
// window of 16384 bytes and serves reads from there (large reads go straight to the
// caller's buffer); backward seeks of at least 2048 bytes are served from the window,
// longer ones by decompressing again from the start. Nobody else may read the underlying
// file while the inflating file uses it.
//
// Corrupt compressed data stops the file: the read in progress returns what was produced,
// later reads return 0, seeks leave the position where it is and GetLastError answers 1.
class VInflatingFile : public VFile
{
public:
    static constexpr int32_t kHistorySize = 2048;
    static constexpr int32_t kWindowSize = 16384;
    static constexpr int32_t kInputSize = 4096;

    // Takes a reference to `file` when it is open; otherwise the inflating file has no
    // state and is not open.
    explicit VInflatingFile(VFile* file);

    const char* GetPath() override;
    bool IsOpen() override { return m_state != nullptr; }
    bool CanWrite() override { return false; }
    int64_t GetPosition64() override;
    // Decompresses to the end to learn the size, then goes back to the position.
    int64_t GetSize64() override;
    int32_t GetLastError() override;
    int32_t WriteBytes(const void*, int32_t) override { return 0; }
    int32_t ReadBytes(void* buffer, int32_t count) override;
    int64_t Skip(int64_t count) override { return SetPosition64(count, kFileOriginCurrent); }
    int64_t GetRemaining() override;
    bool FlushBuffers() override { return true; }
    // The position reached, which is short of the target at the end of the data.
    int64_t SetPosition64(int64_t offset, int origin) override;
    bool Resize(int64_t) override { return false; }
    int64_t CopyFrom(VFile*, int64_t) override { return 0; }
    // Gives back the compressed input that was read but not used, so the underlying file
    // stands just after the compressed data, then closes the underlying file. 1 when
    // zlib ended cleanly, 0 otherwise or without a state.
    VFileCloseResult CloseFile() override;

protected:
    ~VInflatingFile() override;

private:
    int32_t Decompress(uint8_t* out, int32_t count);
    // Keeps the last bytes of a block decompressed outside the window for backward seeks.
    void KeepInWindow(const uint8_t* bytes, int32_t count);
    // Decompresses the next block into the window; false when nothing more came.
    bool RefillWindow();
    int64_t SeekTo(int64_t target);
    bool Restart();
    bool Finish(bool closeUnderlying);

    VInflateState* m_state = nullptr;
};
