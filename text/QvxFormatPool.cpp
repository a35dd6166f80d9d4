#include "text/QvxFormatPool.h"

#include "kernel/heap/VMemoryHeap.h"
#include "player/QvxMovieText.h"

namespace
{
QvxFormatPoolBase* MakeMoviePool(VMemoryHeap* heap)
{
    return new (heap) QvxFormatPool(heap, false);
}
} // namespace

QvxFormatPool::QvxFormatPool(VMemoryHeap* heap, bool dropCachedFonts)
    : m_heap(heap), m_defaultCharFormat(heap), m_flags(dropCachedFonts ? kDropCachedFonts : 0)
{
}

void QvxFormatPool::InstallMovieMaker()
{
    QvxFormatPoolBase::InstallMaker(&MakeMoviePool);
}

QvxFormatPool* QvxFormatPool::OfMovie(QvxMovieText* root)
{
    // A maker other than the text part's (a test's, say) gives pools text cannot use.
    return root ? dynamic_cast<QvxFormatPool*>(root->GetFormatPool()) : nullptr;
}

QvxFormatPool::~QvxFormatPool()
{
    m_paraFormats.Clear();
    // Formats that holders keep outlive the tally.
    for (auto it = m_charFormats.Begin(); !it.IsEnd(); ++it)
        Unpool(it.GetKey());
    m_charFormats.Clear();
}

template <class Set, class Format>
bool QvxFormatPool::Insert(Set& set, Format* format)
{
    const int32_t index = set.FindIndex(format);
    if (index >= 0)
    {
        // Equal formats hash alike, so the entry stays where it is.
        Unpool(set.EntryAt(uint32_t(index)).key);
        VCountedPtrTraits<Format>::Assign(set.EntryAt(uint32_t(index)).key, format);
        return true;
    }
    return set.Add(format);
}

QvxCharFormat* QvxFormatPool::GetCharFormat(const QvxCharFormat& format)
{
    const bool pooled = (format.Presence() & QvxCharFormat::kHasImage) == 0;
    if (pooled)
    {
        const int32_t index = m_charFormats.FindIndex(&format);
        if (index >= 0)
        {
            QvxCharFormat* found = m_charFormats.EntryAt(uint32_t(index)).key;
            found->AddRef();
            return found;
        }
    }
    if (m_charFormats.Size() >= m_charPurgeLimit)
        PurgeCharFormats(false);
    QvxCharFormat* copy = new (m_heap) QvxCharFormat(format, m_heap);
    if (!copy)
        return nullptr;
    if (DropsCachedFonts() && copy->GetFontHandle())
        copy->DropFontHandle();
    // A copy that cannot be pooled for want of memory is still a good format.
    if (pooled && Insert(m_charFormats, copy))
        copy->SetPoolFreeList(&m_freeCharFormats);
    return copy;
}

QvxParaFormat* QvxFormatPool::GetParaFormat(const QvxParaFormat& format)
{
    const int32_t index = m_paraFormats.FindIndex(&format);
    if (index >= 0)
    {
        QvxParaFormat* found = m_paraFormats.EntryAt(uint32_t(index)).key;
        found->AddRef();
        return found;
    }
    if (m_paraFormats.Size() >= m_paraPurgeLimit)
        PurgeParaFormats(false);
    QvxParaFormat* copy = new (m_heap) QvxParaFormat(format);
    if (!copy)
        return nullptr;
    Insert(m_paraFormats, copy);
    return copy;
}

template <class Set>
bool QvxFormatPool::Settle(Set& set, uint32_t before, uint32_t& limit, bool keepSize)
{
    const uint32_t count = set.Size();
    const uint32_t fitted = uint32_t(uint64_t(count) * 5 / 4);
    // A refit that leaves the table at its size (most of them: a pool whose formats are in
    // use purges every ten new formats) rebuilds nothing. The set makes its table in the
    // heap that holds it, the pool's; the entries move with their stored hashes, so no
    // format is hashed again or has its count touched. On failure the table stays.
    if (!keepSize && fitted > count)
        set.Refit(fitted);
    if (count >= limit)
        limit = count + 10;
    else if (set.TableSize() == 0 || count <= kInitialPurgeLimit)
        limit = kInitialPurgeLimit;
    return count != before;
}

bool QvxFormatPool::PurgeCharFormats(bool keepSize)
{
    const uint32_t before = m_charFormats.Size();
    // The free list names exactly the formats a walk over the set would find with no
    // holder but the pool, so a purge costs what it frees: nothing when all are in use.
    while (QvxCharFormat* format = m_freeCharFormats.head)
    {
        Unpool(format);
        // The set holds the format's last reference: removing it destroys the format.
        if (!m_charFormats.Remove(format))
        {
            // Not where its value hashes (changed since it was pooled): a walk over the
            // set finds it and the rest.
            m_charFormats.RemoveIf([](QvxCharFormat* unheld) {
                if (unheld->GetRefCount() != 1)
                    return false;
                Unpool(unheld);
                return true;
            });
            break;
        }
    }
    return Settle(m_charFormats, before, m_charPurgeLimit, keepSize);
}

bool QvxFormatPool::PurgeParaFormats(bool keepSize)
{
    const uint32_t before = m_paraFormats.Size();
    // Table order; a removed head of a chain is replaced by its successor, which is
    // examined in the same place so that no entry escapes the walk.
    m_paraFormats.RemoveIf([](const QvxParaFormat* format) { return format->GetRefCount() == 1; });
    return Settle(m_paraFormats, before, m_paraPurgeLimit, keepSize);
}
