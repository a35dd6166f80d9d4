#include "profiler/QvxKlyServer.h"

#include <cstring>

#include "kernel/VMemoryHeap.h"

static std::atomic<QvxKlyServer*> g_current{nullptr};

void QvxKlyServer::CreateGlobal(uint32_t arena, uint32_t arenaArg)
{
    (void)arenaArg;
    VMemoryHeap* global = VMemory::GlobalHeap;
    if (!global || g_current.load())
        return;
    VHeapDesc desc;
    desc.flags = kHeapFlagKeptApart;
    desc.minAlignment = 16;
    desc.granularity = 0x4000;
    desc.reserve = 0x40000;
    desc.threshold = 0xFFFFFFFFu;
    desc.limit = 0x100000;
    desc.heapId = 0;
    desc.arena = arena;
    VMemoryHeap* heap = global->CreateChildHeap("KLY", desc);
    if (!heap)
        return;
    QvxKlyServer* server = new (heap) QvxKlyServer(heap);
    if (!server)
    {
        heap->Release();
        return;
    }
    g_current.store(server);
    QvxLoadReportSink::Install(server);
    heap->SetOwnerObject(server);
}

void QvxKlyServer::ReleaseGlobal()
{
    // The server stops being current at once, even when another holder keeps it alive
    // for a while: shutdown tears its heap down, and a later start-up makes a new one.
    if (QvxKlyServer* server = g_current.exchange(nullptr))
    {
        QvxLoadReportSink::Uninstall(server);
        server->Release();
    }
}

QvxKlyServer* QvxKlyServer::Current() { return g_current.load(); }

QvxKlyServer::QvxKlyServer(VMemoryHeap* heap) : m_heap(heap) {}

QvxKlyServer::~QvxKlyServer()
{
    QvxKlyServer* self = this;
    g_current.compare_exchange_strong(self, nullptr);
    QvxLoadReportSink::Uninstall(this);
    for (size_t i = 0; i < m_swdCount; ++i)
    {
        m_heap->Free(m_swd[i].debugId);
        m_heap->Free(m_swd[i].fileName);
    }
    m_heap->Free(m_swd);
    m_heap->Free(m_loaders);
}

void QvxKlyServer::AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }

void QvxKlyServer::Release()
{
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

void QvxKlyServer::AddLoader(QvxLoader* loader)
{
    VLockGuard guard(m_loaderLock);
    if (m_loaderCount == m_loaderCapacity)
    {
        size_t capacity = m_loaderCapacity ? m_loaderCapacity * 2 : 8;
        void* grown = m_heap->Realloc(m_loaders, capacity * sizeof(QvxLoader*));
        if (!grown)
            return;
        m_loaders = static_cast<QvxLoader**>(grown);
        m_loaderCapacity = capacity;
    }
    m_loaders[m_loaderCount++] = loader;
}

void QvxKlyServer::RemoveLoader(QvxLoader* loader)
{
    VLockGuard guard(m_loaderLock);
    for (size_t i = 0; i < m_loaderCount; ++i)
    {
        if (m_loaders[i] == loader)
        {
            memmove(m_loaders + i, m_loaders + i + 1, (m_loaderCount - i - 1) * sizeof(QvxLoader*));
            --m_loaderCount;
            return;
        }
    }
}

size_t QvxKlyServer::LoaderCount()
{
    VLockGuard guard(m_loaderLock);
    return m_loaderCount;
}

bool QvxKlyServer::HasLoader(const QvxLoader* loader)
{
    VLockGuard guard(m_loaderLock);
    for (size_t i = 0; i < m_loaderCount; ++i)
        if (m_loaders[i] == loader)
            return true;
    return false;
}

char* QvxKlyServer::CopyText(const char* text)
{
    if (!text)
        text = "";
    size_t size = strlen(text) + 1;
    char* copy = static_cast<char*>(m_heap->Alloc(size, &VAllocInfo::General));
    if (copy)
        memcpy(copy, text, size);
    return copy;
}

uint32_t QvxKlyServer::AddSwdHandle(const char* debugIdText, const char* fileName)
{
    char* debugId = CopyText(debugIdText);
    char* file = CopyText(fileName);
    VLockGuard guard(m_swdLock);
    if (debugId && file && m_swdCount == m_swdCapacity)
    {
        size_t capacity = m_swdCapacity ? m_swdCapacity * 2 : 4;
        if (void* grown = m_heap->Realloc(m_swd, capacity * sizeof(SwdRecord)))
        {
            m_swd = static_cast<SwdRecord*>(grown);
            m_swdCapacity = capacity;
        }
    }
    if (!debugId || !file || m_swdCount == m_swdCapacity)
    {
        m_heap->Free(debugId);
        m_heap->Free(file);
        return 0;
    }
    uint32_t id = NewObjectId();
    m_swd[m_swdCount++] = SwdRecord{id, debugId, file};
    return id;
}

const char* QvxKlyServer::GetSwdDebugId(uint32_t id)
{
    VLockGuard guard(m_swdLock);
    for (size_t i = 0; i < m_swdCount; ++i)
        if (m_swd[i].id == id)
            return m_swd[i].debugId;
    return nullptr;
}

const char* QvxKlyServer::GetSwdFileName(uint32_t id)
{
    VLockGuard guard(m_swdLock);
    for (size_t i = 0; i < m_swdCount; ++i)
        if (m_swd[i].id == id)
            return m_swd[i].fileName;
    return nullptr;
}

uint32_t QvxKlyServer::NewObjectId()
{
    VLockGuard guard(m_swdLock);
    return ++m_nextObjectId;
}

bool QvxKlyServer::IsStateFlagSet(uint32_t mask)
{
    VLockGuard guard(m_statusLock);
    return (m_stateBits & mask) != 0;
}

int32_t QvxKlyServer::GetProfileLevel()
{
    VLockGuard guard(m_statusLock);
    return m_profileLevel;
}
