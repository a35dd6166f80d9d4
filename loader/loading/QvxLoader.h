#pragma once

#include <cstdint>

#include "loader/states/QvxStateSet.h"

class QvxFileOpener;
class QvxJpegSystem;
class QvxLoaderCore;
class QvxMovieDefinition;
class QvxResourceCache;
class QvxZlibState;
struct QvxMovieInfo;

// Load flags of QvxLoader::LoadMovie and ReadMovieInfo (the loader's default flags are
// ORed in).
enum QvxLoaderFlags : uint32_t
{
    kQvxLoaderRunNow = 0x01,              // load and bind in the calling thread and wait
    kQvxLoaderWaitFirstFrame = 0x02,      // wait until the first frame is bound
    kQvxLoaderBindAtEnd = 0x10,           // bind once after the whole movie is loaded
    kQvxLoaderDefinitionFirst = 0x20,     // with 0x10: still make the definition first
    kQvxLoaderThreadedImages = 0x40,      // images are made as on a loading thread
    kQvxLoaderNoImageCreator = 0x80,      // bitmap tags make no image holders at once
    kQvxLoaderImageFiles = 0x10000,       // plain image files load as one-frame movies
    kQvxLoaderExportedOnly = 0x80000,     // only the exported movie format is accepted
    kQvxLoaderNoImports = 0x100000,       // binding loads no imports
    kQvxLoaderQuiet = 0x200000,           // a file that cannot be opened is not logged
    kQvxLoaderSeparateAccounting = 0x10000000,
};

// What a loader is made with: its default load flags and its three basic states.
struct QvxLoaderConfig
{
    uint32_t flags = 0;
    QvxFileOpener* fileOpener = nullptr;
    QvxZlibState* zlib = nullptr;
    QvxJpegSystem* jpegSystem = nullptr;
};

// The settings record of a loader: its first word is the default load flags.
struct QvxLoadSettings
{
    uint32_t defaultFlags = 0;
    uint32_t reserved1 = 0;
    uint32_t reserved2 = 0;
};

// The public face of the movie loader. A host makes it with a file opener, a zlib state
// and a JPEG system, puts further states into it, and asks it for a movie's header
// information or for a bound movie definition. Every state put into the loader lands in
// its core's store. Loads of the same file with the same modification time, file opener,
// image creator and bind states share one movie data and one definition through the
// loader's resource cache.
class QvxLoader : public QvxStateSet
{
public:
    QvxLoader(QvxFileOpener* fileOpener, QvxZlibState* zlib, QvxJpegSystem* jpegSystem);
    explicit QvxLoader(const QvxLoaderConfig& config);
    ~QvxLoader() override;
    QvxLoader(const QvxLoader&) = delete;
    QvxLoader& operator=(const QvxLoader&) = delete;

    QvxStateSet* StateStore() override;
    // Whether the tag-loader tables have a loader for the tag code.
    virtual bool HasTagLoader(uint32_t code);

    // False for a null or empty URL or no info record.
    bool ReadMovieInfo(const char* url, QvxMovieInfo* info, bool countTags = false, uint32_t flags = 0);
    // The bound definition with one reference for the caller, or null (the reason is
    // logged).
    QvxMovieDefinition* LoadMovie(const char* url, uint32_t flags = 0, uint32_t arena = 0);

    // Where the imports of the movies it loads may be read: by default, under the SDK's
    // own URL rule and file opener, only in the movie's directory and below, as a played
    // movie's script loads; false lets them read any regular file (a host's own file
    // opener or URL builder makes its own rule either way).
    void SetImportReadsConfined(bool confined);

    void SetLoadSettings(const QvxLoadSettings& settings) { m_settings = settings; }
    const QvxLoadSettings& GetLoadSettings() const { return m_settings; }

    QvxLoaderCore* Core() const { return m_core; }
    QvxResourceCache* Cache() const { return m_cache; }

protected:
    bool Init(const QvxLoaderConfig& config);

private:
    QvxLoaderCore* m_core = nullptr;
    QvxResourceCache* m_cache = nullptr;
    QvxLoadSettings m_settings;
    bool m_registered = false;
};
