/*
 * Binds a loaded movie frame by frame: a step takes the next published frame record, fills the
 * movie's binding from imports, then deferred resources, then packs fonts, and stores the outcome
 * in the bind state word. Four cursors (frame, import, deferred resource, font) remember the last
 * record handled in chains that the load may still be extending, so a step resumes where the
 * previous one stopped. Endings go through one routine that completes the binding before it wakes
 * waiters. The step takes the lock, and the routines below it rely on that. The context at the end
 * answers what resource makers ask during a step.
 */
#include "loader/bind/QvxBindProcess.h"

#include <cstring>

#include "kernel/heap/VMemoryHeap.h"
#include "loader/bind/QvxBindConfig.h"
#include "loader/bind/QvxBindData.h"
#include "loader/QvxFontFace.h"
#include "loader/QvxFontTexturePacker.h"
#include "loader/bind/QvxImportCommand.h"
#include "loader/loading/QvxLoadEnvironment.h"
#include "loader/loading/QvxLoaderCore.h"
#include "loader/states/QvxLogState.h"
#include "loader/movie/QvxMovieData.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "loader/movie/QvxMovieHeader.h"
#include "loader/movie/QvxMovieLoadData.h"
#include "loader/QvxPartMakers.h"
#include "loader/resource/QvxResourceBinding.h"
#include "loader/resource/QvxResourceMaker.h"
#include "loader/tags/QvxTagObserver.h"
#include "loader/loading/QvxUrl.h"
#include "loader/image/QvxTextureState.h"
#include "loader/image/QvxAtlasPacker.h"
#include "loader/image/QvxBitmapResource.h"
#include "loader/image/QvxImageInfo.h"
#include "loader/image/QvxImageMaker.h"
#include "loader/image/QvxImagePackingState.h"

namespace
{
// The threaded flag counts as threaded even without a task manager. With the no-imports flag the
// import records are still walked, but none is loaded. The quiet flag is added only to the first
// try at an exported copy, where a failure is followed by a second try.
constexpr uint32_t kLoadFlagThreaded = 0x40;
constexpr uint32_t kLoadFlagNoImports = 0x100000;
constexpr uint32_t kLoadFlagQuiet = 0x200000;

bool EndsWithNoCase(const VString& text, const char* suffix)
{
    // The length test comes first because the pointer arithmetic would otherwise start before the
    // text when the suffix is longer.
    size_t length = text.GetSize();
    size_t suffixLength = std::strlen(suffix);
    return length >= suffixLength && VString::CompareNoCase(text.ToCStr() + length - suffixLength, suffix) == 0;
}

// Font flags that a substituted font must share: italic and bold, and the encoding bits
// when the imported font has any.
bool SubstituteStyleMatches(uint32_t ownFlags, uint32_t importedFlags)
{
    // The test is one-sided. Imported 0x201 gives mask 0x303, so own flags 0x001 fail (0x001
    // against 0x201). Imported 0x001 gives mask 0x3, so own flags 0x201 pass (0x001 against
    // 0x001): encoding bits of the own font are ignored when the imported font has none.
    uint32_t mask = (importedFlags & 0x300) ? 0x303 : 0x3;
    return (ownFlags & mask) == (importedFlags & 0x303);
}

const char* NameOf(const QvxFontFace* font)
{
    // A missing font or name becomes the empty string, so the name comparison never receives null.
    const char* name = font ? font->Name() : nullptr;
    return name ? name : "";
}

QvxFontRecord* NextFont(QvxFontRecord* record)
{
    // The load may append to this chain while it is walked, hence the acquire load. The cast holds
    // because only the font chain is walked with this.
    return static_cast<QvxFontRecord*>(record->next.load(std::memory_order_acquire));
}
} // namespace

// ---------------------------------------------------------------------------------------
// Construction

QvxBindProcess::QvxBindProcess(QvxLoadEnvironment* environment, QvxMovieDefinition* definition,
                               const QvxImportStack* stack)
    : QvxLoaderTask(kQvxTaskBind, definition ? definition->Loader() : nullptr, environment)
{
    // Leaving here keeps m_bindData null: IsValid() answers false and a step answers cancelled
    // without touching anything.
    if (!definition || !definition->BindData() || !environment)
        return;
    // A reference is taken only for an entry that was stored, so the releases in the destructor
    // match exactly.
    for (const QvxImportStack* node = stack; node; node = node->next)
    {
        if (node->definition && m_importStack.PushBack(node->definition))
            node->definition->AddRef();
    }
    // This reference also keeps m_movie and m_loadData alive; both are borrowed from the bind
    // data. It must be set before IsThreaded() is called below, which reads the load flags through
    // it.
    m_bindData = definition->BindData();
    m_bindData->AddRef();
    m_movie = m_bindData->MovieData();
    m_loadData = m_movie->LoadData();
    m_exportedFile = (m_movie->HeaderFlags() & kQvxHeaderExported) != 0;

    QvxBindConfig* config = environment->GetBindConfig();
    auto packing = config ? static_cast<QvxImagePackingState*>(config->GetImagePacking()) : nullptr;
    // Exported movies get no packer, even when the configuration asks for image packing.
    if (packing && !m_exportedFile)
    {
        QvxImageCreationRecord record;
        record.log = environment->GetLog();
        record.heap = m_bindData->Heap();
        record.onLoadingThread = IsThreaded();
        // The packer draws ids from the same counter as the font packer in PackFonts, so ids
        // generated by the two do not collide within this pass.
        m_packer = packing->CreatePacker(&m_nextGeneratedId, config->GetImageMaker(), record);
        if (m_packer)
            m_packer->SetTarget(&m_bindData->Binding());
    }
}

QvxBindProcess::~QvxBindProcess()
{
    if (m_bindData)
    {
        {
            // The lock keeps this check from interleaving with a step. A pass that never started
            // keeps its state, but MarkDone() below still releases those who wait for its end.
            VLockGuard guard(m_lock);
            if (!m_ended && (m_bindData->GetBindState() & kQvxBindStateMask) == kQvxBindInProgress)
                m_bindData->SetBindStateLow(kQvxBindCancelled);
        }
        m_bindData->MarkDone();
        m_bindData->Release();
    }
    if (m_packer)
        m_packer->Release();
    for (uint32_t i = m_glyphSources.Size(); i-- > 0;)
        m_glyphSources[i]->Release();
    for (uint32_t i = m_importStack.Size(); i-- > 0;)
        m_importStack[i]->Release();
}

bool QvxBindProcess::IsThreaded() const
{
    QvxLoadEnvironment* environment = GetEnvironment();
    // Tells how the pass is set up, not which thread is calling: one of the two conditions is
    // enough.
    return (m_bindData && (m_bindData->LoadFlags() & kLoadFlagThreaded)) ||
           (environment && environment->GetTaskManager());
}

// ---------------------------------------------------------------------------------------
// The pass

uint32_t QvxBindProcess::RunToEnd()
{
    // This does not spin: with waiting on, a step returns "in progress" only after it has bound a
    // frame.
    uint32_t state;
    do
        state = BindNextFrame(true);
    while (state == kQvxBindInProgress);
    return state;
}

void QvxBindProcess::BindLoadedFrames()
{
    // Starts true only to enter the loop; Step() resets it. Testing the state alone would loop
    // forever once the published frames are used up, because the state stays "in progress" while
    // the load goes on.
    bool bound = true;
    while (bound && Step(false, &bound) == kQvxBindInProgress)
    {
    }
}

void QvxBindProcess::OnLoadCancelled()
{
    // Only the state word changes here. The next step finds a state other than "in progress" and
    // ends the pass with it.
    if (m_bindData)
        m_bindData->SetBindStateLow(kQvxBindCancelled);
}

void QvxBindProcess::Cancel(bool soft)
{
    if (!m_bindData)
        return;
    if (soft)
    {
        // The flag is set before the notification, so a pass woken by it finds the request and
        // leaves its wait.
        m_bindData->RequestCancel();
        // A pass that waits for frames sees the request.
        if (m_loadData)
            m_loadData->NotifyLoadUpdate();
    }
    else
    {
        // Waiters on the bind state learn of it at once, while the pass itself is closed by its
        // next step.
        m_bindData->SetBindStateLow(kQvxBindCancelled);
    }
}

uint32_t QvxBindProcess::BindNextFrame(bool wait)
{
    bool bound = false;
    return Step(wait, &bound);
}

uint32_t QvxBindProcess::Step(bool wait, bool* bound)
{
    *bound = false;
    for (;;)
    {
        const QvxFrameRecord* last;
        {
            VLockGuard guard(m_lock);
            // An ended pass repeats its result on later calls, so the load and the bind task may
            // both keep stepping it.
            if (m_ended)
                return m_result;
            if (!m_bindData || !m_loadData)
                return kQvxBindCancelled;
            // A state that is neither "not started" nor "in progress" was set elsewhere, by a
            // cancellation or because the movie was already bound. The pass then ends with that
            // state and binds no frame.
            uint32_t low = m_bindData->GetBindState() & kQvxBindStateMask;
            if (low == kQvxBindNotStarted)
                m_bindData->SetBindStateLow(kQvxBindInProgress);
            else if (low != kQvxBindInProgress)
                return EndPass(low);

            // The load's state is read before the frame chain: a load seen at its end has
            // published every frame it will publish.
            QvxLoadUpdateEvent* event = m_loadData->LoadUpdateEvent();
            // Whether the publisher has gone is read before the load state. In the other order, a
            // load that finished and went between the two reads would look like one that went
            // unfinished, and binding would fail.
            event->mutex.Lock();
            bool gone = event->publisherGone;
            event->mutex.Unlock();
            QvxMovieLoadData::LoadState loadState = m_loadData->GetLoadState();

            // The cursor holds the last bound frame, not the next one, because the next may not be
            // published yet.
            const QvxFrameRecord* next = m_lastFrame ? m_lastFrame->next.load(std::memory_order_acquire)
                                                     : m_loadData->FirstFrameRecord();
            if (next)
            {
                // A soft cancellation takes effect here, between frames, even when more frames are
                // ready.
                if (m_bindData->IsCancelRequested())
                    return EndPass(kQvxBindCancelled);
                // The cursor moves before binding, so a frame is not tried a second time, whatever
                // its outcome.
                m_lastFrame = next;
                *bound = true;
                return BindFrame(next);
            }
            // A cancelled load becomes a cancel request, which the next test turns into the end of
            // the pass.
            if (loadState == QvxMovieLoadData::kCancelled)
                m_bindData->RequestCancel();
            if (m_bindData->IsCancelRequested())
                return EndPass(kQvxBindCancelled);
            // Reached when the last frame was bound while the load was still running, so
            // BindFrame() could not tell that it was the last, and also for a finished load with
            // no frames at all.
            if (loadState == QvxMovieLoadData::kFinished)
                return CompleteBinding();
            if (loadState == QvxMovieLoadData::kFailed)
                return EndPass(kQvxBindFailed);
            // Nobody publishes any more and the load never finished: no frame will come.
            if (gone && loadState < QvxMovieLoadData::kFinished)
                return EndPass(kQvxBindFailed);
            if (!wait)
                return kQvxBindInProgress;
            // Copied under the lock, since another thread may bind frames and move m_lastFrame
            // during the wait.
            last = m_lastFrame;
        }

        // Wait for the next frame outside the lock: the load process may want to bind the
        // frame it publishes.
        QvxLoadUpdateEvent* event = m_loadData->LoadUpdateEvent();
        event->mutex.Lock();
        // The loop rechecks its conditions after a wake-up that brought nothing new. Leaving it
        // promises no frame: the outer loop takes the lock again and judges everything afresh, as
        // the awaited frame may already have been bound by the other caller.
        while (m_loadData->IsLoading() && !event->publisherGone && !m_bindData->IsCancelRequested() &&
               !(last ? last->next.load(std::memory_order_acquire) : m_loadData->FirstFrameRecord()))
            event->condition.Wait(&event->mutex);
        event->mutex.Unlock();
    }
}

QvxLoadRecord* QvxBindProcess::NextRecord(QvxLoadRecord* last, QvxLoadRecord* head) const
{
    // Null means that nothing is published after the cursor yet. Callers leave the cursor in place
    // then, and a later call picks up from the same record.
    return last ? last->next.load(std::memory_order_acquire) : head;
}

uint32_t QvxBindProcess::BindFrame(const QvxFrameRecord* frame)
{
    // The order matters: imports may fill indices that makers look at, and packing reads font
    // resources that both have put into the binding. When a step answers false, EndPass() has
    // already set m_result.
    if (!BindImports(frame->importCount))
        return m_result;
    if (!MakeDeferredResources(frame->deferredCount))
        return m_result;
    PackFonts(frame->fontCount);

    // The count is stored before the first-frame flag is raised, so a waiter woken by the flag
    // reads at least one bound frame.
    uint32_t frames = m_bindData->FramesBound() + 1;
    m_bindData->SetBindProgress(frames, frame->endOffset);
    if (frames == 1)
        m_bindData->AddBindFlags(kQvxBindFirstFrame);
    // The frames a finished load holds are all there are, whatever the header declared.
    if (!m_loadData->IsLoading() && frames >= m_loadData->FrameCount() &&
        !frame->next.load(std::memory_order_acquire))
        return CompleteBinding();
    // Not reached when the binding was completed above, since CompleteBinding() sends its own
    // report.
    ReportProgress();
    return kQvxBindInProgress;
}

uint32_t QvxBindProcess::CompleteBinding()
{
    // What the load registered after its last frame (resources defined behind the last
    // ShowFrame) is made as well.
    if (!BindImports(UINT32_MAX) || !MakeDeferredResources(UINT32_MAX))
        return m_result;
    PackFonts(UINT32_MAX);
    // The byte count jumps to the full file length, past the end offset of the last frame.
    m_bindData->SetBindProgress(m_bindData->FramesBound(), m_loadData->Header().fileLength);

    if (m_packer && !m_packerFinished)
    {
        // Bitmaps can be collected only while the definition lives. Without it the packer is still
        // finished below, just with nothing collected here.
        if (QvxMovieDefinition* definition = m_bindData->AcquireOwningDefinition())
        {
            struct Collector : QvxResourceVisitor
            {
                QvxAtlasPacker* packer;
                void Visit(QvxMovieDefinition*, QvxResource* resource, uint32_t, const char* exportName) override
                {
                    packer->CollectImage(resource, exportName);
                }
            } collector;
            collector.packer = m_packer;
            definition->ForEachResource(&collector, QvxMovieDefinition::kVisitBitmaps);
            definition->Release();
        }
    }
    // Packing comes before Complete() because the packer writes to this binding. EndPass() calls
    // FinishPacker() again, which then does nothing.
    FinishPacker();
    m_bindData->Binding().Complete();
    // Raised before the final state is set; SetBindStateLow() keeps flag bits, so a waiter that
    // sees "bound" sees this flag too.
    m_bindData->AddBindFlags(kQvxBindAllFrames);
    ReportProgress();
    return EndPass(kQvxBindBound);
}

uint32_t QvxBindProcess::EndPass(uint32_t low)
{
    // Cancelled and failed passes run through here as well, so their binding is completed too. The
    // state word follows the completed binding, and MarkDone() comes last: whoever wakes finds the
    // binding and the result settled.
    FinishPacker();
    m_bindData->Binding().Complete();
    m_bindData->SetBindStateLow(low);
    m_ended = true;
    m_result = low;
    m_bindData->MarkDone();
    return low;
}

void QvxBindProcess::FinishPacker()
{
    if (m_packer && !m_packerFinished)
    {
        // Set before the call, so PackAll() runs at most once per pass.
        m_packerFinished = true;
        m_packer->PackAll();
    }
}

void QvxBindProcess::ReportProgress()
{
    QvxLoadEnvironment* environment = GetEnvironment();
    QvxTagObserver* observer = environment ? environment->GetTagObserver() : nullptr;
    // The observer is optional. It is called with the pass lock held, so binding stands still
    // until it returns.
    if (!observer)
        return;
    QvxBindProgress progress;
    progress.url = m_loadData->Url();
    progress.bytesBound = m_bindData->BytesBound();
    progress.fileLength = m_loadData->Header().fileLength;
    progress.framesBound = m_bindData->FramesBound();
    progress.frameCount = m_loadData->FrameCount();
    observer->OnProgress(progress);
}

// ---------------------------------------------------------------------------------------
// Deferred resources and fonts

bool QvxBindProcess::MakeDeferredResources(uint32_t count)
{
    // A resource that cannot be made does not fail the movie; only a cancellation ends the pass
    // from here. A `count` larger than the chain is fine.
    QvxResourceBinding& binding = m_bindData->Binding();
    VMemoryHeap* heap = m_bindData->Heap();
    for (uint32_t i = 0; i < count; ++i)
    {
        QvxLoadRecord* next = NextRecord(m_lastDeferred, m_loadData->FirstDeferredRecord());
        if (!next)
            break;
        // Moved on before making, so skipped and failed records are not made again by a later
        // frame.
        m_lastDeferred = next;
        auto record = static_cast<QvxDeferredResourceRecord*>(next);

        // The maker sees what the binding holds already (a font an import substituted).
        QvxBindingEntry existing;
        binding.GetResourceData(&existing, record->bindIndex);
        QvxResourceHandle made(existing.resource);
        if (record->maker->MakeResource(record->data, &made, &m_context, heap))
        {
            QvxResource* resource = made.GetResource();
            // The maker kept what was there. Storing it again would replace the entry's binding
            // with this movie's, while an imported resource must stay paired with the binding of
            // the movie it came from.
            if (resource == existing.resource && existing.resource)
                continue;
            // Only images whose low type byte marks them as plain bitmaps are made known to the
            // packer, under their binding index, and only while the definition is alive.
            if (m_packer && resource && QvxBitmapResource::IsImageResource(resource) &&
                (resource->TypeCode() & 0xFF) == kQvxImageUseBitmap)
            {
                if (QvxMovieDefinition* definition = m_bindData->AcquireOwningDefinition())
                {
                    m_packer->MapId(record->bindIndex, resource);
                    definition->Release();
                }
            }
            // Made for this movie, so the entry is paired with this movie's own binding.
            binding.SetResourceData(record->bindIndex, resource, &binding);
        }
        else if (m_bindData->IsCancelRequested())
        {
            // A maker that fails after a cancel request is taken as interrupted, not as a failed
            // resource.
            EndPass(kQvxBindCancelled);
            return false;
        }
        else
        {
            // Empties the index, including a resource that an import may have put there.
            binding.SetResourceData(record->bindIndex, nullptr, nullptr);
        }
    }
    return true;
}

void QvxBindProcess::PackFonts(uint32_t count)
{
    // Each font in the array has a reference of its own, which keeps it alive during packing and
    // is dropped at the end.
    VArray<QvxResource*> fonts;
    const QvxResourceBinding& binding = m_bindData->Binding();
    for (uint32_t i = 0; i < count; ++i)
    {
        QvxLoadRecord* next = NextRecord(m_lastFont, m_loadData->FirstFontRecord());
        if (!next)
            break;
        // The cursor advances even when no packer is installed or configured, so those fonts are
        // not offered again.
        m_lastFont = next;
        QvxBindingEntry entry;
        binding.GetResourceData(&entry, static_cast<QvxFontRecord*>(next)->bindIndex);
        // An index with no resource is passed over, and so is a font that finds no memory in the
        // array.
        if (entry.resource && fonts.PushBack(entry.resource))
            entry.resource->AddRef();
    }
    QvxLoadEnvironment* environment = GetEnvironment();
    QvxBindConfig* config = environment ? environment->GetBindConfig() : nullptr;
    QvxFontTexturePacker* packer = QvxFontTexturePacker::Installed();
    if (!fonts.IsEmpty() && config && config->GetFontPackParams() && packer)
    {
        QvxFontPackRequest request;
        request.fonts = fonts.Data();
        request.fontCount = fonts.Size();
        request.fontPackParams = config->GetFontPackParams();
        request.imageCreator = config->GetImageMaker();
        request.rendererState = environment->GetRendererState();
        request.log = environment->GetLog();
        // The counter goes in by address, so ids used up here are skipped by later frames and by
        // the image packer.
        request.idCounter = &m_nextGeneratedId;
        request.bindStates = config;
        request.threaded = IsThreaded();
        packer->PackMovieFonts(request);
    }
    for (uint32_t i = fonts.Size(); i-- > 0;)
        fonts[i]->Release();
}

// ---------------------------------------------------------------------------------------
// Imports

bool QvxBindProcess::BindImports(uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        QvxLoadRecord* next = NextRecord(m_lastImport, m_loadData->FirstImportRecord());
        if (!next)
            break;
        // Advanced before the flag test, so skipped imports count as handled and take their share
        // of `count`.
        m_lastImport = next;
        if (m_bindData->LoadFlags() & kLoadFlagNoImports)
            continue;
        if (!BindImport(static_cast<QvxImportRecord*>(next)))
        {
            // Unlike a deferred resource, an import that cannot be loaded fails the whole movie.
            EndPass(kQvxBindFailed);
            return false;
        }
    }
    return true;
}

QvxMovieDefinition* QvxBindProcess::LoadImportedMovie(const VString& url)
{
    QvxLoadEnvironment* environment = GetEnvironment();
    QvxLoaderCore* core = GetCore();
    if (!environment || !core)
        return nullptr;
    // The stack holds the movies above this one, so its size is this movie's own depth. At the
    // limit the import fails, which also stops import chains that would never end.
    if (m_importStack.Size() >= kQvxMaxImportDepth)
    {
        QvxLogState::LogError(environment->GetLog(), "Error: Imports nested deeper than %u levels at '%s'\n",
                              kQvxMaxImportDepth, url.ToCStr());
        return nullptr;
    }
    // Held until loading returns, because the last chain node points to it.
    QvxMovieDefinition* owner = m_bindData->AcquireOwningDefinition();
    if (!owner)
        return nullptr;

    // The chain of movies binding an import, this one at its end.
    uint32_t depth = m_importStack.Size();
    VArray<QvxImportStack> nodes;
    // Sized once, before the links are taken: growing the array later could move the nodes and
    // leave the links dangling. With two movies on the stack there are three nodes, linked 0 to 1
    // to 2, the last being this movie.
    if (!nodes.Resize(depth + 1))
    {
        owner->Release();
        return nullptr;
    }
    for (uint32_t i = 0; i < depth; ++i)
        nodes[i].definition = m_importStack[i];
    nodes[depth].definition = owner;
    for (uint32_t i = 0; i < depth; ++i)
        nodes[i].next = &nodes[i + 1];

    QvxLoadEnvironment* importEnvironment = environment->Clone();
    QvxMovieDefinition* imported = nullptr;
    if (importEnvironment)
    {
        // Relative names resolve against this movie's directory.
        VString base = Qvx_TrimToDirectory(m_loadData->Url().ToCStr());
        uint32_t flags = m_bindData->LoadFlags() | 0x01;
        QvxFileLocation location;
        location.kind = 1;
        location.basePath = base.ToCStr();
        // "fonts.swf" has 9 characters; the first 5 are kept and ".qvx" is added, giving
        // "fonts.qvx". The length test leaves out a name that is nothing but the extension.
        if (m_exportedFile && url.GetSize() > 4 && EndsWithNoCase(url, ".swf"))
        {
            // An exported movie names the source of its imports; their exported copies
            // stand beside it.
            VString exported(url.ToCStr(), ptrdiff_t(url.GetSize() - 4));
            exported += ".qvx";
            location.url = exported.ToCStr();
            imported = core->LoadMovieDefinition(importEnvironment, location, flags | kLoadFlagQuiet, nodes.Data(), 0);
            if (!imported)
            {
                // The second try gets a fresh clone rather than the one used by the failed try.
                importEnvironment->Release();
                importEnvironment = environment->Clone();
            }
        }
        if (!imported && importEnvironment)
        {
            // Set anew because after a failed first try it points into `exported`, which no longer
            // exists.
            location.url = url.ToCStr();
            imported = core->LoadMovieDefinition(importEnvironment, location, flags, nodes.Data(), 0);
        }
        if (importEnvironment)
            importEnvironment->Release();
    }
    // The result carries a reference that BindImport() releases when it is done.
    owner->Release();
    return imported;
}

bool QvxBindProcess::BindFontLibraryImport(QvxImportRecord* record)
{
    const VString& url = record->url;
    // The suffix has 14 characters, so the bare file name is the shortest match; a directory
    // before it is allowed.
    if (url.GetSize() <= 13 || !EndsWithNoCase(url, "qvxfontlib.swf"))
        return false;
    QvxMovieDefinition* owner = m_bindData->AcquireOwningDefinition();
    if (!owner)
        return true; // the movie is going away: nothing to bind
    // Through the definition's own states, so that a state put into it wins.
    QvxState* library = owner->FetchState(kQvxStateFontLib);
    // Either a font library state or this name on the first symbol is enough. With neither, the
    // answer is false and the import is loaded like an ordinary movie.
    const bool placeholders =
        library || (!record->symbols.IsEmpty() && record->symbols[0].name == "$IMECandidateListFont");
    if (library)
        library->Release();
    owner->Release();
    if (!placeholders)
        return false;

    QvxResourceBinding& binding = m_bindData->Binding();
    auto make = Qvx_PartMakers().fontLibraryPlaceholder;
    for (const QvxImportRecord::Symbol& symbol : record->symbols)
    {
        // Without a maker, or when it answers null, the index keeps what it had, and the import
        // still counts as handled.
        QvxResource* font = make ? make(symbol.name.ToCStr(), &binding) : nullptr;
        if (!font)
            continue;
        binding.SetResourceData(symbol.bindIndex, font, &binding);
        font->Release();
    }
    // Import indices stay aligned with the import records.
    m_bindData->AppendImport(nullptr);
    return true;
}

bool QvxBindProcess::BindImport(QvxImportRecord* record)
{
    QvxLoadEnvironment* environment = GetEnvironment();
    QvxLogState* log = environment ? environment->GetLog() : nullptr;
    const VString& url = record->url;
    if (BindFontLibraryImport(record))
        return true;

    QvxMovieDefinition* imported = LoadImportedMovie(url);
    if (!imported)
        return false;
    // Bind data is compared, since that is what the symbols are written into. A self import still
    // has its symbols looked up, but it is not held: bind data with a reference on its own
    // definition would keep both alive forever.
    const bool self = imported->BindData() == m_bindData;
    if (self)
        QvxLogState::LogWarning(log, "Warning: Self recursive import detected in '%s'\n", url.ToCStr());

    QvxResourceBinding& binding = m_bindData->Binding();
    for (const QvxImportRecord::Symbol& symbol : record->symbols)
    {
        QvxBindingEntry entry;
        // The entry is stored with the exporting movie's binding, against which its resource is
        // resolved. A symbol that is not exported is logged and its index left alone; the import
        // still succeeds.
        if (imported->FindExport(&entry, symbol.name.ToCStr(), nullptr))
            binding.SetResourceData(symbol.bindIndex, entry.resource, entry.binding);
        else
            QvxLogState::LogError(log, "Import error: QvxResource '%s' is not exported from movie '%s'\n",
                                  symbol.name.ToCStr(), url.ToCStr());
    }

    // Every import takes its place in the imports array, so that import indices stay
    // aligned; the imported movie is held there as long as this movie uses its resources.
    m_bindData->AppendImport(self ? nullptr : imported);
    if (!self)
    {
        // The text may stand anywhere in the URL, directory names included.
        const bool glyphSource = std::strstr(url.ToCStr(), "_glyphs") != nullptr;
        if (glyphSource && m_glyphSources.PushBack(imported))
            imported->AddRef();

        QvxMovieLoadData* importedData = imported->MovieData()->LoadData();
        const QvxResourceBinding* importedBinding = imported->Binding();
        // This walks all fonts registered so far, not just those of the current frame. It runs
        // before the frame's deferred resources are made, so a font maker finds the substitute
        // already in the binding.
        for (QvxFontRecord* own = m_loadData->FirstFontRecord(); own; own = NextFont(own))
        {
            // Normally only fonts without glyphs are replaced; a glyph source may also replace
            // fonts that have some.
            if (!own->font || (own->font->GlyphCount() != 0 && !glyphSource))
                continue;
            for (QvxFontRecord* theirs = importedData ? importedData->FirstFontRecord() : nullptr; theirs;
                 theirs = NextFont(theirs))
            {
                // A candidate needs glyphs, the same name in whatever case, and a matching style.
                if (!theirs->font || theirs->font->GlyphCount() == 0 ||
                    VString::CompareNoCase(NameOf(own->font), NameOf(theirs->font)) != 0 ||
                    !SubstituteStyleMatches(own->font->Flags(), theirs->font->Flags()))
                    continue;
                QvxBindingEntry entry;
                importedBinding->GetResourceData(&entry, theirs->bindIndex);
                // The first matching font ends the search, even when its index holds no resource
                // and nothing is substituted.
                if (entry.resource)
                    binding.SetResourceData(own->bindIndex, entry.resource, entry.binding);
                break;
            }
        }
    }

    QvxBindConfig* config = environment ? environment->GetBindConfig() : nullptr;
    // Called after the symbols and fonts are bound, and for self imports as well.
    if (auto visitor = config ? static_cast<QvxImportVisitor*>(config->GetImportVisitor()) : nullptr)
    {
        if (QvxMovieDefinition* owner = m_bindData->AcquireOwningDefinition())
        {
            visitor->Visit(owner, imported, url.ToCStr());
            owner->Release();
        }
    }
    // Gives up the reference from loading; the imports array and the glyph source list have their
    // own.
    imported->Release();
    return true;
}

// ---------------------------------------------------------------------------------------
// What the makers of deferred resources see

QvxBindConfig* QvxBindProcess::Context::GetBindConfig()
{
    // Looked up on each call rather than kept. Like the getters below, it answers null when the
    // process has no environment, so makers must allow for that.
    QvxLoadEnvironment* environment = m_process.GetEnvironment();
    return environment ? environment->GetBindConfig() : nullptr;
}

QvxLogState* QvxBindProcess::Context::GetLog()
{
    QvxLoadEnvironment* environment = m_process.GetEnvironment();
    return environment ? environment->GetLog() : nullptr;
}

QvxTextureState* QvxBindProcess::Context::GetTextureState()
{
    QvxLoadEnvironment* environment = m_process.GetEnvironment();
    return environment ? environment->GetTextureState() : nullptr;
}

QvxJpegSystem* QvxBindProcess::Context::GetJpegSystem()
{
    QvxLoadEnvironment* environment = m_process.GetEnvironment();
    return environment ? environment->GetJpegSystem() : nullptr;
}

QvxPNGState* QvxBindProcess::Context::GetPngState()
{
    QvxLoadEnvironment* environment = m_process.GetEnvironment();
    return environment ? environment->GetPngState() : nullptr;
}

QvxResourceTable* QvxBindProcess::Context::GetResourceTable()
{
    QvxLoadEnvironment* environment = m_process.GetEnvironment();
    return environment ? environment->GetResourceTable() : nullptr;
}

bool QvxBindProcess::Context::IsOnLoadingThread()
{
    // Answers from the setup of the pass; the calling thread is not examined.
    return m_process.IsThreaded();
}

VString QvxBindProcess::Context::MakeUrl(const char* fileName)
{
    return MakeUrlOfKind(fileName, 2);
}

VString QvxBindProcess::Context::MakeUrlOfKind(const char* fileName, uint32_t locationKind)
{
    // The base directory is that of the movie being bound, so makers' file names resolve beside
    // it. The local string must live until the URL is built, because the location only points into
    // it.
    VString base = Qvx_TrimToDirectory(m_process.m_loadData->Url().ToCStr());
    QvxFileLocation location;
    location.kind = locationKind;
    location.url = fileName;
    location.basePath = base.ToCStr();
    QvxLoadEnvironment* environment = m_process.GetEnvironment();
    return environment ? environment->MakeUrl(location) : Qvx_BuildUrlDefault(location);
}

QvxResource* QvxBindProcess::Context::FindMovieResource(uint32_t id)
{
    QvxResourceHandle handle;
    // Two steps: the load data turns the id into a handle, then this movie's binding turns the
    // handle into a resource. An unknown id gives null.
    if (!m_process.m_loadData->HandleById(&handle, id))
        return nullptr;
    return m_process.m_bindData->Binding().ResolveHandle(handle);
}

const QvxResourceBinding* QvxBindProcess::Context::GetBinding()
{
    return &m_process.m_bindData->Binding();
}

uint32_t QvxBindProcess::Context::GetBoundMovieCount()
{
    // Counts only imports taken as glyph sources, not every imported movie.
    return m_process.m_glyphSources.Size();
}

bool QvxBindProcess::Context::GetBoundMovie(uint32_t index, QvxBoundMovie* out)
{
    if (index >= m_process.m_glyphSources.Size())
        return false;
    QvxMovieDefinition* movie = m_process.m_glyphSources[index];
    // Both pointers are borrowed. They hold while the process lives, since it keeps a reference on
    // each glyph source until its destructor.
    out->loadData = movie->MovieData()->LoadData();
    out->binding = movie->Binding();
    return true;
}
