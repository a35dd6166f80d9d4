#pragma once

#include <cstdarg>
#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/containers/VHashSet.h"
#include "kernel/VRefCounted.h"
#include "loader/states/QvxLogState.h"
#include "loader/movie/QvxMovieHeader.h"
#include "loader/movie/QvxMovieLoadData.h"
#include "loader/stream/QvxStream.h"
#include "loader/QvxShapeLoadContext.h"
#include "loader/tags/QvxTagObserver.h"

class QvxFrameCommand;
class QvxImage;
class QvxImageMaker;
class QvxResourceMaker;
class QvxFontFace;
class VMemoryHeap;
class QvxJpegTables;
class QvxLoadEnvironment;
class QvxStreamSoundHead;
class QvxMovieData;
class QvxResourceHandle;
class VFile;

// The binding that follows a load frame by frame: it binds the frames loaded so far after
// each ShowFrame and once after the last frame, and learns when the load was cancelled.
class QvxFrameBinder
{
public:
    virtual void BindLoadedFrames() = 0;
    virtual void OnLoadCancelled() = 0;

protected:
    ~QvxFrameBinder() = default;
};

// What receives the frames and labels of a DefineSprite while the load process reads it.
class QvxSpriteFrameSink
{
public:
    // The commands of one frame ({pointer, count} in the tag-data arena). False fails the
    // load as a lost frame record does.
    virtual bool AddFrame(const QvxFrameTagList& frame) = 0;
    virtual void AddFrameLabel(const char* label, QvxLogState* log) = 0;
    // The sprite's own stream sound: its SoundStreamHead and SoundStreamBlock tags go
    // here, not to the main timeline's. The head is null before the sprite's
    // SoundStreamHead; the sink takes its own reference to a new one.
    virtual QvxStreamSoundHead* StreamSoundHead() const { return nullptr; }
    virtual void SetStreamSoundHead(QvxStreamSoundHead* head) { (void)head; }
    // The sprite frame being loaded (a stream block's frame number).
    virtual uint32_t LoadingFrame() const { return 0; }

protected:
    ~QvxSpriteFrameSink() = default;
};

// An import of symbols from another movie (ImportAssets, ImportAssets2), kept in the
// movie's tag-data arena and chained to its load data for the binding.
struct QvxImportRecord : QvxLoadRecord
{
    struct Symbol
    {
        VString name;
        uint32_t id = 0;
        uint32_t bindIndex = 0;
    };

    ~QvxImportRecord() override;

    VString url;
    uint32_t frameIndex = 0;  // the loaded-frame count when the tag was read
    uint32_t importIndex = 0; // given by AddImport
    VArray<Symbol> symbols;
};

// A resource whose making waits for the binding: its maker, the maker's data (held with
// a reference through the maker) and the binding index the resource goes to. Kept in the
// movie's tag-data arena and chained to its load data.
struct QvxDeferredResourceRecord : QvxLoadRecord
{
    // Takes a reference on the data through the maker.
    QvxDeferredResourceRecord(QvxResourceMaker* maker, void* data, uint32_t bindIndex);
    ~QvxDeferredResourceRecord() override;

    QvxResourceMaker* maker;
    void* data;
    uint32_t bindIndex;
};

// One load of one movie file: owns the stream over the file, reads the tags one after the
// other, reports each to the tag observer, hands it to the loader that the tag-loader
// tables name for its code, collects the frame commands and init actions of the frame
// being read, and at every ShowFrame publishes the frame to the movie data, so that
// players and binders can use frames while later ones are still loading. Every tag
// loader receives the load process and the tag's record.
class QvxLoadProcess : public VRefCounted, public QvxShapeLoadContext
{
public:
    enum Mode : uint32_t
    {
        kMainTimeline = 0,
        kInsideSprite = 1,
    };

    // Holds a reference to the movie data, its load data and the environment.
    QvxLoadProcess(QvxMovieData* movie, QvxLoadEnvironment* environment, uint32_t loadFlags);

    // Reads and checks the header at the file's position with the environment's log, zlib
    // state and parse options; on success the stream stands at the first tag, the header
    // is copied into the load data and the load state becomes 1 (loading).
    bool ReadHeader(VFile* file);
    // The frame loop: reads every tag up to the end of the tag stream. `binder` may be null.
    void ReadFrames(QvxFrameBinder* binder);
    void Run() { ReadFrames(m_frameBinder); }
    // Hands one tag, entered on the current stream, to its loader. Exporter tags are
    // refused with a warning in a movie that is not in the exported format; a code
    // without a loader is traced and skipped. The sprite reader dispatches its tags
    // through it as the frame loop does.
    void DispatchTag(const QvxTagInfo& info);
    // Tells the tag observer of a tag (`insideSprite` 1 for tags inside DefineSprite).
    void ReportTag(const QvxTagInfo& info, int insideSprite);
    // With `cancel` the movie is asked to stop loading; without it the binder learns that
    // its binding was abandoned.
    void Abandon(bool cancel);
    void SetFrameBinder(QvxFrameBinder* binder) { m_frameBinder = binder; }

    // --- What tag loaders use -------------------------------------------------------
    QvxStream* GetCurrentStream() override { return m_alternateStream ? m_alternateStream : &m_stream; }
    // Loaders that read a copy of tag data set a memory stream over it; answers the
    // alternate stream it replaces (null: none).
    QvxStream* SetAlternateStream(QvxStream* stream) override;

    // --- What the shape, style and morph readers use --------------------------------
    QvxParseOptions* GetParseOptions() override;
    VMemoryHeap* GetMovieHeap() override;
    QvxPathPagePool* GetPathPool() override;
    bool HandleById(QvxResourceHandle* out, uint32_t id) override;
    uint32_t NextGeneratedId() override;
    // The exporter flags of an exported movie, 0 for a SWF movie.
    uint32_t ExporterFlags() override;
    bool AddDeferredGradient(QvxResourceHandle* out, uint32_t id, QvxGradientDef* gradient) override;
    void NoteRepeatingImage(const QvxResourceHandle& image) override;
    // The image packer's set of images used by repeating bitmap fills, when images are
    // packed (null: none is kept). Keys are the handles' words folded to 32 bits (the
    // high half XORed into the low).
    void SetRepeatingImageSet(VHashSet<uint32_t, bool>* set) { m_repeatingImages = set; }
    uint8_t ReadU8() { return GetCurrentStream()->ReadU8(); }
    uint16_t ReadU16() { return GetCurrentStream()->ReadU16(); }
    uint32_t ReadU32() { return GetCurrentStream()->ReadU32(); }
    int64_t Tell() { return GetCurrentStream()->Tell(); }
    // RGBA for tag codes above 22 (DefineShape3 on), RGB before.
    VColor ReadShapeColor(uint32_t tagCode);

    QvxMovieData* GetMovieData() const { return m_movie; }
    QvxMovieLoadData* GetLoadData() const { return m_loadData; }
    QvxLoadEnvironment* GetEnvironment() const { return m_environment; }
    const QvxMovieHeader& GetHeader() const { return m_header; }
    uint32_t GetSwfVersion() const { return m_header.swfVersion; }
    uint32_t GetLoadFlags() const { return m_loadFlags; }
    uint32_t GetParseFlags() const { return m_parseFlags; }
    // Whether the movie is in the exported format (its header declares exporter
    // information): only such movies may hold exporter tags.
    bool IsExportedMovie() const;

    Mode GetMode() const { return m_mode; }
    bool IsMainTimeline() const { return m_mode == kMainTimeline; }
    // Enters sprite mode for a DefineSprite; the sink receives its frames and labels.
    void BeginSprite(QvxSpriteFrameSink* sprite);
    void EndSprite();
    QvxSpriteFrameSink* GetSpriteSink() const { return m_sprite; }

    // The offset that the next action tag had in the source SWF, for an exported movie
    // whose exporter information lists them (in tag order); false when there is none.
    bool NextSourceActionOffset(uint32_t* out)
    {
        const VArray<uint32_t>& offsets = m_header.exporterInfo.offsets;
        if (!IsExportedMovie() || m_actionOffsetIndex >= offsets.Size())
            return false;
        *out = offsets[m_actionOffsetIndex++];
        return true;
    }

    // Appends a command (made in the tag-data arena) to the frame of the current mode.
    // False without memory: the command is then destroyed.
    bool AppendFrameCommand(QvxFrameCommand* command);
    // Appends a command to the init actions of the main timeline's frame.
    bool AppendInitActionCommand(QvxFrameCommand* command);
    // Commands appended to the frame of the current mode and not yet closed.
    uint32_t PendingCommandCount() const { return (m_mode == kMainTimeline ? m_mainFrame : m_spriteFrame).Size(); }
    // Publishes the frame being read; `last` ends the load afterwards. False when the
    // frame could not be kept (the load has then failed, state 4).
    bool CloseFrame(bool last);

    // Registers a resource that the binding makes from (maker, data): the id gets the next
    // binding index, whose handle goes to `out`; the record joins the load data's chain
    // and is counted for the frame. False without memory (nothing registered).
    bool AddDeferredResource(QvxResourceHandle* out, uint32_t id, QvxResourceMaker* maker, void* data);
    // Registers a font: deferred through the font maker, and listed in the movie's fonts.
    bool AddFontResource(QvxResourceHandle* out, uint32_t id, QvxFontFace* font);
    // Registers a decoded image under the id (null: the decoding failed; the id then gets
    // an image resource without an image). With an image creator the image resource is
    // made at once (entered in the id table on the main timeline only); otherwise the
    // binding makes it.
    void AddImageResource(uint32_t id, QvxImage* image);
    // The image creator of the bind configuration, unless it keeps image data or the load
    // flags say bitmap tags make no image holders (0x80).
    QvxImageMaker* ImageCreatorFor(uint32_t loadFlags) const;
    // The heap decoded images go to: the global heap when an image creator makes their
    // holders at once, else the movie's image heap.
    VMemoryHeap* ImageHeap();

    // Gives an import record its index, chains it to the load data and counts it for
    // the frame.
    void AddImport(QvxImportRecord* record);
    // Counts a record chained to the load data's deferred-resource or font chain for the
    // frame being read (the first of each is remembered for the frame record).
    void NoteDeferredRecord(QvxLoadRecord* record);
    void NoteFontRecord(QvxLoadRecord* record);

    // The shared JPEG tables of the last JPEGTables tag (null: none); the process takes
    // ownership of the tables it is given.
    QvxJpegTables* GetJpegTables() const { return m_jpegTables; }
    void SetJpegTables(QvxJpegTables* tables);

    // printf-style; nothing happens without a log. LogParse writes only with parse
    // tracing on.
    void LogError(const char* format, ...) QVX_PRINTF_FORMAT(2, 3);
    void LogWarning(const char* format, ...) QVX_PRINTF_FORMAT(2, 3);
    void LogParse(const char* format, ...) QVX_PRINTF_FORMAT(2, 3);
    bool IsParseTraceOn() const { return (m_parseFlags & 0x01) != 0; }
    QvxLogState* GetLog() override;

protected:
    // Releases the JPEG tables, the stream and the states; waiters learn that nobody will
    // publish any more.
    ~QvxLoadProcess() override;

private:
    using CommandList = VArray<QvxFrameCommand*>;

    CommandList& CurrentFrameList() { return m_mode == kMainTimeline ? m_mainFrame : m_spriteFrame; }
    // A copy of the list's pointers in the tag-data arena ({null, 0} when empty), and the
    // list emptied. False without arena memory.
    bool HandOver(CommandList& list, QvxFrameTagList* out);
    static void DiscardCommands(CommandList& list);
    void Log(uint32_t type, const char* format, va_list args);

    QvxMovieData* m_movie;
    QvxMovieLoadData* m_loadData;
    QvxLoadEnvironment* m_environment;
    QvxFrameBinder* m_frameBinder = nullptr;
    uint32_t m_loadFlags;
    uint32_t m_parseFlags = 0;
    QvxStream m_stream;
    QvxStream* m_alternateStream = nullptr;
    QvxMovieHeader m_header;
    int64_t m_headerStart = 0;
    int64_t m_tagStreamEnd = 0;
    QvxJpegTables* m_jpegTables = nullptr;
    VHashSet<uint32_t, bool>* m_repeatingImages = nullptr;

    uint32_t m_actionOffsetIndex = 0;
    uint32_t m_importCounter = 0;
    uint32_t m_frameImports = 0;
    uint32_t m_frameDeferred = 0;
    uint32_t m_frameFonts = 0;
    QvxLoadRecord* m_firstImport = nullptr;
    QvxLoadRecord* m_firstDeferred = nullptr;
    QvxLoadRecord* m_firstFont = nullptr;

    Mode m_mode = kMainTimeline;
    QvxSpriteFrameSink* m_sprite = nullptr;
    CommandList m_mainFrame;
    CommandList m_spriteFrame;
    CommandList m_initActions;
    // The record handed to the tag observer, its URL copied once per load rather than
    // once per tag.
    QvxTagRecord m_tagRecord;
    bool m_tagRecordHasUrl = false;
};
