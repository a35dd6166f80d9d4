/*
 * Captures what one load needs when it starts and holds on to it until the environment goes. The
 * constructor fetches the states in one call from a table of ids, a clone shares them with the
 * load of an imported movie, and the destructor gives back one reference for each. On top of them
 * it opens source files and turns file locations into URLs. Two read limits, for script loads and
 * for imports, filter those URLs; the Limit methods set them only under the default URL rule and
 * file opener, and the script limit uses the base directory set before it.
 */
#include "loader/loading/QvxLoadEnvironment.h"

#include <typeinfo>

#include "kernel/file/VFile.h"
#include "loader/QvxParseOptions.h"
#include "loader/bind/QvxBindConfig.h"
#include "loader/image/QvxJpegSystem.h"
#include "loader/image/QvxPNGState.h"
#include "loader/image/QvxTextureState.h"
#include "loader/loading/QvxFileOpener.h"
#include "loader/resource/QvxResource.h"
#include "loader/resource/QvxResourceTable.h"
#include "loader/states/QvxLogState.h"
#include "loader/states/QvxStateSet.h"
#include "loader/states/QvxZlibState.h"
#include "loader/tags/QvxTagObserver.h"

namespace
{
// The states an environment captures, in the order of its members.
const uint32_t kEnvironmentStates[] = {
    kQvxStateFileOpener, kQvxStateUrlBuilder, kQvxStateLog,  kQvxStateParseOptions,
    kQvxStateTagObserver, kQvxStateTaskManager, kQvxStateFontCache, kQvxStateRenderer,
    kQvxStateJpegSystem, kQvxStateZlib,        kQvxStatePNG,      kQvxStateVideoSupport,
    kQvxStateSoundSupport,
};
// Taken from the table, so that the array of fetched pointers and the fetch call agree on its
// size.
constexpr uint32_t kStateCount = sizeof kEnvironmentStates / sizeof kEnvironmentStates[0];

void Hold(QvxState* state)
{
    if (state)
        state->AddRef();
}

void Drop(QvxState* state)
{
    if (state)
        state->Release();
}
} // namespace

QvxLoadEnvironment::QvxLoadEnvironment(QvxStateSet* states, QvxResourceTable* table, const QvxBindConfig* bindConfig)
    : m_table(table)
{
    // Copied in both cases, so that the environment owns a configuration of its own to release.
    m_bindConfig = bindConfig ? new QvxBindConfig(*bindConfig) : new QvxBindConfig(states);
    // Starts all null, which is what remains when no state set is given.
    QvxState* fetched[kStateCount] = {};
    if (states)
        states->FetchStates(fetched, kEnvironmentStates, kStateCount);
    // The indexes follow kEnvironmentStates and the casts are unchecked: an id inserted into the
    // table shifts the ones after it here. The pointers are taken without Hold although the
    // destructor drops each, so the fetch has to deliver them with a reference.
    m_fileOpener = static_cast<QvxFileOpener*>(fetched[0]);
    m_urlBuilder = static_cast<QvxUrlBuilder*>(fetched[1]);
    m_log = static_cast<QvxLogState*>(fetched[2]);
    m_parseOptions = static_cast<QvxParseOptions*>(fetched[3]);
    m_tagObserver = static_cast<QvxTagObserver*>(fetched[4]);
    m_taskManager = fetched[5];
    m_fontCache = fetched[6];
    m_renderer = fetched[7];
    m_jpeg = static_cast<QvxJpegSystem*>(fetched[8]);
    m_zlib = static_cast<QvxZlibState*>(fetched[9]);
    m_png = static_cast<QvxPNGState*>(fetched[10]);
    m_video = fetched[11];
    m_sound = fetched[12];
    if (m_table)
        m_table->AddRef();
}

// The reference count starts afresh. The import limit is copied, so it reaches imports of imports;
// the script limit is left at its default, as are the base directory, thread flag and kept
// resources.
QvxLoadEnvironment::QvxLoadEnvironment(const QvxLoadEnvironment& other)
    : VRefCounted(), m_fileOpener(other.m_fileOpener), m_urlBuilder(other.m_urlBuilder), m_log(other.m_log),
      m_parseOptions(other.m_parseOptions), m_tagObserver(other.m_tagObserver), m_taskManager(other.m_taskManager),
      m_fontCache(other.m_fontCache), m_renderer(other.m_renderer), m_jpeg(other.m_jpeg), m_zlib(other.m_zlib),
      m_png(other.m_png), m_video(other.m_video), m_sound(other.m_sound), m_table(other.m_table),
      m_importReads(other.m_importReads)
{
    m_bindConfig = other.m_bindConfig ? new QvxBindConfig(*other.m_bindConfig) : nullptr;
    // The casts give the list one element type. It must name the same members as the list in the
    // destructor, or references get out of balance.
    for (QvxState* state : {static_cast<QvxState*>(m_fileOpener), static_cast<QvxState*>(m_urlBuilder),
                            static_cast<QvxState*>(m_log), static_cast<QvxState*>(m_parseOptions),
                            static_cast<QvxState*>(m_tagObserver), m_taskManager, m_fontCache, m_renderer,
                            static_cast<QvxState*>(m_jpeg), static_cast<QvxState*>(m_zlib),
                            static_cast<QvxState*>(m_png), m_video, m_sound})
        Hold(state);
    if (m_table)
        m_table->AddRef();
}

QvxLoadEnvironment* QvxLoadEnvironment::Clone() const
{
    return new QvxLoadEnvironment(*this);
}

QvxLoadEnvironment::~QvxLoadEnvironment()
{
    // Kept resources go first, while the states and the table are still held.
    for (QvxResource* resource : m_keepAlive)
        resource->Release();
    m_keepAlive.Clear();
    for (QvxState* state : {static_cast<QvxState*>(m_fileOpener), static_cast<QvxState*>(m_urlBuilder),
                            static_cast<QvxState*>(m_log), static_cast<QvxState*>(m_parseOptions),
                            static_cast<QvxState*>(m_tagObserver), m_taskManager, m_fontCache, m_renderer,
                            static_cast<QvxState*>(m_jpeg), static_cast<QvxState*>(m_zlib),
                            static_cast<QvxState*>(m_png), m_video, m_sound})
        Drop(state);
    if (m_table)
        m_table->Release();
    if (m_bindConfig)
        m_bindConfig->Release();
}

void QvxLoadEnvironment::SetBaseDirectory(const char* movieUrl)
{
    m_baseDirectory = Qvx_TrimToDirectory(movieUrl);
}

VFile* QvxLoadEnvironment::OpenSourceFile(const char* url, uint32_t loadFlags)
{
    // A null log silences both the message below and those of OpenFileEx.
    QvxLogState* log = (loadFlags & kQvxLoadQuiet) ? nullptr : m_log;
    if (!m_fileOpener)
    {
        QvxLogState::LogError(log, "Error: QvxLoader failed to open '%s', QvxFileOpener not installed\n",
                              url ? url : "");
        return nullptr;
    }
    return m_fileOpener->OpenFileEx(url, log, kFileOpenRead | kFileOpenBuffered, 0666);
}

VString QvxLoadEnvironment::MakeUrl(const QvxFileLocation& location) const
{
    // A host's builder has the last word: its URL is returned without passing the read limits.
    if (m_urlBuilder)
        return m_urlBuilder->BuildUrl(location);
    VString url = Qvx_BuildUrlDefault(location);
    // Kind 1 is not among these, so a location meets one limit at most; kinds such as 2 and 5 meet
    // none here.
    const bool scriptKind = location.kind == 0 || location.kind == 3 || location.kind == 4 || location.kind == 6;
    if (scriptKind && m_scriptReads.IsActive() && !m_scriptReads.Admits(location.url, url.ToCStr(), m_log))
        return VString();
    if (location.kind == 1 && m_importReads.IsActive() && !m_importReads.Admits(location.url, url.ToCStr(), m_log))
        return VString();
    return url;
}

// The exact class is compared, so even a derived opener that overrides nothing counts as the
// host's.
bool QvxLoadEnvironment::HasSdkFileRules() const
{
    // A host's URL builder or file opener (a class of its own, not the default) decides
    // where its files are.
    return !m_urlBuilder && m_fileOpener && typeid(*m_fileOpener) == typeid(QvxFileOpener);
}

void QvxLoadEnvironment::LimitScriptReads(bool confined)
{
    if (!HasSdkFileRules())
        return;
    // The directory is read now; a later SetBaseDirectory does not move the limit. The import
    // limit is replaced too, so a different one has to be set after this call.
    m_scriptReads = QvxReadConfinement(m_baseDirectory.ToCStr(), confined);
    m_importReads = m_scriptReads;
}

void QvxLoadEnvironment::LimitImportReads(const char* directory, bool confined)
{
    if (HasSdkFileRules())
        m_importReads = QvxReadConfinement(directory, confined);
}

bool QvxLoadEnvironment::KeepAlive(QvxResource* resource)
{
    // The reference is taken only once the array has the entry. A resource added twice has two
    // entries and two references, and the destructor releases both.
    if (!resource || !m_keepAlive.PushBack(resource))
        return false;
    resource->AddRef();
    return true;
}

QvxTextureState* QvxLoadEnvironment::GetTextureState() const
{
    // The state under the renderer's id is always a texture state.
    return m_renderer && m_renderer->GetStateId() == kQvxStateRenderer ? static_cast<QvxTextureState*>(m_renderer)
                                                                       : nullptr;
}
