#pragma once

#include "kernel/file/VFile.h"

// Forwards every operation to a wrapped file, which it holds with one reference. Without
// a wrapped file it answers as a closed file does.
class VFileWrapper : public VFile
{
public:
    // Takes a reference to `file` (may be null).
    explicit VFileWrapper(VFile* file = nullptr);

    const char* GetPath() override { return m_file ? m_file->GetPath() : nullptr; }
    bool IsOpen() override { return m_file && m_file->IsOpen(); }
    bool CanWrite() override { return m_file && m_file->CanWrite(); }
    int64_t GetPosition64() override { return m_file ? m_file->GetPosition64() : -1; }
    int64_t GetSize64() override { return m_file ? m_file->GetSize64() : -1; }
    int32_t GetLastError() override { return m_file ? m_file->GetLastError() : kFileErrorNotFound; }
    int32_t WriteBytes(const void* bytes, int32_t count) override { return m_file ? m_file->WriteBytes(bytes, count) : -1; }
    int32_t ReadBytes(void* buffer, int32_t count) override { return m_file ? m_file->ReadBytes(buffer, count) : -1; }
    int64_t Skip(int64_t count) override { return m_file ? m_file->Skip(count) : -1; }
    int64_t GetRemaining() override { return m_file ? m_file->GetRemaining() : 0; }
    bool FlushBuffers() override { return m_file && m_file->FlushBuffers(); }
    int64_t SetPosition64(int64_t offset, int origin) override { return m_file ? m_file->SetPosition64(offset, origin) : -1; }
    bool Resize(int64_t size) override { return m_file && m_file->Resize(size); }
    int64_t CopyFrom(VFile* source, int64_t count) override { return m_file ? m_file->CopyFrom(source, count) : -1; }
    VFileCloseResult CloseFile() override { return m_file ? m_file->CloseFile() : VFileCloseResult::NotOpen; }

    VFile* GetWrappedFile() const { return m_file; }

protected:
    ~VFileWrapper() override;
    // Holds `file` (taking a reference) in place of the file held so far.
    void SetWrappedFile(VFile* file);

    VFile* m_file = nullptr;
};
