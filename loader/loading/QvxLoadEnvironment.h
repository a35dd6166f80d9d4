#pragma once

#include <cstdint>

#include "kernel/VRefCounted.h"
#include "kernel/containers/VArray.h"
#include "kernel/text/VString.h"
#include "loader/loading/QvxReadConfinement.h"
#include "loader/loading/QvxUrl.h"

class QvxBindConfig;
class QvxFileOpener;
class QvxJpegSystem;
class QvxLogState;
class QvxParseOptions;
class QvxPNGState;
class QvxResource;
class QvxResourceTable;
class QvxState;
class QvxStateSet;
class QvxTagObserver;
class QvxTextureState;
class QvxZlibState;
class VFile;

// Load flags (the loader's default flags ORed in).
enum QvxLoadFlags : uint32_t
{
    kQvxLoadRunNow = 0x01,             // load and bind in the calling thread and wait
    kQvxLoadWaitFirstFrame = 0x02,     // wait until the first frame is bound
    kQvxLoadBindAtEnd = 0x10,          // no binding frame by frame while loading
    kQvxLoadDefinitionFirst = 0x20,    // with 0x10: still make the definition first
    kQvxLoadAsOnThread = 0x40,         // images are made as on a loading thread
    kQvxLoadNoImageCreator = 0x80,     // bitmap tags make no image holders at once
    kQvxLoadImageFiles = 0x10000,      // plain image files load as one-frame movies
    kQvxLoadExportedOnly = 0x80000,    // only the exported movie format is accepted
    kQvxLoadNoImports = 0x100000,      // binding loads no imports
    kQvxLoadQuiet = 0x200000,          // a file that cannot be opened is not logged
    kQvxLoadSeparateAccounting = 0x10000000,
};

// The states of one load, captured once when it starts, so that a host changing its
// states during the load does not change it. Each state is held with one reference
// (null where none is installed). Besides the states: the loader cache's resource table,
// the base directory that the movie's relative file names resolve against, the thread
// flag and resources the load keeps alive as long as the environment lives.
class QvxLoadEnvironment : public VRefCounted
{
public:
    // Fetches the states from `states` (may be null: none) and holds `table` (may be null).
    // The bind configuration is a copy of `bindConfig` when one is given, else it is
    // captured from `states`.
    QvxLoadEnvironment(QvxStateSet* states, QvxResourceTable* table, const QvxBindConfig* bindConfig = nullptr);

    // A new environment with the same states and table, an empty base directory, the
    // thread flag clear and nothing kept alive: the environment of an imported movie.
    QvxLoadEnvironment* Clone() const;

    // The states that decide how the movie binds; null only without memory.
    QvxBindConfig* GetBindConfig() const { return m_bindConfig; }
    QvxLogState* GetLog() const { return m_log; }
    QvxParseOptions* GetParseOptions() const { return m_parseOptions; }
    QvxTagObserver* GetTagObserver() const { return m_tagObserver; }
    QvxState* GetTaskManager() const { return m_taskManager; }
    QvxState* GetFontCache() const { return m_fontCache; }
    QvxState* GetRendererState() const { return m_renderer; }
    // The renderer state as image creation sees it; null without one.
    QvxTextureState* GetTextureState() const;
    QvxJpegSystem* GetJpegSystem() const { return m_jpeg; }
    QvxZlibState* GetZlibState() const { return m_zlib; }
    QvxPNGState* GetPngState() const { return m_png; }
    QvxState* GetVideoSupport() const { return m_video; }
    QvxState* GetSoundSupport() const { return m_sound; }
    QvxFileOpener* GetFileOpener() const { return m_fileOpener; }
    QvxUrlBuilder* GetUrlBuilder() const { return m_urlBuilder; }
    QvxResourceTable* GetResourceTable() const { return m_table; }

    const VString& GetBaseDirectory() const { return m_baseDirectory; }
    // The directory part of the movie's URL, or empty.
    void SetBaseDirectory(const char* movieUrl);
    bool GetThreadFlag() const { return m_threadFlag; }
    void SetThreadFlag(bool on) { m_threadFlag = on; }

    // Whether images are made as on a loading thread: the thread flag is set or a task
    // manager is installed.
    bool IsOnLoadingThread() const { return m_threadFlag || m_taskManager; }

    // Opens a movie file through the file opener (open flags read and buffered, mode
    // 0666); null when it cannot be opened, reported to the log unless the quiet flag is
    // set.
    VFile* OpenSourceFile(const char* url, uint32_t loadFlags);
    // The URL of a file location: the URL builder's, or the default rule. With script
    // reads limited, the URL of a movie (kinds 0 and 3), a variables file (4) or a style
    // sheet (6) that the limit refuses is empty, the reason logged; with import reads
    // limited, the same for an import (1).
    VString MakeUrl(const QvxFileLocation& location) const;

    // Limits the script loads made through this environment (QvxReadConfinement) to the
    // base directory it has now, or only to regular files when not `confined`; nothing
    // changes when a URL builder or a file opener of the host's own is installed. The
    // imports of the movies they load (kind 1) are limited the same way.
    void LimitScriptReads(bool confined);
    const QvxReadConfinement& GetScriptReads() const { return m_scriptReads; }
    void SetScriptReads(const QvxReadConfinement& reads) { m_scriptReads = reads; }
    // Limits the imports of the movie loaded through this environment, and theirs, to
    // `directory` (the played movie's) and below, or only to regular files when not
    // `confined`; as above, only under the SDK's own URL builder and file opener. Clones
    // (the loads of imports) keep the limit.
    void LimitImportReads(const char* directory, bool confined);
    const QvxReadConfinement& GetImportReads() const { return m_importReads; }
    void SetImportReads(const QvxReadConfinement& reads) { m_importReads = reads; }

    // Keeps a resource alive as long as the environment (one reference taken).
    bool KeepAlive(QvxResource* resource);

protected:
    ~QvxLoadEnvironment() override;

private:
    QvxLoadEnvironment(const QvxLoadEnvironment& other);
    // No URL builder and the SDK's own file opener: only then are reads limited here.
    bool HasSdkFileRules() const;

    QvxBindConfig* m_bindConfig = nullptr;
    QvxFileOpener* m_fileOpener = nullptr;
    QvxUrlBuilder* m_urlBuilder = nullptr;
    QvxLogState* m_log = nullptr;
    QvxParseOptions* m_parseOptions = nullptr;
    QvxTagObserver* m_tagObserver = nullptr;
    QvxState* m_taskManager = nullptr;
    QvxState* m_fontCache = nullptr;
    QvxState* m_renderer = nullptr;
    QvxJpegSystem* m_jpeg = nullptr;
    QvxZlibState* m_zlib = nullptr;
    QvxPNGState* m_png = nullptr;
    QvxState* m_video = nullptr;
    QvxState* m_sound = nullptr;
    QvxResourceTable* m_table = nullptr;
    VString m_baseDirectory;
    QvxReadConfinement m_scriptReads;
    QvxReadConfinement m_importReads;
    bool m_threadFlag = false;
    VArray<QvxResource*> m_keepAlive;
};
