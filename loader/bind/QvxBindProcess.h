#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/text/VString.h"
#include "kernel/thread/VLock.h"
#include "loader/bind/QvxBindContext.h"
#include "loader/loading/QvxLoadProcess.h"
#include "loader/loading/QvxLoaderTask.h"

class QvxAtlasPacker;
class QvxBindData;
class QvxLoadEnvironment;
class QvxMovieData;
class QvxMovieDefinition;
class QvxMovieLoadData;
struct QvxFrameRecord;
struct QvxImportRecord;
struct QvxImportStack;
struct QvxLoadRecord;

// The bind pass of one movie definition: walks the movie's frames in order and, for each,
// loads the movies it imports and binds their exported symbols into this movie's binding,
// makes the resources whose making waited for binding, and hands the fonts of the frame
// to the glyph packer. After the last frame it packs the movie's bitmaps when image packing
// is asked for and completes the binding. Progress goes out through the bind state word of
// the definition's bind data.
//
// It runs as a load task, or frame by frame from the load process that reads the movie
// (it is then the load's frame binder); both may call it from different threads, and a
// lock keeps them from binding at once. Waiting for frames happens outside that lock.
class QvxBindProcess : public QvxLoaderTask, public QvxFrameBinder
{
public:
    // Takes the definition's bind data; `stack` lists the movies whose binding asked for
    // this one (copied: the entries may live on another thread's stack).
    QvxBindProcess(QvxLoadEnvironment* environment, QvxMovieDefinition* definition, const QvxImportStack* stack);

    bool IsValid() const { return m_bindData != nullptr; }

    // Binds frame after frame, waiting for frames still being loaded, until binding ends;
    // answers the final state (2 bound, 3 cancelled, 4 failed).
    void Run() override { RunToEnd(); }
    uint32_t RunToEnd();
    // Binds one frame; with `wait`, waits for the frame when it is not loaded yet. Answers
    // the low bits of the bind state: 1 while frames remain.
    uint32_t BindNextFrame(bool wait);
    // Soft: the pass stops at its next check. Otherwise the bind state becomes cancelled
    // at once.
    void Cancel(bool soft);
    void Abandon(bool cancel) override { Cancel(!cancel); }

    // The frame binder of the load: binds what has been published, without waiting.
    void BindLoadedFrames() override;
    void OnLoadCancelled() override;

    QvxBindData* GetBindData() const { return m_bindData; }
    // The movies whose fonts serve the fonts this movie only names ("_glyphs" imports).
    uint32_t GlyphSourceCount() const { return m_glyphSources.Size(); }

protected:
    // A pass still in progress ends cancelled; waiters learn that the pass has ended.
    ~QvxBindProcess() override;

private:
    class Context : public QvxBindContext
    {
    public:
        explicit Context(QvxBindProcess& process) : m_process(process) {}
        QvxBindConfig* GetBindConfig() override;
        QvxLogState* GetLog() override;
        QvxTextureState* GetTextureState() override;
        QvxJpegSystem* GetJpegSystem() override;
        QvxPNGState* GetPngState() override;
        QvxResourceTable* GetResourceTable() override;
        bool IsOnLoadingThread() override;
        VString MakeUrl(const char* fileName) override;
        VString MakeUrlOfKind(const char* fileName, uint32_t locationKind) override;
        QvxResource* FindMovieResource(uint32_t id) override;
        const QvxResourceBinding* GetBinding() override;
        uint32_t GetBoundMovieCount() override;
        bool GetBoundMovie(uint32_t index, QvxBoundMovie* out) override;

    private:
        QvxBindProcess& m_process;
    };

    using DefinitionArray = VArray<QvxMovieDefinition*>;

    // BindNextFrame, telling whether a frame was bound.
    uint32_t Step(bool wait, bool* bound);

    // One frame's imports, deferred resources and fonts, then the progress. Called with
    // the lock held.
    uint32_t BindFrame(const QvxFrameRecord* frame);
    // The records of a chain that come after the last one handled: `count` of them, or
    // all that there are with count -1. Null ends.
    QvxLoadRecord* NextRecord(QvxLoadRecord* last, QvxLoadRecord* head) const;
    // False when binding has ended (failed import, cancellation).
    bool BindImports(uint32_t count);
    bool MakeDeferredResources(uint32_t count);
    void PackFonts(uint32_t count);
    // After the last frame: what the load registered after it, the image packing, the
    // completed binding and the bound state.
    uint32_t CompleteBinding();
    // Ends the pass for good in the final state `low`.
    uint32_t EndPass(uint32_t low);
    void FinishPacker();
    void ReportProgress();
    bool IsThreaded() const;

    // The import procedure of one import record; false when the import failed.
    bool BindImport(QvxImportRecord* record);
    // Imports of the font library are not loaded: their symbols become placeholder fonts
    // resolved by name later. True when `record` was such an import (and is handled).
    bool BindFontLibraryImport(QvxImportRecord* record);
    QvxMovieDefinition* LoadImportedMovie(const VString& url);

    QvxBindData* m_bindData = nullptr;
    QvxMovieData* m_movie = nullptr;
    QvxMovieLoadData* m_loadData = nullptr;
    bool m_exportedFile = false;
    uint32_t m_nextGeneratedId = 0x90000;
    QvxAtlasPacker* m_packer = nullptr;
    bool m_packerFinished = false;
    Context m_context{*this};

    // Binding runs under this lock; waiting for frames does not.
    VLock m_lock;
    const QvxFrameRecord* m_lastFrame = nullptr;
    QvxLoadRecord* m_lastImport = nullptr;
    QvxLoadRecord* m_lastDeferred = nullptr;
    QvxLoadRecord* m_lastFont = nullptr;
    bool m_ended = false;
    uint32_t m_result = 0;

    DefinitionArray m_importStack;
    DefinitionArray m_glyphSources;
};
