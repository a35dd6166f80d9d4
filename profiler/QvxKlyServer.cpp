/*
 * Runs the application's end of the profiler protocol: one global server in its own heap lists
 * movies and loaders, holds the connection to an analyzer and answers its requests. Hooks on the
 * movie roots bring movies in, which attaches statistics to them and opens the connection if the
 * network is enabled and none exists. HandleNextMessage takes received messages one at a time and
 * passes each to its On handler; replies leave through Queue. Settings, status, loaders, movies,
 * debug files, requests and the connection have separate locks. Where the movie and connection
 * locks nest, the movie lock is taken first.
 */
#include "profiler/QvxKlyServer.h"

#include <cstdio>
#include <cstring>

#include "fonts/QvxFontCacheState.h"
#include "fonts/QvxFontResource.h"
#include "fonts/QvxTypeface.h"
#include "kernel/file/VFile.h"
#include "kernel/heap/VMemoryHeap.h"
#include "loader/image/QvxBitmapResource.h"
#include "loader/image/QvxImage.h"
#include "loader/image/QvxImageInfo.h"
#include "loader/loading/QvxFileOpener.h"
#include "loader/loading/QvxLoader.h"
#include "loader/movie/QvxMovieData.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "loader/resource/QvxResourceCache.h"
#include "loader/resource/QvxResourceIdent.h"
#include "loader/resource/QvxResourceTable.h"
#include "loader/states/QvxState.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "profiler/QvxKlyByteStream.h"
#include "profiler/QvxKlyConnection.h"
#include "profiler/QvxKlyGlyphListener.h"
#include "profiler/QvxKlyMovieStats.h"
#include "profiler/QvxKlyMsgKinds.h"
#include "profiler/QvxKlyStatusListener.h"
#include "script/vm/VASProfilingSink.h"

std::atomic<QvxKlyServer*> QvxKlyServer::s_current{nullptr};

// Greets each analyzer that connects and passes the connection's notices on as logs.
class QvxKlyServerListener : public QvxKlyStatusListener
{
public:
    QvxKlyServerListener(QvxKlyServer* server, VEvent* connected) : QvxKlyStatusListener(connected), m_server(server)
    {
    }

protected:
    void SendGreeting() override
    {
        // The control flags go out before the state. Both calls fetch the connection under its
        // lock, so whoever waits for an analyzer must not hold that lock.
        m_server->SendAppControlCaps();
        m_server->SendCurrentState();
    }
    void SendLog(const char* text, uint32_t type) override { m_server->SendLog(text, type); }

private:
    // Not a counted reference: the server owns the listener and releases it in its destructor,
    // after the connection has been shut down.
    QvxKlyServer* m_server;
};

// Lets the connection hand arrived messages to the server. It looks the server up on each call
// instead of keeping a pointer, so it reports false once no server is current.
class QvxKlyServerArrived : public QvxKlyMsgArrivedCallback
{
public:
    bool OnMessageArrived() override
    {
        QvxKlyServer* server = QvxKlyServer::Current();
        return server && server->HandleNextMessage();
    }
};

namespace
{
// --- The movie roots' profiler hooks -------------------------------------------------------

void MovieAdded(QvxMovieRoot* root)
{
    if (QvxKlyServer* server = QvxKlyServer::Current())
        server->AddMovie(root);
}

void MovieRemoved(QvxMovieRoot* root)
{
    if (QvxKlyServer* server = QvxKlyServer::Current())
        server->RemoveMovie(root);
    // A root that joined another server (or none) still lets go of its statistics.
    root->SetProfilingSink(nullptr);
    root->SetCallStats(nullptr, nullptr);
}

// Gives the movie's name and definition to both of its statistics objects. A root that the server
// does not report on has neither, so null entries are passed over.
void MovieNamed(QvxMovieRoot* root, const char* url)
{
    QvxKlyServer* server = QvxKlyServer::Current();
    if (!server)
        return;
    for (QvxKlyMovieStats* stats : {server->GetAdvanceStats(root), server->GetDisplayStats(root)})
    {
        if (!stats)
            continue;
        stats->SetMovieName(url);
        stats->SetMovieInfo(root->GetMovieDef());
    }
}

// The frame number goes to the advance statistics alone; the display statistics do not receive it.
void FrameShown(QvxMovieRoot* root, uint32_t frame)
{
    QvxKlyServer* server = QvxKlyServer::Current();
    if (QvxKlyMovieStats* stats = server ? server->GetAdvanceStats(root) : nullptr)
        stats->SetCurrentFrame(frame);
}

const QvxMovieRoot::ProfilerHooks g_hooks = [] {
    QvxMovieRoot::ProfilerHooks hooks;
    hooks.movieAdded = &MovieAdded;
    hooks.movieRemoved = &MovieRemoved;
    hooks.movieNamed = &MovieNamed;
    hooks.frameShown = &FrameShown;
    return hooks;
}();

// The text must be longer than the tail: "a.swf" matches ".swf", but ".swf" by itself does not, so
// cutting the tail off never leaves an empty path. The comparison is case-sensitive.
bool EndsWith(const VString& text, const char* tail)
{
    size_t n = strlen(tail);
    return text.GetSize() > n && memcmp(text.ToCStr() + text.GetSize() - n, tail, n) == 0;
}
} // namespace

// Creates the heap first and the server inside it, then connects the server to the timers, the
// load reports and the movie roots. Does nothing when there is no global heap or a server is
// already current.
void QvxKlyServer::CreateGlobal(uint32_t arena, uint32_t arenaArg)
{
    (void)arenaArg;
    VMemoryHeap* global = VMemory::GlobalHeap;
    if (!global || s_current.load())
        return;
    VHeapDesc desc;
    // IsKeptApart looks for this same flag on a movie's heap and leaves such a movie out of the
    // reports.
    desc.flags = kHeapFlagKeptApart;
    desc.minAlignment = 16;
    desc.granularity = 0x4000;
    desc.reserve = 0x40000;
    desc.threshold = 0xFFFFFFFFu;
    // The starting limit is 1 MiB. A message queue with a room event can double it for messages
    // from this heap, through 2, 4 and 8 up to 16 MiB, when a large message does not fit.
    desc.limit = 0x100000;
    desc.heapId = 0;
    desc.arena = arena;
    VMemoryHeap* heap = global->CreateChildHeap("KLY", desc);
    if (!heap)
        return;
    QvxKlyServer* server = new (heap) QvxKlyServer(heap);
    // Without a server nothing else would own the new heap, so it is released here.
    if (!server)
    {
        heap->Release();
        return;
    }
    // The server becomes current before the hooks are installed, because they reach it through
    // Current() and do nothing without one.
    s_current.store(server);
    VCallStats::SetTimerSettings(&server->m_timerSettings);
    QvxLoadReportSink::Install(server);
    QvxMovieRoot::InstallProfilerHooks(&g_hooks);
    heap->SetOwnerObject(server);
}

void QvxKlyServer::ReleaseGlobal()
{
    // The server stops being current at once, even when another holder keeps it alive
    // for a while: shutdown tears its heap down, and a later start-up makes a new one.
    if (QvxKlyServer* server = s_current.exchange(nullptr))
    {
        VCallStats::DropTimerSettings(&server->m_timerSettings);
        QvxLoadReportSink::Uninstall(server);
        QvxMovieRoot::InstallProfilerHooks(nullptr);
        server->Release();
    }
}


QvxKlyServer::QvxKlyServer(VMemoryHeap* heap)
    : m_heap(heap), m_bindAddress(QvxKlyConnectionSettings::kLoopback),
      m_broadcastAddress(kDefaultBroadcastAddress)
{
    // The callback and the listener must exist before OpenConnection, which passes both to the
    // connection. The listener also gets the event that OpenConnection waits on.
    m_arrived = new (heap) QvxKlyServerArrived();
    m_listener = new (heap) QvxKlyServerListener(this, &m_connected);
    m_caps = new (heap) QvxKlyAppControlMsg(0);
    QvxKlyGlyphListener::Instance()->ResetCounters();
}

QvxKlyServer::~QvxKlyServer()
{
    QvxKlyServer* self = this;
    // Clears the global pointer only while it still names this server, so a server started later
    // stays current.
    s_current.compare_exchange_strong(self, nullptr);
    VCallStats::DropTimerSettings(&m_timerSettings);
    QvxLoadReportSink::Uninstall(this);
    // The connection is taken out under the lock but shut down after it is released, since the
    // connection's threads may need the lock in GetConnection before they can finish.
    QvxKlyConnection* connection = nullptr;
    {
        VLockGuard guard(m_connectionLock);
        connection = m_connection;
        m_connection = nullptr;
        SetHasConnection(false);
    }
    if (connection)
    {
        connection->Shutdown();
        connection->Release();
    }
    if (m_caps)
        m_caps->Release();
    if (m_listener)
        m_listener->Release();
    if (m_arrived)
        m_arrived->Release();
    for (MovieReport& report : m_reports)
    {
        // A root that outlives the server times nothing any more.
        if (report.root->GetAdvanceStats() == report.advance)
        {
            report.root->SetProfilingSink(nullptr);
            report.root->SetCallStats(nullptr, nullptr);
        }
        report.advance->Release();
        report.display->Release();
    }
    for (size_t i = 0; i < m_swdCount; ++i)
    {
        m_heap->Free(m_swd[i].debugId);
        m_heap->Free(m_swd[i].fileName);
    }
    m_heap->Free(m_swd);
    m_heap->Free(m_loaders);
}

// --- Settings ------------------------------------------------------------------------------

void QvxKlyServer::SetNetworkEnabled(bool on)
{
    VLockGuard guard(m_settingsLock);
    m_networkEnabled = on;
}

bool QvxKlyServer::IsNetworkEnabled()
{
    VLockGuard guard(m_settingsLock);
    return m_networkEnabled;
}

void QvxKlyServer::SetBindAddress(const char* address)
{
    VLockGuard guard(m_settingsLock);
    // Null means listening on every address. The text cannot hold a null, so this flag records it
    // and OpenConnection turns it back into a null pointer.
    m_bindAny = address == nullptr;
    m_bindAddress = address ? address : "";
}

void QvxKlyServer::SetPort(int port)
{
    VLockGuard guard(m_settingsLock);
    m_port = port;
}

void QvxKlyServer::SetBroadcastEnabled(bool on)
{
    VLockGuard guard(m_settingsLock);
    m_broadcast = on;
}

void QvxKlyServer::SetBroadcastTarget(const char* address, int port)
{
    VLockGuard guard(m_settingsLock);
    m_broadcastAddress = address ? address : kDefaultBroadcastAddress;
    m_broadcastPort = port;
}

// The factory is handed over when a connection object is constructed, so a change does not reach
// one that already exists.
void QvxKlyServer::SetSocketFactory(QvxKlySocketFactory* factory)
{
    VLockGuard guard(m_settingsLock);
    m_factory = factory;
}

void QvxKlyServer::SetConnectionTiming(const QvxKlyConnectionTiming& timing)
{
    VLockGuard guard(m_settingsLock);
    m_timing = timing;
}

// The bits are kept in the state that is sent to the analyzer and copied to atomics that can be
// read without the status lock. Nothing is sent here; the analyzer learns of the change from the
// next SendCurrentState.
void QvxKlyServer::SetStateBits(uint32_t bits)
{
    VLockGuard guard(m_statusLock);
    m_state.m_stateBits = bits;
    m_stateBitsNow.store(bits, std::memory_order_relaxed);
    m_timerSettings.callTree.store((bits & kKlyStateCallTree) != 0, std::memory_order_relaxed);
}

void QvxKlyServer::SetProfileLevel(int32_t level)
{
    VLockGuard guard(m_statusLock);
    m_state.m_profileLevel = level;
    // The timers read their own atomic copy, so both values have to be changed together.
    m_timerSettings.level.store(level, std::memory_order_relaxed);
}

// --- Loaders -------------------------------------------------------------------------------

void QvxKlyServer::AddLoader(QvxLoader* loader)
{
    VLockGuard guard(m_loaderLock);
    if (m_loaderCount == m_loaderCapacity)
    {
        // The capacity runs 8, 16, 32 and so on. When growing fails, the loader is not listed and
        // the count stays as it was.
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
            // Closes the gap and keeps the order: removing index 1 of 5 moves 3 pointers down. The
            // order matters to OnSwdRequest, which takes the first file opener it finds.
            memmove(m_loaders + i, m_loaders + i + 1, (m_loaderCount - i - 1) * sizeof(QvxLoader*));
            --m_loaderCount;
            return;
        }
    }
}

// Attaches the shared glyph listener to the font cache of these states, so that rasterized and
// evicted glyphs are counted. FetchState hands over a reference, which is dropped at the end.
void QvxKlyServer::WatchLoaderStates(QvxStateSet* states)
{
    QvxState* state = states ? states->FetchState(kQvxStateFontCache) : nullptr;
    if (!state)
        return;
    // The state's own id is checked before the cast, because static_cast itself verifies nothing.
    if (state->GetStateId() == kQvxStateFontCache)
        static_cast<QvxFontCacheState*>(state)->SetRasterListener(QvxKlyGlyphListener::Instance());
    state->Release();
}

// The count comes from one shared listener, so it covers all the font caches being watched.
// Constructing a server resets it.
uint32_t QvxKlyServer::GlyphRasterCount() const { return QvxKlyGlyphListener::Instance()->RasterizedCount(); }

uint32_t QvxKlyServer::GlyphEvictCount() const { return QvxKlyGlyphListener::Instance()->EvictedCount(); }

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

// --- Movies --------------------------------------------------------------------------------

bool QvxKlyServer::IsKeptApart(QvxMovieRoot* root)
{
    VMemoryHeap* heap = root ? root->GetHeap() : nullptr;
    // A null root or a root without a heap also counts as kept apart, so AddMovie and RemoveMovie
    // can use the root freely after this test.
    if (!heap)
        return true;
    VHeapDescRecord record;
    heap->GetDesc(&record);
    return (record.desc.flags & kHeapFlagKeptApart) != 0;
}

// Lists the movie, opens the connection if needed and attaches two statistics objects, one for
// advancing and one for display. The objects are made before the movie lock is taken, and the
// report entry takes over their first references.
void QvxKlyServer::AddMovie(QvxMovieRoot* root)
{
    if (IsKeptApart(root))
        return;
    // The statistics live with the movie, in its instance heap.
    VMemoryHeap* heap = root->GetHeap();
    QvxKlyMovieStats* advance = new (heap) QvxKlyMovieStats();
    QvxKlyMovieStats* display = new (heap) QvxKlyMovieStats();
    const bool network = IsNetworkEnabled();
    {
        VLockGuard guard(m_movieLock);
        if (network)
        {
            // The connection lock is let go before OpenConnection, which takes it itself. If a
            // connection was already open when the first movie arrives, m_closeWithLastMovie is
            // cleared, so that connection outlives the last movie.
            bool open;
            {
                VLockGuard connectionGuard(m_connectionLock);
                open = m_connection != nullptr;
            }
            if (!open)
                OpenConnection();
            else if (m_movies.IsEmpty())
                m_closeWithLastMovie = false;
        }
        m_movies.PushBack(root);
        if (advance && display && m_reports.PushBack(MovieReport{root, advance, display}))
        {
            advance->SetMovieInfo(root->GetMovieDef());
            display->SetMovieInfo(root->GetMovieDef());
            // The advance object serves both as the script machine's sink and as the receiver of
            // the advance timings.
            root->SetProfilingSink(advance);
            root->SetCallStats(advance, display);
            return;
        }
    }
    // Reached when a statistics object or the report entry could not be made. The movie stays
    // listed but runs without statistics, and whichever object was made is released.
    if (advance)
        advance->Release();
    if (display)
        display->Release();
}

// Call with the movie lock held, after the movie has been removed from the list. The caller
// receives the server's reference and has to shut the connection down and release it once its
// locks are free.
QvxKlyConnection* QvxKlyServer::TakeConnectionIfLastMovie()
{
    if (!m_movies.IsEmpty() || !m_closeWithLastMovie)
        return nullptr;
    VLockGuard guard(m_connectionLock);
    QvxKlyConnection* connection = m_connection;
    m_connection = nullptr;
    SetHasConnection(false);
    return connection;
}

void QvxKlyServer::RemoveMovie(QvxMovieRoot* root)
{
    if (IsKeptApart(root))
        return;
    QvxKlyConnection* closing = nullptr;
    MovieReport report{nullptr, nullptr, nullptr};
    {
        VLockGuard guard(m_movieLock);
        int32_t index = m_movies.IndexOf(root);
        // A root this server never listed is left alone, including its statistics and the
        // connection.
        if (index < 0)
            return;
        m_movies.RemoveAt(uint32_t(index));
        // The statistics go with the movie's heap, so its report cannot stay behind.
        for (uint32_t i = 0; i < m_reports.Size(); ++i)
        {
            if (m_reports[i].root == root)
            {
                report = m_reports[i];
                m_reports.RemoveAt(i);
                break;
            }
        }
        closing = TakeConnectionIfLastMovie();
    }
    if (report.root)
    {
        // The root must stop using the statistics before the releases below, which may destroy
        // them.
        if (root->GetAdvanceStats() == report.advance)
        {
            root->SetProfilingSink(nullptr);
            root->SetCallStats(nullptr, nullptr);
        }
        report.advance->Release();
        report.display->Release();
    }
    // Shutting down waits for the connection's threads, which may be waiting for the
    // movie lock: no server lock is held here.
    if (closing)
    {
        closing->Shutdown();
        closing->Release();
    }
}

size_t QvxKlyServer::MovieCount()
{
    VLockGuard guard(m_movieLock);
    return m_movies.Size();
}

bool QvxKlyServer::HasMovie(const QvxMovieRoot* root)
{
    VLockGuard guard(m_movieLock);
    for (QvxMovieRoot* listed : m_movies)
        if (listed == root)
            return true;
    return false;
}

QvxKlyMovieStats* QvxKlyServer::GetAdvanceStats(const QvxMovieRoot* root)
{
    VLockGuard guard(m_movieLock);
    for (const MovieReport& report : m_reports)
        if (report.root == root)
            return report.advance;
    return nullptr;
}

QvxKlyMovieStats* QvxKlyServer::GetDisplayStats(const QvxMovieRoot* root)
{
    VLockGuard guard(m_movieLock);
    for (const MovieReport& report : m_reports)
        if (report.root == root)
            return report.display;
    return nullptr;
}

// --- Debug ids -----------------------------------------------------------------------------

char* QvxKlyServer::CopyText(const char* text)
{
    // A null text is stored as an empty one, so a null result means only that the memory ran out.
    // The caller frees the copy through m_heap.
    if (!text)
        text = "";
    size_t size = strlen(text) + 1;
    char* copy = static_cast<char*>(m_heap->Alloc(size, &VAllocInfo::General));
    if (copy)
        memcpy(copy, text, size);
    return copy;
}

// Copies both texts and records them under a new id, which SWD requests use to find the file.
// Returns 0 when the copies or the record cannot be stored.
uint32_t QvxKlyServer::AddSwdHandle(const char* debugIdText, const char* fileName)
{
    char* debugId = CopyText(debugIdText);
    char* file = CopyText(fileName);
    VLockGuard guard(m_swdLock);
    if (debugId && file && m_swdCount == m_swdCapacity)
    {
        // The capacity runs 4, 8, 16 and so on. If growing fails, the count still equals the
        // capacity and the next test refuses the record.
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

// The text belongs to the server, which frees it in its destructor. Growing the record array moves
// the records but not the texts, so a pointer returned earlier stays good.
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

// --- Switches ------------------------------------------------------------------------------

bool QvxKlyServer::HasClient()
{
    QvxKlyConnection* connection = GetConnection();
    if (!connection)
        return false;
    bool connected = connection->IsConnected();
    connection->Release();
    return connected;
}

void QvxKlyServer::SetHasConnection(bool has)
{
    // The script machine asks its sinks for statistics only while some server has a
    // connection.
    if (m_hasConnection.exchange(has) != has)
    {
        if (has)
            VASProfilingSink::BeginWatch();
        else
            VASProfilingSink::EndWatch();
    }
}

bool QvxKlyServer::IsProfiling()
{
    // The interpreter asks at every run of a buffer: without a connection the answer
    // takes no lock.
    if (!m_hasConnection.load(std::memory_order_acquire))
        return false;
    if (IsStateFlagSet(kKlyStateDisabled | kKlyStatePaused))
        return false;
    QvxKlyConnection* connection = GetConnection();
    // The connection may have been taken away since the flag was read, so the pointer is tested
    // again.
    if (!connection)
        return false;
    bool profiling = connection->IsRunning() && connection->IsConnected();
    connection->Release();
    return profiling;
}

// Gives the bits from the latest control message. They are a request: nothing in OnAppControl
// changes the state itself, so the application has to read them and apply them.
uint32_t QvxKlyServer::GetRequestedStateBits()
{
    VLockGuard guard(m_requestLock);
    return m_requestedBits;
}

int32_t QvxKlyServer::GetRequestedProfileLevel()
{
    VLockGuard guard(m_requestLock);
    return m_requestedLevel;
}

// --- Connection ----------------------------------------------------------------------------

QvxKlyConnection* QvxKlyServer::GetConnection()
{
    VLockGuard guard(m_connectionLock);
    if (m_connection)
        m_connection->AddRef();
    return m_connection;
}

bool QvxKlyServer::OpenConnection()
{
    // Being disabled is not a failure: the call succeeds without creating a connection.
    if (IsStateFlagSet(kKlyStateDisabled))
        return true;
    QvxKlyConnectionSettings settings;
    VString bindAddress;
    VString broadcastAddress;
    int port;
    int broadcastPort;
    QvxKlySocketFactory* factory;
    {
        VLockGuard guard(m_settingsLock);
        // The settings structure carries bare character pointers, so the texts are copied into
        // locals that live until the function returns. Pointing into the members would break if a
        // setter replaced the text after the lock is released.
        bindAddress = m_bindAddress;
        broadcastAddress = m_broadcastAddress;
        settings.bindAddress = m_bindAny ? nullptr : bindAddress.ToCStr();
        settings.broadcast = m_broadcast;
        settings.broadcastAddress = broadcastAddress.ToCStr();
        settings.timing = m_timing;
        port = m_port;
        broadcastPort = m_broadcastPort;
        factory = m_factory;
    }
    bool started;
    {
        VLockGuard guard(m_connectionLock);
        // An existing connection is started again as it is; the settings gathered above reach only
        // a newly constructed one.
        if (!m_connection)
            m_connection = new (m_heap) QvxKlyConnection(this, m_arrived, m_listener, &m_sendRoom, factory, settings);
        if (!m_connection)
            return false;
        SetHasConnection(true);
        started = m_connection->Start(nullptr, port, broadcastPort);
    }
    if (!started)
        return false;
    // Optionally gives an analyzer time to connect. The connection lock is free by now, since the
    // greeting needs it to send. The result of the wait is ignored, so true does not mean that an
    // analyzer is there.
    if (m_connectionWait)
        m_connected.Wait(m_connectionWait);
    return true;
}

int QvxKlyServer::GetPort()
{
    QvxKlyConnection* connection = GetConnection();
    if (!connection)
        return 0;
    int port = connection->GetPort();
    connection->Release();
    return port;
}

bool QvxKlyServer::HandleNextMessage()
{
    QvxKlyConnection* connection = GetConnection();
    if (!connection)
        return false;
    QvxKlyMsg* msg = connection->PopReceived();
    // The popped message has its own reference, so the connection can be let go before the handler
    // runs.
    connection->Release();
    if (!msg)
        return false;
    // Accept picks the handler for the message's kind, such as OnImageRequest. False from this
    // method means that there was no message or that it was not handled.
    bool handled = msg->Accept(this);
    msg->Release();
    return handled;
}

// Takes over the caller's reference on every path: passed to the connection, or released when
// there is none. A null message is accepted, so callers can pass the result of new untested.
void QvxKlyServer::Queue(QvxKlyMsg* msg)
{
    if (!msg)
        return;
    QvxKlyConnection* connection = GetConnection();
    if (!connection)
    {
        msg->Release();
        return;
    }
    connection->Send(msg);
    connection->Release();
}

void QvxKlyServer::SendLog(const char* text, uint32_t type)
{
    QvxKlyConnection* connection = GetConnection();
    if (!connection)
        return;
    // Logs are dropped unless an analyzer is connected, so none pile up in the queue while nobody
    // reads them.
    if (connection->IsConnected())
        connection->SendLog(text, type);
    connection->Release();
}

void QvxKlyServer::SendCurrentState()
{
    QvxKlyConnection* connection = GetConnection();
    if (!connection)
        return;
    {
        // Holding the status lock over both steps makes the announced names and the sent state
        // agree. The message keeps its own copy of the state, so later changes do not reach it.
        VLockGuard guard(m_statusLock);
        connection->SetAnnounceNames(m_state.m_texts[0].ToCStr(), m_state.m_texts[1].ToCStr());
        if (QvxKlyCurrentStateMsg* msg = new (m_heap) QvxKlyCurrentStateMsg(m_state))
            connection->Send(msg);
    }
    connection->Release();
}

void QvxKlyServer::SendAppControlCaps()
{
    // A new message is made for each send, because a queue links messages through their own
    // pointers and takes over a reference. m_caps only keeps the flags; it is null when its
    // allocation failed, and then 0 is sent.
    Queue(new (m_heap) QvxKlyAppControlMsg(m_caps ? m_caps->GetFlags() : 0));
}

// --- Requests ------------------------------------------------------------------------------

bool QvxKlyServer::OnAppControl(QvxKlyAppControlMsg* msg)
{
    VLockGuard guard(m_requestLock);
    const int32_t level = GetProfileLevel();
    m_requestedBits = 0;
    if (msg->IsPauseRequested())
        m_requestedBits |= kKlyStatePaused;
    // The toggle works from the current level, not the requested one: level 0 asks for 2, and
    // level 3 asks for 0. Two toggles that arrive while the level is still 0 both ask for 2.
    if (msg->IsToggleInstructionProfiling())
        m_requestedLevel = level >= 2 ? 0 : 2;
    if (msg->IsStateBit20Requested())
        m_requestedBits |= kKlyStateRequested20;
    if (msg->IsInstructionProfilingRequested() && level < 2)
        m_requestedLevel = 2;
    // Comes last so that an explicit level wins: with the toggle flag set at level 0 and a profile
    // level of 1, the request ends as 1. The value -1 means the message names no level.
    if (msg->GetProfileLevel() != -1)
        m_requestedLevel = msg->GetProfileLevel();
    return true;
}

// Answers with the debug file that lies beside the movie file registered under the id. An unknown
// id, or a request that does not want the file, gets no reply; a file that cannot be read in full
// gets a reply without bytes.
bool QvxKlyServer::OnSwdRequest(QvxKlySwdRequestMsg* msg)
{
    QvxFileOpener* opener = nullptr;
    {
        VLockGuard guard(m_loaderLock);
        // The first loader that has a file opener is used. Fetch returns a reference, which is why
        // each later way out releases the opener.
        for (size_t i = 0; i < m_loaderCount && !opener; ++i)
            if (QvxStateSet* store = m_loaders[i]->StateStore())
                opener = store->Fetch<QvxFileOpener>(kQvxStateFileOpener);
    }
    if (!opener)
        return true;
    VString path;
    {
        VLockGuard guard(m_swdLock);
        for (size_t i = 0; i < m_swdCount; ++i)
            if (m_swd[i].id == msg->GetId())
                path = m_swd[i].fileName;
    }
    if (path.IsEmpty() || !msg->GetSendFile())
    {
        opener->Release();
        return true;
    }
    // Swaps a known extension for the debug one: "game.swf" becomes "game" and then "game.swd".
    // Any other name keeps its ending, so "game.bin" becomes "game.bin.swd".
    if (EndsWith(path, ".swf") || EndsWith(path, ".qvx"))
        path = VString(path.ToCStr(), path.GetSize() - 4);
    path += ".swd";

    // The whole file or nothing: a debug file larger than the biggest frame an analyzer
    // takes is not sent.
    uint8_t* bytes = nullptr;
    int64_t size = 0;
    bool whole = false;
    if (VFile* file = opener->OpenFile(path.ToCStr(), 0x21, 0666))
    {
        size = file->IsOpen() ? file->GetSize64() : 0;
        if (size > 0 && size < int64_t(QvxKlyByteStream::kFrameCap))
            bytes = static_cast<uint8_t*>(m_heap->Alloc(size_t(size), &VAllocInfo::General));
        if (bytes)
        {
            int64_t done = 0;
            // A read may deliver less than was asked, so reading goes on from where it stopped. An
            // early end or an error leaves done below size, and the partial content is then not
            // sent.
            while (done < size)
            {
                int32_t got = file->ReadBytes(bytes + done, int32_t(size - done));
                if (got <= 0)
                    break;
                done += got;
            }
            whole = done == size;
        }
        file->CloseFile();
        file->Release();
    }
    opener->Release();
    QvxKlySwdFileMsg* reply = new (m_heap)
        QvxKlySwdFileMsg(msg->GetId(), whole ? bytes : nullptr, whole ? uint32_t(size) : 0, path.ToCStr());
    // The message has made its own copy of the bytes, so the buffer can be freed before the reply
    // is queued.
    m_heap->Free(bytes);
    Queue(reply);
    return true;
}

bool QvxKlyServer::OnSourceRequest(QvxKlySourceRequestMsg* msg)
{
    // No source file is ever registered, so there is nothing to answer.
    (void)msg;
    return true;
}

// Collects all known images, finds the one with the requested id and replies with its PNG form. No
// reply is sent for an unknown id or when the encoding fails.
bool QvxKlyServer::OnImageRequest(QvxKlyImageRequestMsg* msg)
{
    ImageList images;
    CollectImages(&images, nullptr);
    for (ImageEntry& entry : images)
    {
        if (entry.id != msg->GetId())
            continue;
        QvxKlyByteStream* stream = new (m_heap) QvxKlyByteStream();
        if (stream && entry.image && entry.image->WritePng(stream) && !stream->HasWriteFailed())
        {
            if (QvxKlyImageDataMsg* reply = new (m_heap) QvxKlyImageDataMsg(msg->GetId()))
            {
                reply->SetData(stream);
                Queue(reply);
            }
        }
        // SetData has taken its own reference, so this drops only the one from creation. Without a
        // reply it destroys the stream.
        if (stream)
            stream->Release();
        // The collector stores each id once, so the search can end here. It leaves the loop rather
        // than the method because the collected images still have to be released.
        break;
    }
    ReleaseImages(&images);
    return true;
}

bool QvxKlyServer::OnFontRequest(QvxKlyFontRequestMsg* msg)
{
    Queue(new (m_heap) QvxKlyFontDataMsg(msg->GetId()));
    return true;
}

namespace
{
// Adds the image resources it visits to a list, each with a reference and the name of its group.
// Other resources and bitmaps without image information are passed over.
class ImageCollector : public QvxResourceVisitor
{
public:
    ImageCollector(QvxKlyServer::ImageList* images, const VString& group) : m_images(images), m_group(group) {}

    void Visit(QvxMovieDefinition*, QvxResource* resource, uint32_t, const char*) override
    {
        if (!QvxBitmapResource::IsImageResource(resource))
            return;
        QvxImageInfo* info = static_cast<QvxBitmapResource*>(resource)->GetImageInfo();
        if (!info)
            return;
        const uint32_t id = info->GetId();
        // An id already in the list is skipped, so an image reached by several ways stays in the
        // group that was visited first.
        for (const QvxKlyServer::ImageEntry& entry : *m_images)
            if (entry.id == id)
                return;
        QvxKlyServer::ImageEntry entry;
        entry.group = m_group;
        entry.id = id;
        entry.image = info->GetImage();
        if (entry.image)
            entry.image->AddRef();
        // An entry that could not be stored gives its reference back, since ReleaseImages would
        // never see it.
        if (!m_images->PushBack(entry) && entry.image)
            entry.image->Release();
    }

private:
    QvxKlyServer::ImageList* m_images;
    VString m_group;
};
} // namespace

namespace
{
// One line of a movie's font list: name, style, glyph count, whether it has layout for
// dynamic text, and its resource id.
class FontLister : public QvxResourceVisitor
{
public:
    FontLister(QvxKlyServer::FontList* fonts, const VString& movie) : m_fonts(fonts), m_movie(movie) {}

    void Visit(QvxMovieDefinition*, QvxResource* resource, uint32_t id, const char*) override
    {
        if (!resource || resource->TypeCode() != kQvxResourceFont)
            return;
        QvxTypeface* typeface = static_cast<QvxFontResource*>(resource)->Typeface();
        if (!typeface)
            return;
        const uint32_t flags = typeface->Flags();
        VString text(typeface->Name() ? typeface->Name() : "");
        if (flags & kQvxFontBold)
            text += " - Bold";
        else if (flags & kQvxFontItalic)
            text += " - Italic";
        // The longest text is ", 4294967295 glyphs", 19 characters and the terminator, so it fits.
        char count[32];
        snprintf(count, sizeof count, ", %u glyphs", typeface->GlyphCount());
        text += count;
        // A bold font without layout data and with 120 glyphs gives "Name - Bold, 120 glyphs,
        // static only", followed by its resource id in brackets.
        if (!(flags & kQvxFontHasLayout))
            text += ", static only";
        text += " (";
        text += QvxResourceIdent(id).ToText();
        text += ")";
        QvxKlyServer::FontListEntry entry;
        entry.movie = m_movie;
        entry.text = text;
        m_fonts->PushBack(entry);
    }

private:
    QvxKlyServer::FontList* m_fonts;
    VString m_movie;
};
} // namespace

// Fills either list or both; a null pointer leaves that list out. The caller must pass the image
// list to ReleaseImages, because its entries hold references.
void QvxKlyServer::CollectImages(ImageList* images, FontList* fonts)
{
    if (!images && !fonts)
        return;
    if (images)
    {
        // The loaders' resource libraries first: images loaded by URL and shared images
        // that no movie definition lists.
        VArray<QvxResourceTable*> tables;
        {
            VLockGuard guard(m_loaderLock);
            for (size_t i = 0; i < m_loaderCount; ++i)
            {
                QvxResourceCache* cache = m_loaders[i]->Cache();
                QvxResourceTable* table = cache ? cache->Table() : nullptr;
                // Loaders can share a resource table, so each is taken once. The reference is
                // added only after the table was stored, and it keeps the table alive after the
                // loader lock is released.
                if (table && tables.IndexOf(table) < 0 && tables.PushBack(table))
                    table->AddRef();
            }
        }
        for (QvxResourceTable* table : tables)
        {
            VString group("[Heap] ");
            if (VMemoryHeap* heap = table->ImageHeap())
                group += heap->GetName();
            VArray<QvxResource*> resources;
            table->CollectResources(&resources);
            ImageCollector collector(images, group);
            for (QvxResource* resource : resources)
            {
                collector.Visit(nullptr, resource, 0, nullptr);
                // Drops the reference that came with the collected resource; the image list holds
                // its own on the image.
                resource->Release();
            }
            table->Release();
        }
    }
    // Held to the end of the method: the definitions are used without references, and RemoveMovie
    // cannot take a root off the list in the meantime.
    VLockGuard guard(m_movieLock);
    VArray<QvxMovieDefinition*> definitions;
    for (QvxMovieRoot* root : m_movies)
    {
        QvxMovieDefinition* definition = root->GetMovieDef();
        // Movies that play the same definition are counted as one, so its fonts are not listed
        // twice.
        if (definition && definitions.IndexOf(definition) < 0)
            definitions.PushBack(definition);
    }
    for (QvxMovieDefinition* definition : definitions)
    {
        if (images)
        {
            VString group("[Heap] ");
            if (VMemoryHeap* heap = definition->DefinitionHeap())
            {
                group += heap->GetName();
                VHeapDescRecord record;
                heap->GetDesc(&record);
                if (record.parent && record.parent != VMemory::GlobalHeap)
                    group += record.parent->GetName();
            }
            ImageCollector collector(images, group);
            definition->ForEachResource(&collector, QvxMovieDefinition::kVisitImports |
                                                        QvxMovieDefinition::kVisitBitmaps |
                                                        QvxMovieDefinition::kVisitGradients);
        }
        if (fonts)
        {
            const char* url = definition->SourceUrl();
            // Fonts are grouped by the file name part of the movie's URL, or by an empty name when
            // the definition has no URL.
            FontLister lister(fonts, VString(url ? Qvx_UrlFileName(url) : ""));
            definition->ForEachResource(&lister, QvxMovieDefinition::kVisitFonts);
        }
    }
}

// Gives back the references taken while collecting. Clearing the list afterwards means a second
// call releases nothing again.
void QvxKlyServer::ReleaseImages(ImageList* images)
{
    for (ImageEntry& entry : *images)
        if (entry.image)
            entry.image->Release();
    images->Clear();
}
