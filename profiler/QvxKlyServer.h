#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/VCallTimer.h"
#include "kernel/text/VString.h"
#include "kernel/thread/VEvent.h"
#include "kernel/thread/VLock.h"
#include "loader/loading/QvxLoadReportSink.h"
#include "profiler/QvxKlyConnectionTiming.h"
#include "profiler/QvxKlyMsgHandler.h"
#include "profiler/QvxKlyServerState.h"

class VMemoryHeap;
class QvxLoader;
class QvxMovieRoot;
class QvxImage;
class QvxKlyAppControlMsg;
class QvxKlyMsg;
class QvxKlyConnection;
class QvxKlyMovieStats;
class QvxKlySocketFactory;
class QvxKlyServerListener;
class QvxKlyServerArrived;

// Server state bits.
enum : uint32_t
{
    kKlyStatePaused = 0x01,
    kKlyStateDisabled = 0x02,
    kKlyStateSampleInstructions = 0x10,
    kKlyStateRequested20 = 0x20,
    kKlyStateCallTree = 0x40,
};

// The process-wide remote-profiler server. The SDK start-up creates it right after the
// kernel starts, in its own child heap "KLY" (kept apart from the global totals, limit
// 1 MB), and releases it first thing at kernel shutdown; every subsystem above it reaches
// it through Current, the loader through the load-report sink that it installs, the
// movie roots through the profiler hooks that it installs. Freeing the server releases
// its heap.
//
// Every movie root gets two statistics objects (advance side, display side) that its
// call timers write to, and is listed with the server. The network side is off unless
// the host turns it on: then the first listed movie opens the connection (by default a
// listener on 127.0.0.1:7534 that announces nothing), and the analyzer that connects
// can fetch the movies' debug files and images. The server answers the analyzer on the
// connection's threads, never on the application's.
class QvxKlyServer : public QvxKlyMsgHandler, public QvxLoadReportSink
{
public:
    static constexpr int kDefaultPort = 7534;
    static constexpr int kDefaultBroadcastPort = 7533;
    static constexpr const char* kDefaultBroadcastAddress = "255.255.255.255";

    // Creates the heap "KLY" and the server in it, makes it the current server, the
    // loader's report sink and the movie roots' profiler. Does nothing without a global
    // heap or when a server exists already.
    static void CreateGlobal(uint32_t arena, uint32_t arenaArg);
    // Releases the current server's reference (the last one destroys it); from then on
    // there is no current server (nor report sink).
    static void ReleaseGlobal();
    // Null while the kernel is not running.
    static QvxKlyServer* Current() { return s_current.load(); }

    // --- Host settings (take effect at the next connection opened) ------------------------
    // The network side: off by default, so movies are profiled locally only.
    void SetNetworkEnabled(bool on);
    bool IsNetworkEnabled();
    // The address the listener binds to (dotted IPv4; default 127.0.0.1; null for every
    // interface) and its TCP port (default 7534; 0 lets the system choose, see GetPort).
    void SetBindAddress(const char* address);
    void SetPort(int port);
    // UDP announcements while no analyzer is connected: off by default; when on they go
    // to the target (default 255.255.255.255 port 7533).
    void SetBroadcastEnabled(bool on);
    void SetBroadcastTarget(const char* address, int port);
    // The sockets' factory; null for the operating system's. Must outlive the server.
    void SetSocketFactory(QvxKlySocketFactory* factory);
    // The connection's heartbeat, announcement and polling intervals (default: the
    // timing analyzers expect).
    void SetConnectionTiming(const QvxKlyConnectionTiming& timing);
    // The switches the collectors read (an analyzer's requests are only recorded).
    void SetStateBits(uint32_t bits);
    void SetProfileLevel(int32_t level);

    // Loaders register when they are made (unless their load flags opt out) and leave
    // in their destructor. RemoveLoader drops the first matching entry, if any.
    void AddLoader(QvxLoader* loader) override;
    void RemoveLoader(QvxLoader* loader) override;
    size_t LoaderCount();
    bool HasLoader(const QvxLoader* loader);
    // Installs the profiler's glyph listener into a loader's font cache (state 18).
    void WatchLoaderStates(QvxStateSet* states) override;
    // Glyphs the watched font caches rasterised and evicted since this server was made.
    uint32_t GlyphRasterCount() const;
    uint32_t GlyphEvictCount() const;

    // Movie roots register when they are made and leave when they go; a root whose
    // heap is kept apart (the profiler's own) is never listed. The first listed movie
    // opens the connection when the network is on; the last one to leave closes it.
    void AddMovie(QvxMovieRoot* root);
    void RemoveMovie(QvxMovieRoot* root);
    size_t MovieCount();
    bool HasMovie(const QvxMovieRoot* root);
    // A listed root's statistics (no reference added), or null.
    QvxKlyMovieStats* GetAdvanceStats(const QvxMovieRoot* root);
    QvxKlyMovieStats* GetDisplayStats(const QvxMovieRoot* root);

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

    // Profiling switches.
    // The statistics and the interpreter ask these often: they read copies of the
    // switches without a lock.
    bool IsStateFlagSet(uint32_t mask) { return (m_stateBitsNow.load(std::memory_order_relaxed) & mask) != 0; }
    int32_t GetProfileLevel() { return m_timerSettings.level.load(std::memory_order_relaxed); }
    bool IsInstructionProfiling() { return GetProfileLevel() >= 2; }
    // Whether an analyzer is connected.
    bool HasClient();
    // Whether data is collected for an analyzer: one is connected and profiling is
    // neither paused nor disabled.
    bool IsProfiling();

    // What the last "App control" messages asked for.
    uint32_t GetRequestedStateBits();
    int32_t GetRequestedProfileLevel();

    // The connection (a reference for the caller), or null.
    QvxKlyConnection* GetConnection();
    // Opens the connection unless it is open or the server is disabled; false when it
    // could not be started.
    bool OpenConnection();
    // The port the connection listens on, 0 without one.
    int GetPort();
    // Handles one message the analyzer sent; false when none was waiting.
    bool HandleNextMessage();
    void SendLog(const char* text, uint32_t type);
    void SendCurrentState();
    void SendAppControlCaps();

    // The images of the registered movies by group ("[Heap] " and the heap's name),
    // each with its identifying id, and when asked the fonts of each movie by its file
    // name.
    struct ImageEntry
    {
        VString group;
        uint32_t id = 0;
        QvxImage* image = nullptr; // one reference
    };
    struct FontListEntry
    {
        VString movie;
        VString text;
    };
    using ImageList = VArray<ImageEntry, VRelocateByCopyTraits<ImageEntry>>;
    using FontList = VArray<FontListEntry, VRelocateByCopyTraits<FontListEntry>>;
    void CollectImages(ImageList* images, FontList* fonts);
    // Releases the images of a list.
    static void ReleaseImages(ImageList* images);

    // Analyzer requests.
    bool OnSwdRequest(QvxKlySwdRequestMsg* msg) override;
    bool OnSourceRequest(QvxKlySourceRequestMsg* msg) override;
    bool OnAppControl(QvxKlyAppControlMsg* msg) override;
    bool OnImageRequest(QvxKlyImageRequestMsg* msg) override;
    bool OnFontRequest(QvxKlyFontRequestMsg* msg) override;
    bool NeedsSocketStartup() override { return m_socketStartup; }

    void AddGlyphUpload() { m_glyphUploads.fetch_add(1, std::memory_order_relaxed); }
    uint32_t GlyphUploadCount() const { return m_glyphUploads.load(std::memory_order_relaxed); }

    VMemoryHeap* Heap() const { return m_heap; }

protected:
    ~QvxKlyServer() override;

private:
    explicit QvxKlyServer(VMemoryHeap* heap);

    // Read by every statistics operation, so Current is inline.
    static std::atomic<QvxKlyServer*> s_current;

    struct SwdRecord
    {
        uint32_t id;
        char* debugId;
        char* fileName;
    };
    struct MovieReport
    {
        QvxMovieRoot* root;
        QvxKlyMovieStats* advance; // one reference each
        QvxKlyMovieStats* display;
    };

    char* CopyText(const char* text);
    static bool IsKeptApart(QvxMovieRoot* root);
    QvxKlyConnection* TakeConnectionIfLastMovie();
    void Queue(QvxKlyMsg* msg);

    VMemoryHeap* m_heap;

    QvxKlyServerState m_state;
    VLock m_statusLock;
    // Copies of the state bits and the profile level, so that reading them takes no
    // lock; written under the status lock with the state. The level, and the call-tree
    // bit again, are where call timers below the profiler read them while this server
    // is the current one.
    std::atomic<uint32_t> m_stateBitsNow{0};
    VCallTimerSettings m_timerSettings;

    VLock m_requestLock;
    uint32_t m_requestedBits = 0;
    int32_t m_requestedLevel = -1;

    VLock m_settingsLock;
    bool m_networkEnabled = false;
    VStringInOwnerHeap m_bindAddress;
    bool m_bindAny = false;
    int m_port = kDefaultPort;
    bool m_broadcast = false;
    VStringInOwnerHeap m_broadcastAddress;
    int m_broadcastPort = kDefaultBroadcastPort;
    QvxKlySocketFactory* m_factory = nullptr;
    QvxKlyConnectionTiming m_timing;

    VLock m_connectionLock;
    QvxKlyConnection* m_connection = nullptr;
    std::atomic<bool> m_hasConnection{false};
    // Sets m_hasConnection (under m_connectionLock), opening or closing the server's
    // watch on the script machine's sinks as it changes.
    void SetHasConnection(bool has);

    VLock m_movieLock;
    VArray<QvxMovieRoot*, VElementTraits<QvxMovieRoot*>, VOwnerStorage<>> m_movies;
    VArray<MovieReport, VElementTraits<MovieReport>, VOwnerStorage<>> m_reports;
    bool m_closeWithLastMovie = true;

    VLock m_loaderLock;
    QvxLoader** m_loaders = nullptr;
    size_t m_loaderCount = 0;
    size_t m_loaderCapacity = 0;

    VLock m_swdLock;
    SwdRecord* m_swd = nullptr;
    size_t m_swdCount = 0;
    size_t m_swdCapacity = 0;
    uint32_t m_nextObjectId = 1;

    VEvent m_connected;
    VEvent m_sendRoom;
    uint32_t m_connectionWait = 0;
    bool m_socketStartup = true;
    QvxKlyServerArrived* m_arrived = nullptr;
    QvxKlyServerListener* m_listener = nullptr;
    QvxKlyAppControlMsg* m_caps = nullptr;

    std::atomic<int32_t> m_soundMemory{0};
    std::atomic<uint32_t> m_glyphUploads{0};
};
