#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/containers/VHashSet.h"
#include "kernel/heap/VMemoryHeap.h"
#include "kernel/math/VRectF.h"
#include "kernel/VRefCounted.h"
#include "kernel/text/VString.h"
#include "loader/resource/QvxCacheKey.h"
#include "loader/resource/QvxResource.h"
#include "loader/resource/QvxResourceHandle.h"
#include "loader/resource/QvxLockedHandleArray.h"
#include "loader/states/QvxStateSet.h"

class QvxBindConfig;
class QvxBindData;
class QvxLoaderCore;
class QvxMovieData;
class QvxMovieDefinition;
class QvxMovieLoadData;
class QvxMovieRoot;
class QvxResourceBinding;
struct VarArerazerInfo;

// Visits the resources of a movie (QvxMovieDefinition::ForEachResource).
class QvxResourceVisitor
{
public:
    virtual ~QvxResourceVisitor() = default;
    // `exportName` is null for a resource the movie does not export.
    virtual void Visit(QvxMovieDefinition* definition, QvxResource* resource, uint32_t id, const char* exportName) = 0;
};

// Visits the movies a movie imports (state id 15 when put into the loader: the binding
// then reports every import it loads).
class QvxImportVisitor : public QvxState
{
public:
    QvxImportVisitor() : QvxState(kQvxStateImportVisitor) {}

    virtual void Visit(QvxMovieDefinition* definition, QvxMovieDefinition* imported, const char* url) = 0;

protected:
    ~QvxImportVisitor() override = default;
};

// How QvxMovieDefinition::FontByName found its answer.
struct QvxFontSearchInfo
{
    enum Result : uint32_t
    {
        kNotFound = 0,
        kOwnFont = 1,
        kFontLibraryPlaceholder = 2,
        kOwnFontWithoutOutlines = 3, // bold or italic asked of a font without outlines
        kImportedFont = 4,
        kFontLibraryFont = 5,
        kExportedFont = 6,
    };

    uint32_t result = kNotFound;
    // The import URLs searched (each once).
    VHashSet<VString> searchedUrls;
    // The URL of the import that supplied the font; empty otherwise.
    VString importUrl;
};

// Style bits that take part in font matching; 0x10 is the resolver's device-font bit.
enum QvxFontMatchStyle : uint32_t
{
    kQvxFontStyleItalic = 0x1,
    kQvxFontStyleBold = 0x2,
    kQvxFontStyleDevice = 0x10,
    kQvxFontStyleAnsi = 0x100,
    kQvxFontStyleShiftJis = 0x200,
};

// The request of a host for a movie instance: the description of the instance heap, the
// growth factor of its memory context and the thresholds of its script cycle collector
// (-1: 1000 roots; -1: no periodic collection).
struct QvxInstanceMemoryDesc
{
    VHeapDesc heap;
    float growthFactor = 0.25f;
    int32_t collectorRootThreshold = -1;
    int32_t collectorFramePeriod = -1;
};

// The memory context of one movie instance: the over-limit handler of the instance heap,
// tied to that heap, with what the movie runtime needs to decide when the heap passes its
// limit. The script machine and the runtime keep their per-instance memory services here.
class QvxMovieMemoryContext : public VRefCounted, public VHeapLimitHandler
{
public:
    using VRefCounted::operator new;
    using VRefCounted::operator delete;

    QvxMovieMemoryContext(VMemoryHeap* heap, const QvxInstanceMemoryDesc& desc);

    VMemoryHeap* Heap() const { return m_heap; }
    uint32_t RequestedLimit() const { return m_requestedLimit; }
    float GrowthFactor() const { return m_growthFactor; }
    // The collector's root-count threshold and frames between collections, defaults
    // applied (1000; 0 = no periodic collection).
    uint32_t CollectorRootThreshold() const { return m_rootThreshold; }
    uint32_t CollectorFramePeriod() const { return m_framePeriod; }

    // The memory policy of the instance heap: the limit grows by the growth factor of the
    // footprint while collections keep pace; when the footprint grew faster than that
    // since the last collection, or the host's limit would be passed, the runtime's
    // reclaimer runs first. Without a reclaimer the limit only grows. An allocation is
    // refused only when the limit cannot be raised to fit it: when it would pass the
    // ceiling.
    bool OnLimitExceeded(VMemoryHeap* heap, size_t bytesOver) override;
    // Lowers the limit by `bytes` while it stays above the host's limit.
    void OnMemoryReleased(VMemoryHeap* heap, size_t bytes) override;

    // What the movie runtime does to give memory back (collect script cycles, shrink
    // caches); called on the heap's thread inside the allocation that passed the limit.
    using Reclaimer = void (*)(void* owner);
    void SetReclaimer(Reclaimer reclaim, void* owner)
    {
        m_reclaim = reclaim;
        m_reclaimOwner = owner;
    }
    // Sets the heap's limit and takes the footprint now as that of the last collection.
    void ResetLimit(size_t limit);
    size_t CurrentLimit() const { return m_limit; }

    // The most the instance heap may hold (0: no ceiling). An allocation that would pass
    // it even after the reclaimer ran is refused, and the refusal is told to the notice
    // (on the heap's thread, inside the refused allocation: it may only take note).
    void SetCeiling(size_t bytes) { m_ceiling = bytes; }
    size_t Ceiling() const { return m_ceiling; }
    using RefusalNotice = void (*)(void* owner);
    void SetRefusalNotice(RefusalNotice notice, void* owner)
    {
        m_refusal = notice;
        m_refusalOwner = owner;
    }

protected:
    ~QvxMovieMemoryContext() override = default;

private:
    void ApplyLimit(VMemoryHeap* heap, size_t limit);
    // Tells the notice of a refusal; answers false (the allocation fails).
    bool Refuse();

    VMemoryHeap* m_heap;
    Reclaimer m_reclaim = nullptr;
    void* m_reclaimOwner = nullptr;
    size_t m_limit = 0;
    size_t m_footprintAtCollection = 0;
    size_t m_ceiling = 0;
    // The footprint at the last refusal: asked again at the same footprint, nothing was
    // given back since, and the request is refused without another collection.
    size_t m_footprintAtRefusal = 0;
    RefusalNotice m_refusal = nullptr;
    void* m_refusalOwner = nullptr;
    uint32_t m_requestedLimit;
    float m_growthFactor = 0.25f;
    uint32_t m_rootThreshold;
    uint32_t m_framePeriod;
};

// Makes the movie root of a new instance: the movie runtime installs one. Without one,
// definitions make no instances.
class QvxMovieRootFactory
{
public:
    virtual ~QvxMovieRootFactory() = default;
    // A movie root in the context's heap, with level 0 showing the definition's movie,
    // advanced once with time 0 when `advance` is set; null when it cannot be made.
    virtual QvxMovieRoot* MakeMovieRoot(QvxMovieDefinition* definition, QvxMovieMemoryContext* context,
                                        bool advance) = 0;

    // The process-wide factory (not owned), or null.
    static QvxMovieRootFactory* Installed();
    static void Install(QvxMovieRootFactory* factory);
};

// One movie data bound to the loader states in force when it was loaded: what the loader
// hands to the host. It answers the header values, waits for loading and binding, visits
// the movie's resources and imported movies, finds exports and fonts by name and makes
// movie instances. Kept in the loader's cache under the movie data and the bind states,
// so loads with the same states share it. States put into it override the loader's for
// everything made from it.
class QvxMovieDefinition : public QvxResource, public QvxStateSet
{
public:
    using QvxResource::operator new;
    using QvxResource::operator delete;

    // Bits of the ForEachResource mask.
    enum ResourceMask : uint32_t
    {
        kVisitFonts = 0x1,
        kVisitBitmaps = 0x2,
        kVisitGradients = 0x4,
        kVisitEditTexts = 0x8,
        kVisitSounds = 0x10,
        kVisitSprites = 0x20,
        kVisitOwnMask = 0x3F,
        kVisitImports = 0x8000,
    };

    // Holds references on the movie data, the bind states and the loader core (both may
    // be null for a movie made at run time). Without a heap the definition makes its own
    // child heap "MovieDef  \"<file name>\"" of the global heap, which goes with the bind
    // data. `parent` is the set asked for states this one does not hold. With
    // `alreadyBound` the frames loaded so far count as bound. IsValid tells whether the
    // bind data could be made.
    QvxMovieDefinition(QvxMovieData* movie, QvxBindConfig* bindStates, QvxLoaderCore* loader, uint32_t loadFlags,
                       QvxStateSet* parent, VMemoryHeap* heap, bool alreadyBound, uint32_t arena);

    bool IsValid() const { return m_bindData != nullptr && m_store != nullptr; }

    // --- Resource ------------------------------------------------------------------------
    QvxCacheKey CacheKey() const override { return m_key; }
    uint16_t TypeCode() const override { return kQvxResourceMovieDefinition; }

    // --- State set -----------------------------------------------------------------------
    QvxStateSet* StateStore() override { return m_store; }

    // --- Header values -------------------------------------------------------------------
    uint32_t SwfVersion() const;
    uint32_t FramesBound() const;
    float PixelWidth() const;
    float PixelHeight() const;
    uint32_t FrameCount() const;
    float FramesPerSecond() const;
    // The frame rectangle in pixels.
    VRectF PixelFrameRect() const;
    uint32_t HeaderFlags() const;
    const char* SourceUrl() const;
    uint32_t FileAttributeFlags() const;
    // With a buffer, copies min(size, metadata length) bytes of the metadata and answers
    // that count; without one, answers the metadata length.
    size_t CopyMetadata(char* buffer, size_t size) const;
    // The exporter information of an exported movie, or null.
    const VarArerazerInfo* ExporterInfoRecord() const;

    VMemoryHeap* MovieHeap() const;
    VMemoryHeap* DefinitionHeap() const;
    VMemoryHeap* ImageHeap() const;
    QvxMovieData* MovieData() const { return m_movie; }
    QvxBindData* BindData() const { return m_bindData; }
    QvxBindConfig* BindStates() const { return m_bindStates; }
    QvxLoaderCore* Loader() const { return m_loader; }
    QvxResourceBinding* Binding() const;

    // --- Waiting -------------------------------------------------------------------------
    // Waits until loading has ended (with `cancel`, asking a running load to stop first)
    // and the bind pass has ended for good.
    void AwaitLoadEnd(bool cancel);
    // Waits until more than `frame` frames are loaded or loading has ended.
    void AwaitFrame(uint32_t frame);
    // The bind state word and the waits on it (see QvxBindState).
    uint32_t BindState() const;
    void SetBindState(uint32_t state);
    bool AwaitBindState(uint32_t mask);
    void SetBindProgress(uint32_t frames, uint64_t bytes);
    // Stores (resource, this binding) at the binding index.
    bool SetBindingEntry(uint32_t bindIndex, QvxResource* resource);

    // --- Instances -----------------------------------------------------------------------
    // The heap and memory context of a new instance (one reference each for the caller),
    // or false.
    bool MakeInstanceHeap(const char* name, const QvxInstanceMemoryDesc& desc, bool separate,
                          QvxMovieMemoryContext** context);
    QvxMovieRoot* MakeMovieRoot(QvxMovieMemoryContext* context, bool advance);
    // A new movie root in a heap of its own ("MovieView \"<file name>\""), or null.
    QvxMovieRoot* MakeInstance(const QvxInstanceMemoryDesc& desc, bool advance);

    // --- Look-ups ------------------------------------------------------------------------
    // Visits the movie's resources of the kinds in `mask`, in the order of its id table,
    // each with its export name; with kVisitImports the imported movies afterwards.
    void ForEachResource(QvxResourceVisitor* visitor, uint32_t mask);
    // Visits the movies this movie imports, in the order of its import tags, each import
    // URL once.
    void ForEachImport(QvxImportVisitor* visitor);
    // A font resource of that name (without regard to case) and style (QvxFontMatchStyle bits),
    // looked for in the movie's fonts, then in its imports, then among its exports; null
    // when there is none. No reference is added. `info` (may be null) tells how the font
    // was found and which imports were searched.
    QvxResource* FontByName(const char* name, uint32_t style, QvxFontSearchInfo* info);
    // The resource this movie exports under `name` (no reference added), or null.
    QvxResource* ExportedResourceByName(const char* name);
    // The binding entry of an export of this movie or, failing that, of the movies it
    // imports but `skip`. The entry holds a reference.
    bool FindExport(QvxBindingEntry* out, const char* name, const QvxMovieDefinition* skip);
    // The name under which this movie exports the resource, or empty.
    VString FindExportName(QvxResource* resource);
    // The character definition of an id and the definition that owns it (another
    // movie's for an imported character), each with a reference; false when there is
    // none.
    bool LookupCharacter(uint32_t id, QvxResource** character, QvxMovieDefinition** owner);
    bool HasImport(const QvxMovieDefinition* definition) const;

protected:
    ~QvxMovieDefinition() override;

    // Resolves a handle of the movie's table through this binding (no reference added).
    QvxResource* Resolve(const QvxResourceHandle& handle) const;

    QvxCacheKey m_key;
    QvxMovieData* m_movie;
    QvxMovieLoadData* m_loadData;
    QvxStateStore* m_store = nullptr;
    QvxLoaderCore* m_loader;
    QvxBindConfig* m_bindStates;
    QvxBindData* m_bindData = nullptr;
};

// Whether the ForEachResource mask selects a resource of that type code.
bool Qvx_ResourceMaskSelects(uint32_t mask, uint16_t typeCode);
