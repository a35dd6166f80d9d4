/*
 * Reads a movie's tag stream from the header to the end and turns it into frames that a binder or
 * waiters can use while reading goes on. ReadHeader has to succeed before ReadFrames, because it
 * sets up the stream, the header and the end of the tag stream. ReadFrames passes tags to their
 * loaders, which call back to append commands, records and resources. At a show-frame tag
 * CloseFrame moves the gathered commands into the load data's arena, publishes the frame and
 * starts the next one empty. Cancelling is a request kept in the load data, which the reading loop
 * looks at between tags.
 */
#include "loader/loading/QvxLoadProcess.h"

#include <cstring>
#include <new>

#include "kernel/heap/VMemoryHeap.h"
#include "loader/bind/QvxBindConfig.h"
#include "loader/tags/QvxBitmapTagLoaders.h"
#include "loader/QvxFrameCommand.h"
#include "loader/loading/QvxLoadEnvironment.h"
#include "loader/movie/QvxMovieData.h"
#include "loader/movie/QvxMovieLoadData.h"
#include "loader/QvxPartMakers.h"
#include "loader/QvxParseOptions.h"
#include "loader/resource/QvxResourceHandle.h"
#include "loader/resource/QvxResourceMaker.h"
#include "loader/tags/QvxTagCode.h"
#include "loader/tags/QvxTagLoaderTables.h"
#include "loader/tags/QvxTagObserver.h"
#include "loader/tags/QvxTagWalk.h"
#include "loader/image/QvxTextureState.h"
#include "loader/image/QvxBitmapResource.h"
#include "loader/image/QvxImageMaker.h"
#include "loader/image/QvxImageResourceMakers.h"

namespace
{
// Waiters are woken after a thirtieth of the file (at least this much) has been read
// since the last wake-up, or for a tag larger than this.
constexpr int64_t kMinSignalBytes = 8192;
} // namespace

QvxImportRecord::~QvxImportRecord() = default;

// The data is untyped here, so its reference is taken and given back through the maker, which has
// to be the one that knows its type.
QvxDeferredResourceRecord::QvxDeferredResourceRecord(QvxResourceMaker* maker, void* data, uint32_t bindIndex)
    : maker(maker), data(data), bindIndex(bindIndex)
{
    maker->AddRef(data);
}

QvxDeferredResourceRecord::~QvxDeferredResourceRecord()
{
    maker->Release(data);
}

// Holds the movie, its load data and the environment for the life of the process. The stream
// starts without a file and gets one in ReadHeader. The parse flags are read once here.
QvxLoadProcess::QvxLoadProcess(QvxMovieData* movie, QvxLoadEnvironment* environment, uint32_t loadFlags)
    : m_movie(movie), m_loadData(movie->LoadData()), m_environment(environment), m_loadFlags(loadFlags),
      m_stream(static_cast<VFile*>(nullptr), nullptr, nullptr)
{
    m_movie->AddRef();
    if (m_loadData)
        m_loadData->AddRef();
    m_environment->AddRef();
    if (QvxParseOptions* options = m_environment->GetParseOptions())
        m_parseFlags = options->GetFlags();
}

QvxLoadProcess::~QvxLoadProcess()
{
    delete m_jpegTables;
    m_stream.Close();
    // Commands that never reached a closed frame are destroyed while the load data, environment
    // and movie they may refer to are still held.
    DiscardCommands(m_mainFrame);
    DiscardCommands(m_spriteFrame);
    DiscardCommands(m_initActions);
    if (m_loadData)
    {
        // Other holders can keep the load data longer than this process, so it is told before the
        // reference goes that its publisher has ended.
        m_loadData->MarkPublisherGone();
        m_loadData->Release();
    }
    m_environment->Release();
    m_movie->Release();
}

QvxLogState* QvxLoadProcess::GetLog()
{
    return m_environment->GetLog();
}

QvxParseOptions* QvxLoadProcess::GetParseOptions()
{
    return m_environment->GetParseOptions();
}

// Needs a movie with load data, as do the path pool, the handle lookup and the generated ids;
// ReadHeader returns false without it.
VMemoryHeap* QvxLoadProcess::GetMovieHeap()
{
    return m_loadData->Heap();
}

QvxPathPagePool* QvxLoadProcess::GetPathPool()
{
    return &m_loadData->PathPool();
}

bool QvxLoadProcess::HandleById(QvxResourceHandle* out, uint32_t id)
{
    if (m_loadData->HandleById(out, id))
        return true;
    // On a miss the handle is emptied, so a caller that ignores the result does not go on with an
    // older resource.
    out->Clear();
    return false;
}

uint32_t QvxLoadProcess::NextGeneratedId()
{
    return m_loadData->NextGeneratedId();
}

uint32_t QvxLoadProcess::ExporterFlags()
{
    return IsExportedMovie() ? m_header.exporterInfo.exporterFlags : 0;
}

bool QvxLoadProcess::AddDeferredGradient(QvxResourceHandle* out, uint32_t id, QvxGradientDef* gradient)
{
    // The gradient image is made at bind time; a fill whose registration fails keeps no
    // handle and its image is made when it is first drawn.
    if (AddDeferredResource(out, id, Qvx_PartMakers().gradient, gradient))
        return true;
    out->Clear();
    return false;
}

void QvxLoadProcess::NoteRepeatingImage(const QvxResourceHandle& image)
{
    // The set is keyed by 32 bits, so the upper half of the handle's word is folded into the
    // lower: 0x0000000100000005 gives 5 ^ 1 = 4. Whoever looks an image up in the set has to fold
    // the word the same way.
    if (m_repeatingImages)
        m_repeatingImages->Set(uint32_t(uint64_t(image.GetWord()) ^ (uint64_t(image.GetWord()) >> 32)), true);
}

bool QvxLoadProcess::IsExportedMovie() const
{
    return (m_header.headerFlags & kQvxHeaderExported) != 0 || m_header.exporterInfo.exporterVersion != 0;
}

bool QvxLoadProcess::ReadHeader(VFile* file)
{
    if (!m_loadData || !file)
        return false;
    QvxHeaderReadRecord record;
    record.stream = &m_stream;
    record.file = file;
    record.log = GetLog();
    record.zlib = m_environment->GetZlibState();
    record.parseOptions = m_environment->GetParseOptions();
    record.trace = true;
    if (!Qvx_ReadMovieHeader(&record))
        return false;
    // Copied only after a successful read, so a refused file leaves the members as they were.
    // BeginLoading comes last, when the header it is given is complete.
    m_header = record.header;
    m_headerStart = record.headerStart;
    m_tagStreamEnd = record.tagStreamEnd;
    m_loadData->BeginLoading(m_header);
    return true;
}

void QvxLoadProcess::ReadFrames(QvxFrameBinder* binder)
{
    if (!m_loadData)
        return;
    QvxStream& stream = m_stream;
    m_loadData->SizeFrameLists(m_header.frameCount);
    if (IsParseTraceOn())
    {
        stream.TraceRectangle(m_header.frameRect);
        LogParse("Note: SWF Frame Rate = %f, Frames = %d\n", double(m_header.frameRate), int(m_header.frameCount));
    }

    m_loadData->SetTagCount(0);
    uint32_t tagCount = 0;
    int64_t sinceSignal = 0;
    // A file of 3,000,000 bytes gives a threshold of 100,000; one of 60,000 would give 2,000 and
    // is raised to 8,192, so small files do not wake waiters for every few tags.
    int64_t threshold = int64_t(m_header.fileLength / 30);
    if (threshold < kMinSignalBytes)
        threshold = kMinSignalBytes;
    bool signalPending = false;

    while (stream.Tell() < m_tagStreamEnd)
    {
        // Looked at once per tag, so a cancel takes effect after the tag being read. The open
        // commands are destroyed and the binder is told before loading ends as cancelled.
        if (m_loadData->IsCancelRequested())
        {
            DiscardCommands(m_mainFrame);
            DiscardCommands(m_spriteFrame);
            DiscardCommands(m_initActions);
            if (binder)
                binder->OnLoadCancelled();
            m_loadData->EndLoading(QvxMovieLoadData::kCancelled, GetLog());
            return;
        }

        // Cleared so that the check below speaks of this tag's header alone, not of an earlier
        // loader that read too far.
        stream.ClearPastEnd();
        QvxTagInfo info;
        uint32_t code = stream.EnterTag(&info);
        if (stream.IsPastEnd() || info.TagDataOffset > m_tagStreamEnd)
        {
            // A header that does not fit in front of the end: the data has run out.
            LogWarning("Warning: QvxLoader - the data ends at offset %lld, before the end of the tag stream at %lld\n",
                       (long long)info.TagOffset, (long long)m_tagStreamEnd);
            stream.LeaveTag();
            // Leaves the loop only: commands gathered so far still become a last frame below.
            break;
        }

        // Counts the tag just entered, before its body is read. Waiters are therefore woken ahead
        // of a large tag instead of after it, but only if a frame was closed since the last
        // wake-up. The first frame is announced at the very next tag, whatever its size.
        sinceSignal += info.TagLength;
        if (signalPending &&
            (m_loadData->LoadedFrameCount() == 1 || sinceSignal > threshold || info.TagLength > kMinSignalBytes))
        {
            m_loadData->NotifyLoadUpdate();
            sinceSignal = 0;
            signalPending = false;
        }

        ReportTag(info, 0);
        if (code != kQvxTagShowFrame)
        {
            DispatchTag(info);
            // A loader that read from a stream of its own is done with it.
            m_alternateStream = nullptr;
            // A sprite's loader leaves the mode switched. Going back here, before the next tag,
            // makes sure that a show-frame tag in this loop closes a frame of the main timeline.
            if (m_mode != kMainTimeline)
                EndSprite();
        }
        // Done before CloseFrame, which takes the frame's end offset from the stream position and
        // so needs it behind the whole tag.
        stream.LeaveTag();
        m_loadData->SetTagCount(++tagCount);

        if (code == kQvxTagShowFrame)
        {
            if (!CloseFrame(false))
                return;
            LogParse("  ShowFrame\n");
            signalPending = true;
            if (binder)
                binder->BindLoadedFrames();
        }
        else if (code == kQvxTagEnd && stream.Tell() < m_tagStreamEnd)
        {
            LogWarning("Warning: QvxLoader - QvxStream-end tag hit, but not at the end of the file yet; stopping for "
                       "safety\n");
            break;
        }
    }

    // Commands after the last show-frame tag, or in a movie without one, become a final frame.
    // CloseFrame(true) then also ends the loading, hence the return before the EndLoading below.
    if (!m_mainFrame.IsEmpty() || !m_initActions.IsEmpty())
    {
        if (CloseFrame(true) && binder)
            binder->BindLoadedFrames();
        return;
    }
    m_loadData->EndLoading(QvxMovieLoadData::kFinished, GetLog());
}

void QvxLoadProcess::DispatchTag(const QvxTagInfo& info)
{
    const uint32_t code = info.TagType;
    // The exporter info tag lies just below the range and is passed on in any movie.
    if (code > kQvxTagExporterInfo && code <= kQvxLastExporterTag && !IsExportedMovie())
    {
        // Exporter tags name files beside the movie; a plain SWF has no business doing so.
        LogWarning("Warning: QvxLoader - exporter tag %u in a movie that is not in the exported format, skipped\n",
                   code);
        return;
    }
    if (QvxTagLoader loader = Qvx_FindTagLoader(code))
    {
        loader(this, info);
        return;
    }
    LogParse("*** no tag loader for type %d\n", int(code));
    GetCurrentStream()->TraceTagBytes();
}

// With `cancel` only a request is made, and ReadFrames tells its binder when it sees it. Without
// it the load data is left alone and the binder is told directly.
void QvxLoadProcess::Abandon(bool cancel)
{
    if (cancel)
    {
        if (m_loadData)
            m_loadData->RequestCancel();
    }
    else if (m_frameBinder)
    {
        m_frameBinder->OnLoadCancelled();
    }
}

// The previous stream is returned so that a nested user can put it back. ReadFrames resets it to
// null after each dispatched tag, so a stream set by a loader has to last only until that loader
// returns.
QvxStream* QvxLoadProcess::SetAlternateStream(QvxStream* stream)
{
    QvxStream* previous = m_alternateStream;
    m_alternateStream = stream;
    return previous;
}

// In SWF, DefineShape (2) and DefineShape2 (22) store colours as three bytes; from DefineShape3
// (32) on an alpha byte follows. The wrong choice would shift everything read after the colour.
VColor QvxLoadProcess::ReadShapeColor(uint32_t tagCode)
{
    return tagCode > kQvxTagDefineShape2 ? GetCurrentStream()->ReadColorRgba() : GetCurrentStream()->ReadColorRgb();
}

void QvxLoadProcess::BeginSprite(QvxSpriteFrameSink* sprite)
{
    m_mode = kInsideSprite;
    m_sprite = sprite;
}

// Commands the sprite gathered after its last closed frame are dropped, since no show-frame tag
// claimed them.
void QvxLoadProcess::EndSprite()
{
    DiscardCommands(m_spriteFrame);
    m_mode = kMainTimeline;
    m_sprite = nullptr;
}

void QvxLoadProcess::ReportTag(const QvxTagInfo& info, int insideSprite)
{
    QvxTagObserver* observer = m_environment->GetTagObserver();
    if (!observer)
        return;
    // One record is refilled for each report, so its values hold only until the next tag. The URL
    // is the same for the whole movie and is copied just once.
    QvxTagRecord& record = m_tagRecord;
    if (!m_tagRecordHasUrl)
    {
        record.url = m_loadData->Url();
        m_tagRecordHasUrl = true;
    }
    record.TagType = info.TagType;
    record.TagOffset = info.TagOffset;
    record.TagLength = info.TagLength;
    record.TagDataOffset = info.TagDataOffset;
    observer->OnTag(record, insideSprite);
}

// --- Frames ------------------------------------------------------------------------------

bool QvxLoadProcess::AppendFrameCommand(QvxFrameCommand* command)
{
    if (!command)
        return false;
    if (!CurrentFrameList().PushBack(command))
    {
        command->~QvxFrameCommand();
        return false;
    }
    return true;
}

bool QvxLoadProcess::AppendInitActionCommand(QvxFrameCommand* command)
{
    if (!command)
        return false;
    if (!m_initActions.PushBack(command))
    {
        command->~QvxFrameCommand();
        return false;
    }
    return true;
}

// Runs the destructors without freeing memory, so the commands' storage has to belong to someone
// else, and a command must not come from plain new.
void QvxLoadProcess::DiscardCommands(CommandList& list)
{
    for (QvxFrameCommand* command : list)
        command->~QvxFrameCommand();
    list.Clear();
}

// Moves the pointers into an arena block of exact size. An empty list succeeds with a null array
// and a count of 0. If the block cannot be had, the commands are destroyed, so the list is empty
// on every return.
bool QvxLoadProcess::HandOver(CommandList& list, QvxFrameTagList* out)
{
    *out = QvxFrameTagList();
    uint32_t count = list.Size();
    if (count == 0)
        return true;
    void* block = m_loadData->Arena().Alloc(size_t(count) * sizeof(QvxFrameCommand*));
    if (!block)
    {
        DiscardCommands(list);
        return false;
    }
    memcpy(block, list.Data(), size_t(count) * sizeof(QvxFrameCommand*));
    out->commands = static_cast<QvxFrameCommand**>(block);
    out->count = count;
    // Clears the pointers without running destructors, because the commands now belong to the
    // frame.
    list.Clear();
    return true;
}

bool QvxLoadProcess::CloseFrame(bool last)
{
    // A sprite's frame goes to its sink and gets no frame record. The import, deferred and font
    // counts are left alone, so records met inside a sprite belong to the main frame around it.
    if (m_mode == kInsideSprite)
    {
        QvxFrameTagList frame;
        if (HandOver(m_spriteFrame, &frame) && (!m_sprite || m_sprite->AddFrame(frame)))
            return true;
        m_loadData->PublishFrame(nullptr, false);
        return false;
    }

    QvxFrameTagList frame;
    QvxFrameTagList initActions;
    bool kept = HandOver(m_mainFrame, &frame) && HandOver(m_initActions, &initActions) &&
                m_loadData->StoreFrameTags(frame) && m_loadData->StoreInitActionTags(initActions);
    QvxFrameRecord* record = nullptr;
    if (kept)
    {
        void* block = m_loadData->Arena().Alloc(sizeof(QvxFrameRecord));
        if (block)
        {
            record = new (block) QvxFrameRecord;
            // Read before publishing, so it is the number of frames loaded before this one.
            record->frameIndex = m_loadData->LoadedFrameCount();
            int64_t end = m_stream.Tell() - m_headerStart;
            // Relative to the start of the header and clamped to 32 bits: with the header at 100
            // and the stream at 1,124 it is 1,024. A negative distance becomes 0, one above
            // 4,294,967,295 becomes that value.
            record->endOffset = end < 0 ? 0 : end > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(end);
            record->importCount = m_frameImports;
            record->deferredCount = m_frameDeferred;
            record->fontCount = m_frameFonts;
            record->firstImport = m_firstImport;
            record->firstDeferred = m_firstDeferred;
            record->firstFont = m_firstFont;
        }
    }
    // Reset only after being copied into the record, and also when no record was made, so that the
    // next frame counts just its own.
    m_frameImports = m_frameDeferred = m_frameFonts = 0;
    m_firstImport = m_firstDeferred = m_firstFont = nullptr;
    if (!m_loadData->PublishFrame(record, false))
    {
        LogError("Error: QvxLoader - out of memory for the frames of '%s'\n", m_loadData->Url().ToCStr());
        return false;
    }
    if (last)
        m_loadData->EndLoading(QvxMovieLoadData::kFinished, GetLog());
    return true;
}

// --- Records -------------------------------------------------------------------------------

void QvxLoadProcess::AddImport(QvxImportRecord* record)
{
    // The index runs through the whole movie while the count restarts with each frame: two imports
    // in the first frame get 0 and 1, and one in the second gets 2 with a frame count of 1.
    record->importIndex = m_importCounter++;
    m_loadData->AppendImportRecord(record);
    if (!m_firstImport)
        m_firstImport = record;
    ++m_frameImports;
}

// A frame remembers its first record and a count, so records have to be noted in the order in
// which they were appended.
void QvxLoadProcess::NoteDeferredRecord(QvxLoadRecord* record)
{
    if (!m_firstDeferred)
        m_firstDeferred = record;
    ++m_frameDeferred;
}

void QvxLoadProcess::NoteFontRecord(QvxLoadRecord* record)
{
    if (!m_firstFont)
        m_firstFont = record;
    ++m_frameFonts;
}

bool QvxLoadProcess::AddDeferredResource(QvxResourceHandle* out, uint32_t id, QvxResourceMaker* maker, void* data)
{
    // No maker: the part that makes this kind of resource is not installed.
    if (!maker)
        return false;
    QvxResourceHandle handle;
    void* block = m_loadData->Arena().Alloc(sizeof(QvxDeferredResourceRecord));
    // The block is asked for first, so a failed allocation leaves no handle registered under the
    // id.
    if (!block || !m_loadData->AddDeferredHandle(&handle, id))
    {
        LogError("Error: QvxLoader - out of memory for resource %u\n", id);
        return false;
    }
    // The bind index ties the record to the handle: what the maker produces at bind time is found
    // through it.
    auto record = new (block) QvxDeferredResourceRecord(maker, data, handle.GetBindIndex());
    m_loadData->AppendDeferredRecord(record);
    NoteDeferredRecord(record);
    if (out)
        *out = handle;
    return true;
}

// A font gets two records with the same bind index: a deferred one, from which the maker builds
// the resource, and a font record that carries the id and the face. Without a font maker neither
// is added.
bool QvxLoadProcess::AddFontResource(QvxResourceHandle* out, uint32_t id, QvxFontFace* font)
{
    QvxResourceHandle handle;
    if (!AddDeferredResource(&handle, id, Qvx_PartMakers().font, font))
        return false;
    void* block = m_loadData->Arena().Alloc(sizeof(QvxFontRecord));
    if (!block)
    {
        LogError("Error: QvxLoader - out of memory for font %u\n", id);
        return false;
    }
    auto record = new (block) QvxFontRecord(id, font, handle.GetBindIndex());
    m_loadData->AppendFontRecord(record);
    NoteFontRecord(record);
    if (out)
        *out = handle;
    return true;
}

// Null means that the image data is kept and the resource is made when the movie is bound.
QvxImageMaker* QvxLoadProcess::ImageCreatorFor(uint32_t loadFlags) const
{
    QvxBindConfig* config = m_environment->GetBindConfig();
    QvxImageMaker* creator = config ? config->GetImageMaker() : nullptr;
    if (!creator || creator->KeepsImageData() || (loadFlags & kQvxLoadNoImageCreator))
        return nullptr;
    return creator;
}

// Asks the same question as AddImageResource, with the same flags, so that an image is allocated
// to suit the path it will take: the global heap when a creator uses it at once, else the movie's
// image heap.
VMemoryHeap* QvxLoadProcess::ImageHeap()
{
    if (ImageCreatorFor(m_loadFlags))
        return VMemory::GlobalHeap;
    VMemoryHeap* heap = m_loadData->ImageHeap();
    return heap ? heap : VMemory::GlobalHeap;
}

void QvxLoadProcess::AddImageResource(uint32_t id, QvxImage* image)
{
    QvxImageMaker* creator = ImageCreatorFor(m_loadFlags);
    if (!creator)
    {
        AddDeferredResource(nullptr, id, &QvxImageDataMaker::Instance(), image);
        return;
    }
    QvxImageCreationRecord record;
    // A null image is allowed and makes an empty image resource.
    record.kind = image ? kQvxImageCreateFromImage : kQvxImageCreateEmpty;
    record.use = 1;
    record.image = image;
    record.rendererState = m_environment->GetTextureState();
    record.log = GetLog();
    record.jpegSystem = m_environment->GetJpegSystem();
    record.pngState = m_environment->GetPngState();
    record.heap = m_loadData->Heap();
    record.onLoadingThread = m_environment->IsOnLoadingThread();
    QvxImageInfo* info = creator->MakeImage(record);
    if (!info && image)
    {
        // No texture could be made (no renderer, or it refused): the id still gets an
        // image resource, without an image, so that references to it find one.
        LogError("Error: QvxLoader - the image of bitmap %u could not be made\n", id);
        record.kind = kQvxImageCreateEmpty;
        record.image = nullptr;
        info = creator->MakeImage(record);
    }
    if (!info)
        return;
    QvxBitmapResource* resource = new (m_loadData->Heap()) QvxBitmapResource(info, 1);
    // Gives up the reference from MakeImage; the resource has to hold one of its own by now.
    info->Release();
    if (!resource)
        return;
    // Inside a sprite the resource is not registered under the id, and the release below gives up
    // the only reference taken here.
    if (IsMainTimeline())
        m_loadData->AddHandle(id, resource);
    resource->Release();
}

void QvxLoadProcess::SetJpegTables(QvxJpegTables* tables)
{
    // The process owns the tables. Setting the ones it already has must not delete them, and null
    // just drops the old ones.
    if (tables == m_jpegTables)
        return;
    delete m_jpegTables;
    m_jpegTables = tables;
}

// --- Logging -------------------------------------------------------------------------------

void QvxLoadProcess::Log(uint32_t type, const char* format, va_list args)
{
    if (QvxLogState* log = GetLog())
        log->LogMessageVarg(type, format, args);
}

void QvxLoadProcess::LogError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Log(kQvxLogError, format, args);
    va_end(args);
}

void QvxLoadProcess::LogWarning(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Log(kQvxLogWarning, format, args);
    va_end(args);
}

void QvxLoadProcess::LogParse(const char* format, ...)
{
    // Tested before the arguments are touched, so parse messages cost little when tracing is off.
    if (!IsParseTraceOn())
        return;
    va_list args;
    va_start(args, format);
    Log(kQvxLogParse, format, args);
    va_end(args);
}
