#pragma once

#include "kernel/file/VFile.h"

// What a path that cannot be opened yields: every operation is safe and does nothing.
// Reads, writes and seeks answer -1, positions and sizes 0, the last error 4097.
class VClosedFile : public VFile
{
public:
    const char* GetPath() override { return nullptr; }
    bool IsOpen() override { return false; }
    bool CanWrite() override { return false; }
    int64_t GetPosition64() override { return 0; }
    int64_t GetSize64() override { return 0; }
    int32_t GetLastError() override { return kFileErrorNotFound; }
    int32_t WriteBytes(const void*, int32_t) override { return -1; }
    int32_t ReadBytes(void*, int32_t) override { return -1; }
    int64_t Skip(int64_t) override { return 0; }
    int64_t GetRemaining() override { return 0; }
    bool FlushBuffers() override { return false; }
    int64_t SetPosition64(int64_t, int) override { return -1; }
    bool Resize(int64_t) override { return false; }
    int64_t CopyFrom(VFile*, int64_t) override { return -1; }
    VFileCloseResult CloseFile() override { return VFileCloseResult::NotOpen; }

protected:
    ~VClosedFile() override;
};
