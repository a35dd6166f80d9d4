/*
 * Builds the loader core on top of a resource cache, fills the core's store with the starting
 * states and forwards movie requests to it. Both constructors go through Init, and a loader can
 * end up without a core, so the calls that need one check for it and answer false or null. The
 * default flags are ORed into a request here, before the core sees it.
 */
#include "loader/loading/QvxLoader.h"

#include "loader/QvxParseOptions.h"
#include "loader/QvxPartMakers.h"
#include "loader/image/QvxJpegSystem.h"
#include "loader/loading/QvxFileOpener.h"
#include "loader/loading/QvxLoadReportSink.h"
#include "loader/loading/QvxLoaderCore.h"
#include "loader/resource/QvxResourceCache.h"
#include "loader/states/QvxZlibState.h"
#include "loader/tags/QvxTagLoaderTables.h"

QvxLoader::QvxLoader(QvxFileOpener* fileOpener, QvxZlibState* zlib, QvxJpegSystem* jpegSystem)
{
    QvxLoaderConfig config;
    config.fileOpener = fileOpener;
    config.zlib = zlib;
    config.jpegSystem = jpegSystem;
    Init(config);
}

QvxLoader::QvxLoader(const QvxLoaderConfig& config)
{
    Init(config);
}

bool QvxLoader::Init(const QvxLoaderConfig& config)
{
    m_settings.defaultFlags = config.flags;
    const bool separate = (config.flags & kQvxLoaderSeparateAccounting) != 0;
    m_cache = new QvxResourceCache(separate);
    if (m_cache)
        m_core = new QvxLoaderCore(m_cache, separate);
    if (!m_core)
        return false;
    if (config.fileOpener)
        m_core->PutState(kQvxStateFileOpener, config.fileOpener);
    // The creation reference is dropped once the store has the options. States that come from the
    // config stay the caller's and are not released here.
    if (QvxParseOptions* options = new QvxParseOptions(0))
    {
        m_core->PutState(kQvxStateParseOptions, options);
        options->Release();
    }
    if (config.zlib)
        m_core->PutState(kQvxStateZlib, config.zlib);
    if (config.jpegSystem)
        m_core->PutState(kQvxStateJpegSystem, config.jpegSystem);
    if (Qvx_PartMakers().tessellationCache)
    {
        if (QvxState* cache = Qvx_PartMakers().tessellationCache(separate))
        {
            m_core->PutState(kQvxStateTessellationCache, cache);
            cache->Release();
        }
    }
    // A loader with separate accounting is not announced to the profiler; m_registered remembers
    // the announcement so that the destructor withdraws only what was added.
    if (!separate)
    {
        if (QvxLoadReportSink* server = QvxLoadReportSink::Current())
        {
            server->AddLoader(this);
            server->WatchLoaderStates(this);
            m_registered = true;
        }
    }
    return true;
}

QvxLoader::~QvxLoader()
{
    if (m_registered)
    {
        // Looked up again, because the sink may have been removed or replaced since Init.
        if (QvxLoadReportSink* server = QvxLoadReportSink::Current())
            server->RemoveLoader(this);
    }
    if (m_core)
    {
        // Loads still pending are handed back to the task manager: nobody waits for them.
        m_core->AbandonTasks();
        m_core->Release();
    }
    if (m_cache)
        m_cache->Release();
}

QvxStateSet* QvxLoader::StateStore()
{
    return m_core ? m_core->StateStore() : nullptr;
}

bool QvxLoader::HasTagLoader(uint32_t code)
{
    return Qvx_HasTagLoader(code);
}

bool QvxLoader::ReadMovieInfo(const char* url, QvxMovieInfo* info, bool countTags, uint32_t flags)
{
    if (!url || !*url || !info || !m_core)
        return false;
    return m_core->ReadMovieInfo(url, info, countTags, flags | m_settings.defaultFlags);
}

void QvxLoader::SetImportReadsConfined(bool confined)
{
    if (m_core)
        m_core->SetImportReadsConfined(confined);
}

QvxMovieDefinition* QvxLoader::LoadMovie(const char* url, uint32_t flags, uint32_t arena)
{
    if (!url || !*url || !m_core)
        return nullptr;
    // A call can add flags but not clear defaults: defaults 0x80 and a call with 0x01 give 0x81.
    return m_core->LoadMovie(url, flags | m_settings.defaultFlags, arena);
}
