/*
 * Joins the shared load data of a movie to a binding of its resources, and answers header
 * questions, waits and look-ups from the two. The constructor takes its references and makes the
 * bind data in a heap; a failure there leaves the bind data null, which the methods test before
 * use. Look-ups turn a name or an id into a handle through the load data and then resolve that
 * handle through the binding. A movie instance gets a heap of its own, and the memory context tied
 * to it decides, when the heap reports its limit passed, whether to raise the limit, reclaim
 * memory first or refuse.
 */
#include "loader/movie/QvxMovieDefinition.h"

#include <cmath>
#include <cstring>

#include "kernel/containers/VArray.h"
#include "loader/QvxFontFace.h"
#include "loader/QvxPartMakers.h"
#include "loader/bind/QvxBindConfig.h"
#include "loader/bind/QvxBindData.h"
#include "loader/loading/QvxLoadProcess.h"
#include "loader/loading/QvxLoaderCore.h"
#include "loader/movie/QvxMovieData.h"
#include "loader/movie/QvxMovieLoadData.h"
#include "loader/resource/QvxResourceBinding.h"

namespace
{
// Null until a factory is installed; no movie root can be made before that.
QvxMovieRootFactory* s_rootFactory = nullptr;

// 128 KiB, a starting limit and not a cap: OnLimitExceeded raises it as the instance grows.
constexpr uint32_t kInstanceHeapLimit = 0x20000;
constexpr uint32_t kInstanceHeapId = 3;
constexpr uint32_t kDefinitionHeapId = 2;

QvxCacheKey MakeKey(QvxMovieData* movie, QvxBindConfig* states)
{
    // Without bind states the words stay null, so the key is built from a full array either way.
    VRefCounted* words[QvxCacheKey::kBindStateCount] = {};
    if (states)
        states->CopyStates(words);
    return QvxCacheKey::MakeDefinitionKey(movie, words);
}

// The style bits that take part in matching a font asked for with `style`: italic and
// bold always, the small-text bit and the encoding bits when they are asked for.
uint32_t FontStyleMask(uint32_t style)
{
    uint32_t mask = kQvxFontStyleItalic | kQvxFontStyleBold;
    if (style & kQvxFontStyleDevice)
        mask |= kQvxFontStyleDevice;
    // Asking for one encoding compares both bits, so a font that has the other one set, or both,
    // does not match.
    if (style & (kQvxFontStyleAnsi | kQvxFontStyleShiftJis))
        mask |= kQvxFontStyleAnsi | kQvxFontStyleShiftJis;
    return mask;
}

bool FontMatches(const QvxFontFace* font, uint32_t style)
{
    // A null font matches nothing, so callers can pass the result of TypefaceOf unchecked. Bits
    // outside the mask are ignored on the font's side: a device font still matches a style that
    // does not ask for the device bit.
    return font && (font->Flags() & FontStyleMask(style)) == (style & 0x313);
}

bool SameName(const char* a, const char* b)
{
    // Null counts as the empty name, so two null names are the same.
    return VString::CompareNoCase(a ? a : "", b ? b : "") == 0;
}

bool IsFontLibraryUrl(const VString& url)
{
    static const char kSuffix[] = "qvxfontlib.swf";
    const size_t suffixLength = sizeof kSuffix - 1;
    // The size test must come first, as the subtraction would wrap for a shorter URL.
    // "fonts/qvxfontlib.swf" has 20 characters and the suffix 14, so the comparison starts at 6.
    return url.GetSize() >= suffixLength &&
           VString::CompareNoCase(url.ToCStr() + url.GetSize() - suffixLength, kSuffix) == 0;
}

// The typeface of a font resource, or null for any other resource.
QvxFontFace* TypefaceOf(QvxResource* resource)
{
    // The high byte of the type code holds the class and the low byte the variant, so fonts of
    // different variants pass alike.
    if (!resource || (resource->TypeCode() & 0xFF00) != kQvxResourceFont)
        return nullptr;
    QvxFontFace* (*faceOf)(QvxResource*) = Qvx_PartMakers().fontFaceOf;
    return faceOf ? faceOf(resource) : nullptr;
}

// Releases the definitions of an array copied with references, the last first.
void ReleaseAll(VArray<QvxMovieDefinition*>& definitions)
{
    for (uint32_t i = definitions.Size(); i-- > 0;)
        definitions[i]->Release();
    definitions.Clear();
}
} // namespace

// ---------------------------------------------------------------------------------------
// Instance memory

QvxMovieMemoryContext::QvxMovieMemoryContext(VMemoryHeap* heap, const QvxInstanceMemoryDesc& desc)
    : m_heap(heap), m_requestedLimit(desc.heap.limit), m_growthFactor(desc.growthFactor),
      m_rootThreshold(desc.collectorRootThreshold < 0 ? 1000u : uint32_t(desc.collectorRootThreshold)),
      m_framePeriod(desc.collectorFramePeriod < 0 ? 0u : uint32_t(desc.collectorFramePeriod))
{
}

// Raises the limit without reclaiming while the footprint has grown by less than one growth step
// since the last collection; otherwise reclaims and works out a limit from what is left. With
// limit and footprint 100000, factor 0.25, 4000 bytes over and 80000 at the last collection, the
// growth step is 25000, 20000 has been used of it, and the limit becomes 129000 at once. True
// makes the heap try again, false refuses the request.
bool QvxMovieMemoryContext::OnLimitExceeded(VMemoryHeap* heap, size_t bytesOver)
{
    if (!heap)
        return false;
    const size_t footprint = heap->GetFootprint();
    // The footprint the heap wants to reach: its limit passed by `bytesOver`.
    const size_t wanted = m_limit + bytesOver;
    // What the request needs beyond the present footprint: 104000 - 100000 = 4000 in the example
    // above. It is 0 when the footprint already covers it, as the unsigned difference would wrap.
    const size_t extra = wanted > footprint ? wanted - footprint : 0;
    const size_t growth = size_t(double(m_growthFactor) * double(footprint));
    const size_t newLimit = m_limit + growth + bytesOver;
    const size_t grownSince = footprint > m_footprintAtCollection ? footprint - m_footprintAtCollection : 0;
    if (grownSince < growth && (m_requestedLimit == 0 || newLimit <= m_requestedLimit) &&
        (m_ceiling == 0 || newLimit <= m_ceiling))
    {
        ApplyLimit(heap, newLimit);
        return true;
    }
    // At the ceiling and asked again with nothing given back since the last refusal: a
    // collection at every allocation would only make a movie at its ceiling crawl.
    if (m_ceiling != 0 && footprint + extra > m_ceiling && footprint == m_footprintAtRefusal)
        return Refuse();
    if (m_reclaim)
        m_reclaim(m_reclaimOwner);
    // Read again because the reclaim callback may have changed it; this value is also the mark
    // from which the next growth step is measured.
    const size_t after = heap->GetFootprint();
    m_footprintAtCollection = after;
    const size_t freed = footprint > after ? footprint - after : 0;
    size_t limit = m_limit;
    // Past the requested limit there is no growth step: the limit rises only by what the
    // collection did not free. With 4000 over and 1500 freed it rises by 2500; with 4000 or more
    // freed it stays.
    if (m_requestedLimit != 0 && newLimit > m_requestedLimit)
    {
        if (bytesOver > freed)
            limit = m_limit + bytesOver - freed;
    }
    else
        limit = newLimit;
    // Answering "allowed" makes the heap try again: the limit must then fit the request,
    // or the heap would ask for ever.
    if (after + extra > limit)
        limit = after + extra;
    // The ceiling is hard, while the requested limit can be passed. With a ceiling of 120000,
    // 110000 in use and 4000 more needed, 114000 fits, so a limit of 129000 is cut to 120000; with
    // 118000 in use the request is refused.
    if (m_ceiling != 0 && limit > m_ceiling)
    {
        if (after + extra > m_ceiling)
        {
            m_footprintAtRefusal = after;
            return Refuse();
        }
        limit = m_ceiling;
    }
    ApplyLimit(heap, limit);
    return true;
}

bool QvxMovieMemoryContext::Refuse()
{
    // The callback is told before the heap gets its answer; the false below is that answer, handed
    // straight back by OnLimitExceeded.
    if (m_refusal)
        m_refusal(m_refusalOwner);
    return false;
}

void QvxMovieMemoryContext::OnMemoryReleased(VMemoryHeap* heap, size_t bytes)
{
    // Takes back only growth beyond the requested limit; a limit at or below it stays. The second
    // test keeps the unsigned subtraction from wrapping and the new limit above zero.
    if (m_limit > m_requestedLimit && m_limit > bytes)
        ApplyLimit(heap ? heap : m_heap, m_limit - bytes);
}

void QvxMovieMemoryContext::ResetLimit(size_t limit)
{
    // Restarts the growth count as well: later growth is measured from the present footprint.
    m_footprintAtCollection = m_heap ? m_heap->GetFootprint() : 0;
    ApplyLimit(m_heap, limit);
}

void QvxMovieMemoryContext::ApplyLimit(VMemoryHeap* heap, size_t limit)
{
    // Both copies of the limit change together here. OnLimitExceeded computes from m_limit, so
    // setting the heap's limit elsewhere would make its sums wrong.
    m_limit = limit;
    if (heap)
        heap->SetMaxFootprint(limit);
}

QvxMovieRootFactory* QvxMovieRootFactory::Installed()
{
    return s_rootFactory;
}

void QvxMovieRootFactory::Install(QvxMovieRootFactory* factory)
{
    // Replaces the former factory without releasing it and takes no reference to the new one. Null
    // makes MakeMovieRoot fail again.
    s_rootFactory = factory;
}

// ---------------------------------------------------------------------------------------
// Construction

QvxMovieDefinition::QvxMovieDefinition(QvxMovieData* movie, QvxBindConfig* bindStates, QvxLoaderCore* loader,
                                       uint32_t loadFlags, QvxStateSet* parent, VMemoryHeap* heap, bool alreadyBound,
                                       uint32_t arena)
    : m_key(MakeKey(movie, bindStates)), m_movie(movie), m_loadData(movie->LoadData()), m_loader(loader),
      m_bindStates(bindStates)
{
    // The initializer list stored bare pointers; the references are taken here, before the early
    // returns below, because the destructor gives them back however far construction got. The
    // movie must not be null, as the initializer list already reads it.
    m_movie->AddRef();
    if (m_loader)
        m_loader->AddRef();
    if (m_bindStates)
        m_bindStates->AddRef();
    m_store = new QvxStateStore(parent);

    bool ownHeap = false;
    if (!heap)
    {
        VHeapDesc desc;
        desc.flags = (loadFlags & 0x10000000u) ? uint32_t(kHeapFlagKeptApart) : 0u;
        desc.minAlignment = 16;
        desc.granularity = 4096;
        desc.reserve = 4096;
        desc.threshold = 0xFFFFFFFFu;
        desc.limit = 0;
        desc.heapId = kDefinitionHeapId;
        desc.arena = arena;
        const char* url = m_loadData ? m_loadData->Url().ToCStr() : "";
        VString name("MovieDef  \"", Qvx_UrlFileName(url), "\"");
        heap = VMemory::GlobalHeap->CreateChildHeap(name.ToCStr(), desc);
        // The object stays usable without bind data: BindState reports a failed bind and look-ups
        // find nothing.
        if (!heap)
            return;
        ownHeap = true;
    }
    m_bindData = new (heap) QvxBindData(heap, movie, this, loadFlags, alreadyBound);
    if (!m_bindData)
    {
        // No owner object is set yet, so nothing else would free a heap made here.
        if (ownHeap)
            heap->Release();
        return;
    }
    // The heap goes when the bind data, which may outlive the definition, goes.
    if (ownHeap)
        heap->SetOwnerObject(m_bindData);
}

QvxMovieDefinition::~QvxMovieDefinition()
{
    if (m_bindData)
    {
        // The bind data may outlive this definition, so its way back here is cut before anything
        // is torn down.
        m_bindData->DetachOwningDefinition();
        // A finished bind is left alone. The state is masked because the word can hold more than
        // the state itself.
        if ((m_bindData->GetBindState() & kQvxBindStateMask) < kQvxBindBound)
            m_bindData->RequestCancel();
        // A bind pass waiting for frames wakes up and sees the cancellation.
        if (m_loadData)
            m_loadData->NotifyLoadUpdate();
        m_bindData->Release();
    }
    if (m_bindStates)
        m_bindStates->Release();
    if (m_loader)
        m_loader->Release();
    delete m_store;
    // Goes last: m_loadData has no reference of its own here and lives through the movie data, so
    // it must not be used after this.
    m_movie->Release();
}

// ---------------------------------------------------------------------------------------
// Header values

uint32_t QvxMovieDefinition::SwfVersion() const
{
    return m_movie->SwfVersion();
}

uint32_t QvxMovieDefinition::FramesBound() const
{
    return m_bindData ? m_bindData->FramesBound() : 0;
}

float QvxMovieDefinition::PixelWidth() const
{
    if (!m_loadData)
        return 0.0f;
    const VRectF& r = m_loadData->Header().frameRect;
    // The frame rectangle is in twips, 20 to a pixel, and a part of a pixel counts as a whole one:
    // 11010 twips are 550.5 pixels and give 551.
    return std::ceil((r.right - r.left) / 20.0f);
}

float QvxMovieDefinition::PixelHeight() const
{
    if (!m_loadData)
        return 0.0f;
    const VRectF& r = m_loadData->Header().frameRect;
    return std::ceil((r.bottom - r.top) / 20.0f);
}

uint32_t QvxMovieDefinition::FrameCount() const
{
    return m_movie->FrameCount();
}

float QvxMovieDefinition::FramesPerSecond() const
{
    return m_loadData ? m_loadData->Header().frameRate : 0.0f;
}

VRectF QvxMovieDefinition::PixelFrameRect() const
{
    VRectF out;
    if (m_loadData)
    {
        // Fractions are kept here, so the width of this rectangle can be smaller than PixelWidth,
        // which rounds up.
        const VRectF& r = m_loadData->Header().frameRect;
        out.left = r.left / 20.0f;
        out.top = r.top / 20.0f;
        out.right = r.right / 20.0f;
        out.bottom = r.bottom / 20.0f;
    }
    return out;
}

uint32_t QvxMovieDefinition::HeaderFlags() const
{
    return m_movie->HeaderFlags();
}

const char* QvxMovieDefinition::SourceUrl() const
{
    return m_loadData ? m_loadData->Url().ToCStr() : "";
}

uint32_t QvxMovieDefinition::FileAttributeFlags() const
{
    return m_loadData ? m_loadData->FileAttributes() : 0;
}

size_t QvxMovieDefinition::CopyMetadata(char* buffer, size_t size) const
{
    if (!m_loadData)
        return 0;
    size_t length = m_loadData->MetadataLength();
    // A call without a buffer asks for the full length, which lets the caller size one. With a
    // buffer the result is the count copied: 10 for a size of 10 and a length of 25. No terminator
    // is added.
    if (!buffer)
        return length;
    size_t count = size < length ? size : length;
    if (count)
        std::memcpy(buffer, m_loadData->Metadata(), count);
    return count;
}

const VarArerazerInfo* QvxMovieDefinition::ExporterInfoRecord() const
{
    // An image format of 0 stands for no exporter record. The pointer returned leads into the load
    // data's header and is valid only as long as that lives.
    if (!m_loadData || m_loadData->Header().exporterInfo.imageFormat == 0)
        return nullptr;
    return &m_loadData->Header().exporterInfo;
}

VMemoryHeap* QvxMovieDefinition::MovieHeap() const
{
    return m_loadData ? m_loadData->Heap() : nullptr;
}

VMemoryHeap* QvxMovieDefinition::DefinitionHeap() const
{
    return m_bindData ? m_bindData->Heap() : nullptr;
}

VMemoryHeap* QvxMovieDefinition::ImageHeap() const
{
    return m_loadData ? m_loadData->ImageHeap() : nullptr;
}

QvxResourceBinding* QvxMovieDefinition::Binding() const
{
    return m_bindData ? &m_bindData->Binding() : nullptr;
}

// ---------------------------------------------------------------------------------------
// Waiting

void QvxMovieDefinition::AwaitLoadEnd(bool cancel)
{
    if (m_loadData)
    {
        // The request goes out before the wait, so that the load can stop early instead of running
        // to its end.
        if (cancel)
            m_loadData->RequestCancel();
        m_loadData->AwaitLoadEnd();
    }
    // Awaited after the load, because a bind pass can itself be waiting for the load's frames.
    if (m_bindData)
        m_bindData->AwaitDone();
}

void QvxMovieDefinition::AwaitFrame(uint32_t frame)
{
    if (m_loadData)
        m_loadData->AwaitFrame(frame);
}

uint32_t QvxMovieDefinition::BindState() const
{
    // A definition whose bind data could not be made looks like one whose bind failed, so callers
    // need no separate test.
    return m_bindData ? m_bindData->GetBindState() : uint32_t(kQvxBindFailed);
}

void QvxMovieDefinition::SetBindState(uint32_t state)
{
    if (m_bindData)
        m_bindData->SetBindState(state);
}

bool QvxMovieDefinition::AwaitBindState(uint32_t mask)
{
    // False at once without bind data, as there is no bind pass to wait for.
    return m_bindData && m_bindData->AwaitBindState(mask);
}

void QvxMovieDefinition::SetBindProgress(uint32_t frames, uint64_t bytes)
{
    if (m_bindData)
        m_bindData->SetBindProgress(frames, bytes);
}

bool QvxMovieDefinition::SetBindingEntry(uint32_t bindIndex, QvxResource* resource)
{
    if (!m_bindData)
        return false;
    QvxResourceBinding& binding = m_bindData->Binding();
    // The entry names this definition's own binding as the one the resource belongs to;
    // LookupCharacter tells own characters from imported ones by it.
    return binding.SetResourceData(bindIndex, resource, &binding);
}

// ---------------------------------------------------------------------------------------
// Instances

bool QvxMovieDefinition::MakeInstanceHeap(const char* name, const QvxInstanceMemoryDesc& desc, bool separate,
                                          QvxMovieMemoryContext** context)
{
    *context = nullptr;
    VHeapDesc heapDesc = desc.heap;
    if (separate)
        heapDesc.flags |= kHeapFlagKeptApart;
    // An instance heap always locks: the profiler reads it from its own threads.
    heapDesc.flags = (heapDesc.flags & ~uint32_t(kHeapFlagNoLocking)) | 0x2;
    // The limit given in the description is not set on the heap: the context keeps it as the
    // requested limit, and the heap starts small.
    heapDesc.limit = kInstanceHeapLimit;
    heapDesc.heapId = kInstanceHeapId;
    VMemoryHeap* heap = VMemory::GlobalHeap->CreateChildHeap(name ? name : "", heapDesc);
    if (!heap)
        return false;
    QvxMovieMemoryContext* made = new (heap) QvxMovieMemoryContext(heap, desc);
    if (!made)
    {
        // Without a context the heap has no owner, so it is released here by hand.
        heap->Release();
        return false;
    }
    // The context's limit starts at 0 and must equal the heap's before the callback is set, since
    // OnLimitExceeded adds to it.
    made->ResetLimit(kInstanceHeapLimit);
    heap->SetOverLimitCallback(made);
    // The context lives inside the heap it owns, so the heap goes with the context's last
    // reference.
    heap->SetOwnerObject(made);
    *context = made;
    return true;
}

QvxMovieRoot* QvxMovieDefinition::MakeMovieRoot(QvxMovieMemoryContext* context, bool advance)
{
    QvxMovieRootFactory* factory = QvxMovieRootFactory::Installed();
    // A null root is not an error of its own to the caller: MakeInstance drops the context
    // afterwards in either case.
    if (!factory || !context)
        return nullptr;
    return factory->MakeMovieRoot(this, context, advance);
}

QvxMovieRoot* QvxMovieDefinition::MakeInstance(const QvxInstanceMemoryDesc& desc, bool advance)
{
    VString name("MovieView \"", Qvx_UrlFileName(SourceUrl()), "\"");
    QvxMovieMemoryContext* context = nullptr;
    // The load flag that keeps the definition heap apart from its parent does the same for the
    // instance heap.
    bool separate = m_bindData && (m_bindData->LoadFlags() & 0x10000000u);
    if (!MakeInstanceHeap(name.ToCStr(), desc, separate, &context))
        return nullptr;
    QvxMovieRoot* root = MakeMovieRoot(context, advance);
    // The movie root keeps its own reference; without a root the heap goes here.
    context->Release();
    return root;
}

// ---------------------------------------------------------------------------------------
// Look-ups

bool Qvx_ResourceMaskSelects(uint32_t mask, uint16_t typeCode)
{
    // The high byte selects the class. Only images look at the low byte too: variant 1 answers to
    // the bitmap bit, variant 2 to the gradient bit, and another variant is not selected by any
    // mask.
    switch (typeCode >> 8)
    {
    case kQvxResourceFont >> 8:
        return (mask & QvxMovieDefinition::kVisitFonts) != 0;
    case kQvxResourceImage >> 8:
        if ((typeCode & 0xFF) == 1)
            return (mask & QvxMovieDefinition::kVisitBitmaps) != 0;
        if ((typeCode & 0xFF) == 2)
            return (mask & QvxMovieDefinition::kVisitGradients) != 0;
        return false;
    case kQvxResourceEditText >> 8:
        return (mask & QvxMovieDefinition::kVisitEditTexts) != 0;
    case kQvxResourceSound >> 8:
        return (mask & QvxMovieDefinition::kVisitSounds) != 0;
    case kQvxResourceSprite >> 8:
        return (mask & QvxMovieDefinition::kVisitSprites) != 0;
    default:
        return false;
    }
}

QvxResource* QvxMovieDefinition::Resolve(const QvxResourceHandle& handle) const
{
    return handle.Resolve(m_bindData ? &m_bindData->Binding() : nullptr);
}

void QvxMovieDefinition::ForEachResource(QvxResourceVisitor* visitor, uint32_t mask)
{
    if (!visitor || !m_bindData || !m_loadData)
        return;
    if (mask & kVisitOwnMask)
    {
        // A copy of the table: visitors run without the movie's locks.
        VArray<QvxIdHandle> handles;
        m_loadData->CopyHandles(&handles);
        const QvxResourceBinding& binding = m_bindData->Binding();
        for (const QvxIdHandle& entry : handles)
        {
            // Gives a reference, which is held while the visitor runs and given back at the end of
            // the pass, also for a resource the mask leaves out.
            QvxResource* resource = binding.ResolveHandle(entry.handle);
            if (!resource)
                continue;
            if (Qvx_ResourceMaskSelects(mask, resource->TypeCode()))
            {
                VString name = m_loadData->ExportNameOf(entry.handle.GetWord());
                visitor->Visit(this, resource, entry.id, name.IsEmpty() ? nullptr : name.ToCStr());
            }
            resource->Release();
        }
    }
    if (mask & kVisitImports)
    {
        VArray<QvxMovieDefinition*> imports;
        // The copy holds a reference to each import, so they stay alive while visitors run. The
        // mask is handed down whole, so imports of imports are visited too, and one reached by two
        // paths is visited twice.
        m_bindData->CopyImports(&imports, nullptr);
        for (QvxMovieDefinition* import : imports)
            import->ForEachResource(visitor, mask);
        ReleaseAll(imports);
    }
}

void QvxMovieDefinition::ForEachImport(QvxImportVisitor* visitor)
{
    if (!visitor || !m_bindData || !m_loadData)
        return;
    // Several records can name the same URL, and only the first is followed; letter case does not
    // count.
    VHashSet<VString, void, VStringNoCaseHashTraits> visited;
    // Acquire loads let the walk run while a load still appends, provided new records are
    // published with a release store.
    for (QvxLoadRecord* r = m_loadData->FirstImportRecord(); r; r = r->next.load(std::memory_order_acquire))
    {
        auto record = static_cast<QvxImportRecord*>(r);
        // The bind data has no import at this index. The walk ends here instead of skipping the
        // record, which relies on records coming in index order.
        if (record->importIndex >= m_bindData->ImportCount())
            break;
        if (visited.Find(record->url))
            continue;
        // Marked before the import is looked up, so a URL whose import is null is not tried again
        // by a later record.
        visited.Add(record->url);
        if (QvxMovieDefinition* imported = m_bindData->ImportAt(record->importIndex))
        {
            visitor->Visit(this, imported, record->url.ToCStr());
            imported->Release();
        }
    }
}

// Searches three places and takes the first match: the movie's own font records, the symbols it
// imports, then its exported names. The resource returned carries no added reference. When nothing
// matches, the result is null and info says kNotFound.
QvxResource* QvxMovieDefinition::FontByName(const char* name, uint32_t style, QvxFontSearchInfo* info)
{
    QvxFontSearchInfo unused;
    if (!info)
        info = &unused;
    info->result = QvxFontSearchInfo::kNotFound;
    info->importUrl.Clear();
    if (!name || !m_bindData || !m_loadData)
        return nullptr;
    const QvxResourceBinding& binding = m_bindData->Binding();

    for (QvxFontRecord* record = m_loadData->FirstFontRecord(); record;
         record = static_cast<QvxFontRecord*>(record->next.load(std::memory_order_acquire)))
    {
        // FontMatches must come first: it rejects a null font, on which Name() would otherwise be
        // called.
        if (!FontMatches(record->font, style) || !SameName(record->font->Name(), name))
            continue;
        QvxBindingEntry entry;
        binding.GetResourceData(&entry, record->bindIndex);
        // The record is known but its binding entry holds no resource, so the search goes on to
        // other records and to the imports.
        if (!entry.resource)
            continue;
        // A font with a name only is reported as a placeholder before anything else. Missing
        // outlines are reported only when italic or bold was asked for; a plain request gets
        // kOwnFont without that test.
        if (record->font->Flags() & kQvxFontNameOnly)
            info->result = QvxFontSearchInfo::kFontLibraryPlaceholder;
        else if (style & (kQvxFontStyleItalic | kQvxFontStyleBold))
            info->result = record->font->HasOutlines() ? QvxFontSearchInfo::kOwnFont
                                                      : QvxFontSearchInfo::kOwnFontWithoutOutlines;
        else
            info->result = QvxFontSearchInfo::kOwnFont;
        // The binding keeps the resource alive as long as this definition.
        return entry.resource;
    }

    for (QvxLoadRecord* r = m_loadData->FirstImportRecord(); r; r = r->next.load(std::memory_order_acquire))
    {
        auto record = static_cast<QvxImportRecord*>(r);
        // Noted before the symbols are tried, so that a failed search still tells which imports
        // were looked at.
        info->searchedUrls.Add(record->url);
        for (const QvxImportRecord::Symbol& symbol : record->symbols)
        {
            QvxResourceHandle handle;
            if (!m_loadData->HandleById(&handle, symbol.id))
                continue;
            QvxResource* resource = Resolve(handle);
            QvxFontFace* font = TypefaceOf(resource);
            // Either the name the symbol is imported under or the typeface's own name may match.
            // FontMatches again stands first to keep a null font out of Name().
            if (!FontMatches(font, style) || (!SameName(symbol.name.ToCStr(), name) && !SameName(font->Name(), name)))
                continue;
            info->result = IsFontLibraryUrl(record->url) ? QvxFontSearchInfo::kFontLibraryFont
                                                         : QvxFontSearchInfo::kImportedFont;
            info->importUrl = record->url;
            return resource;
        }
    }

    QvxResource* exported = ExportedResourceByName(name);
    // An export under this name may be something other than a font; TypefaceOf then gives null,
    // and FontMatches turns it down.
    if (FontMatches(TypefaceOf(exported), style))
    {
        info->result = QvxFontSearchInfo::kExportedFont;
        return exported;
    }
    return nullptr;
}

QvxResource* QvxMovieDefinition::ExportedResourceByName(const char* name)
{
    if (!name || !m_loadData)
        return nullptr;
    QvxResourceHandle handle;
    // Only the movie's own exports are searched here; FindExport goes on to the imports.
    if (!m_loadData->FindExport(name, &handle))
        return nullptr;
    return Resolve(handle);
}

// Looks among the movie's own exports first and then goes through the imports depth first,
// stopping at the first hit. On failure the entry holds no resource.
bool QvxMovieDefinition::FindExport(QvxBindingEntry* out, const char* name, const QvxMovieDefinition* skip)
{
    out->Clear();
    if (!name || !m_bindData || !m_loadData)
        return false;
    QvxResourceHandle handle;
    // A name exported here settles the search: when its entry holds no resource the answer is
    // false, and the imports are not asked.
    if (m_loadData->FindExport(name, &handle))
    {
        QvxResourceBinding& binding = m_bindData->Binding();
        if (handle.GetKind() == QvxResourceHandle::kResource)
            *out = QvxBindingEntry(handle.GetResource(), &binding);
        else
            binding.GetResourceData(out, handle.GetBindIndex());
        return out->resource != nullptr;
    }
    VArray<QvxMovieDefinition*> imports;
    // The import given as skip is left out at this level only; the nested calls pass null.
    m_bindData->CopyImports(&imports, skip);
    bool found = false;
    for (QvxMovieDefinition* import : imports)
    {
        if (import != this && import->FindExport(out, name, nullptr))
        {
            found = true;
            // Leaves the loop instead of returning, because the references in the copied array
            // must still be released.
            break;
        }
    }
    ReleaseAll(imports);
    return found;
}

VString QvxMovieDefinition::FindExportName(QvxResource* resource)
{
    if (!resource || !m_loadData || !m_bindData)
        return VString();
    // A resource the movie holds itself is exported under its address.
    VString name = m_loadData->ExportNameOf(reinterpret_cast<uintptr_t>(resource));
    if (!name.IsEmpty())
        return name;
    // A resource made while binding is exported under its binding index. Every placement
    // asks: a movie that exports nothing is not searched through all its characters.
    if (m_loadData->ExportCount() == 0)
        return VString();
    VArray<QvxIdHandle> handles;
    m_loadData->CopyHandles(&handles);
    for (const QvxIdHandle& entry : handles)
    {
        // The kind is tested first, so handles that hold their resource directly are not resolved;
        // the look-up by address above has covered those.
        if (entry.handle.GetKind() == QvxResourceHandle::kBindIndex && Resolve(entry.handle) == resource)
        {
            name = m_loadData->ExportNameOf(entry.handle.GetWord());
            // Several ids can lead to the same resource, so an entry without an export name does
            // not end the search.
            if (!name.IsEmpty())
                return name;
        }
    }
    return VString();
}

// On success the caller owns a reference to both the character and its owner; on failure both are
// null and there is nothing to release.
bool QvxMovieDefinition::LookupCharacter(uint32_t id, QvxResource** character, QvxMovieDefinition** owner)
{
    *character = nullptr;
    *owner = nullptr;
    if (!m_loadData || !m_bindData)
        return false;
    QvxResourceHandle handle;
    if (!m_loadData->HandleById(&handle, id))
        return false;
    QvxBindingEntry entry;
    QvxResourceBinding& binding = m_bindData->Binding();
    if (handle.GetKind() == QvxResourceHandle::kResource)
        entry = QvxBindingEntry(handle.GetResource(), &binding);
    else
        binding.GetResourceData(&entry, handle.GetBindIndex());
    if (!entry.resource || !entry.resource->IsCharacterDefinition())
        return false;
    QvxMovieDefinition* definition = this;
    // The entry of an imported character names the binding of the movie it came from. The owner is
    // then that movie's definition, which is null once it has detached itself from its bind data.
    if (entry.binding && entry.binding != &binding)
        definition = const_cast<QvxResourceBinding*>(entry.binding)->OwningDefinition();
    // The owner may be on its way out with its count already at zero, where a plain AddRef would
    // come too late. The character's reference is taken only after this succeeds, so no failure
    // path has to undo one.
    if (!definition || !definition->TryAddRef())
        return false;
    entry.resource->AddRef();
    *character = entry.resource;
    *owner = definition;
    return true;
}

bool QvxMovieDefinition::HasImport(const QvxMovieDefinition* definition) const
{
    return m_bindData && m_bindData->HasImport(definition);
}
