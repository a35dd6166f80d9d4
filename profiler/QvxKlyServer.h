#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "kernel/VHeapObject.h"
#include "kernel/VLock.h"
#include "loader/QvxLoadReportSink.h"

class VMemoryHeap;
class QvxLoader;

// The process-wide remote-profiler server. The SDK start-up creates it right after the
// kernel starts, in its own child heap "KLY" (kept apart from the global totals, limit
// 1 MB), and releases it first thing at kernel shutdown; every subsystem above it reaches
// it through Current, the loader through the load-report sink that it installs. Freeing
// the server releases its heap. It starts no thread: the network side opens with the
// first movie.
class QvxKlyServer : public VHeapObject, public QvxLoadReportSink
{
public:
    // Creates the heap "KLY" and the server in it, makes it the current server and the
    // loader's report sink. Does nothing without a global heap or when a server exists
    // already.
    static void CreateGlobal(uint32_t arena, uint32_t arenaArg);
    // Releases the current server's reference (the last one destroys it); from then on
    // there is no current server (nor report sink).
    static void ReleaseGlobal();
    // Null while the kernel is not running.
    static QvxKlyServer* Current();

    void AddRef();
    void Release();

    // Loaders register when they are made (unless their load flags opt out) and leave
    // in their destructor. RemoveLoader drops the first matching entry, if any.
    void AddLoader(QvxLoader* loader) override;
    void RemoveLoader(QvxLoader* loader) override;
    size_t LoaderCount();
    bool HasLoader(const QvxLoader* loader);

    // Records a movie's debug id with its file name; answers the registration id (a new
    // profiler id), or 0 when no memory could be had.
    uint32_t AddSwdHandle(const char* debugIdText, const char* fileName) override;
    // The texts recorded under an id, or null.
    const char* GetSwdDebugId(uint32_t id);
    const char* GetSwdFileName(uint32_t id);
    // The next process-wide profiler id; the first one handed out is 2.
    uint32_t NewObjectId();

    // Bytes of sound sample data alive.
    void AddSoundMemory(int32_t bytes) override { m_soundMemory.fetch_add(bytes, std::memory_order_relaxed); }
    void RemoveSoundMemory(int32_t bytes) override { m_soundMemory.fetch_sub(bytes, std::memory_order_relaxed); }
    int32_t GetSoundMemory() const { return m_soundMemory.load(std::memory_order_relaxed); }

    // Profiling switches. Without a client connection nothing is profiled.
    bool IsStateFlagSet(uint32_t mask);
    int32_t GetProfileLevel();
    bool IsInstructionProfiling() { return GetProfileLevel() >= 2; }
    bool HasClient() { return false; }
    bool IsProfiling() { return false; }

    void AddGlyphUpload() { m_glyphUploads.fetch_add(1, std::memory_order_relaxed); }
    uint32_t GlyphUploadCount() const { return m_glyphUploads.load(std::memory_order_relaxed); }

    VMemoryHeap* Heap() const { return m_heap; }

private:
    explicit QvxKlyServer(VMemoryHeap* heap);
    ~QvxKlyServer() override;

    struct SwdRecord
    {
        uint32_t id;
        char* debugId;
        char* fileName;
    };

    char* CopyText(const char* text);

    std::atomic<int32_t> m_refCount{1};
    VMemoryHeap* m_heap;

    VLock m_statusLock;
    uint32_t m_stateBits = 0;
    int32_t m_profileLevel = 0;

    VLock m_loaderLock;
    QvxLoader** m_loaders = nullptr;
    size_t m_loaderCount = 0;
    size_t m_loaderCapacity = 0;

    VLock m_swdLock;
    SwdRecord* m_swd = nullptr;
    size_t m_swdCount = 0;
    size_t m_swdCapacity = 0;
    uint32_t m_nextObjectId = 1;

    std::atomic<int32_t> m_soundMemory{0};
    std::atomic<uint32_t> m_glyphUploads{0};
};
