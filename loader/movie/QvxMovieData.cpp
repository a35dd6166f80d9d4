/*
 * Creates the load data of a movie file, in the heap passed in or in one made for it, and answers
 * questions about the movie by forwarding to it. Construction stops early when memory runs out and
 * leaves the load data null, so the forwarding methods test it first and fall back to zero, null
 * or an empty value.
 */
#include "loader/movie/QvxMovieData.h"

#include "kernel/heap/VMemoryHeap.h"

const char* Qvx_UrlFileName(const char* url)
{
    if (!url)
        return "";
    const char* name = url;
    // The result points into url and lives no longer than that string. A url ending in a separator
    // gives an empty name.
    for (const char* p = url; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    return name;
}

QvxMovieData::QvxMovieData(const QvxCacheKey& key, uint32_t kind, const char* url, VMemoryHeap* heap,
                           bool separateAccounting, uint32_t arena)
    : m_key(key), m_kind(kind)
{
    bool ownHeap = false;
    if (!heap)
    {
        VHeapDesc desc;
        desc.flags = separateAccounting ? 0x1004 : 4;
        desc.minAlignment = 16;
        desc.granularity = 8192;
        desc.reserve = 0;
        desc.threshold = 0xFFFFFFFFu;
        desc.limit = 0;
        desc.heapId = 4;
        desc.arena = arena;
        VString name("MovieData \"", Qvx_UrlFileName(url), "\"");
        heap = VMemory::GlobalHeap->CreateChildHeap(name.ToCStr(), desc);
        if (!heap)
            return;
        ownHeap = true;
    }
    m_loadData = new (heap) QvxMovieLoadData(this, heap, url);
    if (!m_loadData)
    {
        // The heap has no owner object yet, so one made here must be released by hand; a heap
        // passed in stays with the caller.
        if (ownHeap)
            heap->Release();
        return;
    }
    // The heap goes when the load data, its owner, is freed.
    if (ownHeap)
        heap->SetOwnerObject(m_loadData);
}

QvxMovieData::~QvxMovieData()
{
    // Null when construction failed. The cancel must come before the release, after which the
    // pointer may no longer be used.
    if (m_loadData)
    {
        // A load still running stops at its next tag.
        m_loadData->RequestCancel();
        m_loadData->Release();
    }
}

uint32_t QvxMovieData::SwfVersion() const
{
    return m_loadData ? m_loadData->Header().swfVersion : 0;
}

uint32_t QvxMovieData::FrameCount() const
{
    return m_loadData ? m_loadData->FrameCount() : 0;
}

uint32_t QvxMovieData::LoadedFrameCount() const
{
    return m_loadData ? m_loadData->LoadedFrameCount() : 0;
}

uint32_t QvxMovieData::HeaderFlags() const
{
    return m_loadData ? m_loadData->Header().headerFlags : 0;
}

QvxFrameTagList QvxMovieData::FrameTagList(uint32_t index) const
{
    return m_loadData ? m_loadData->FrameTagList(index) : QvxFrameTagList();
}

bool QvxMovieData::InitActionTagList(uint32_t index, QvxFrameTagList* out) const
{
    return m_loadData && m_loadData->InitActionTagList(index, out);
}

bool QvxMovieData::FrameByLabel(const char* text, uint32_t* frame) const
{
    return m_loadData && m_loadData->FrameByLabel(text, frame, true);
}

VRefCountedPlain* QvxMovieData::StreamSound() const
{
    return m_loadData ? m_loadData->StreamSound() : nullptr;
}

void QvxMovieData::SetStreamSound(VRefCountedPlain* head)
{
    if (m_loadData)
        m_loadData->SetStreamSound(head);
}

VString QvxMovieData::FileInfo::FileName()
{
    return m_movie.m_loadData ? VString(Qvx_UrlFileName(m_movie.m_loadData->Url().ToCStr())) : VString();
}

VMemoryHeap* QvxMovieData::FileInfo::Heap()
{
    return m_movie.m_loadData ? m_movie.m_loadData->Heap() : nullptr;
}
