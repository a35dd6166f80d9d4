#pragma once

#include <cstdint>

#include "kernel/VRefCounted.h"
#include "kernel/containers/VContainerPolicies.h"
#include "kernel/containers/VHashSet.h"
#include "player/QvxFormatPoolBase.h"
#include "text/QvxCharFormat.h"
#include "text/QvxParaFormat.h"

class QvxMovieText;
class VMemoryHeap;

// Interns character and paragraph formats: every holder asks the pool for the shared
// format equal to the one it built, so a movie with thousands of styled runs keeps one
// copy of each distinct format. Formats that only the pool still holds are purged when a
// set reaches its limit and when the movie frees memory. The pool also lends its heap and
// a paragraph counter to the text documents that use it.
//
// A character format that states an image is never pooled: each request for one gives a
// fresh copy. With the drop-cached-fonts flag (the clipboard's pool) no format the pool
// makes keeps a font resolved by a movie.
//
// A movie's text fields share the pool of their movie root (QvxMovieRoot::GetFormatPool),
// which the root purges when it frees memory; a document without one makes its own.
//
// Counted without interlocking: a pool belongs to the thread of its movie.
class QvxFormatPool : public QvxFormatPoolBase
{
public:
    static constexpr uint32_t kInitialPurgeLimit = 100;

    QvxFormatPool(VMemoryHeap* heap, bool dropCachedFonts);

    // Makes movie roots build their pools as these (the text part's start-up).
    static void InstallMovieMaker();
    // The pool of the movie `root` plays, made on first request; null without a root, or
    // when the root has none.
    static QvxFormatPool* OfMovie(QvxMovieText* root);

    // The pooled format equal to `format` with a reference for the caller, or a new copy
    // made in the pool's heap (pooled unless it states an image). Null without memory.
    QvxCharFormat* GetCharFormat(const QvxCharFormat& format);
    QvxParaFormat* GetParaFormat(const QvxParaFormat& format);

    // Remove the formats that only the pool still holds; unless `keepSize` the table is
    // made to fit what is left. The limit moves past a set whose formats are all in use
    // and returns to 100 when the set is small. True when the set's size changed.
    bool PurgeCharFormats(bool keepSize) override;
    bool PurgeParaFormats(bool keepSize) override;

    VMemoryHeap* Heap() const { return m_heap; }
    QvxCharFormat& DefaultCharFormat() { return m_defaultCharFormat; }
    bool DropsCachedFonts() const { return (m_flags & kDropCachedFonts) != 0; }
    // The number the next new paragraph of a document gets; each call counts one up.
    uint32_t TakeParagraphNumber() { return m_nextParagraph++; }

    uint32_t CharFormatCount() const { return m_charFormats.Size(); }
    uint32_t ParaFormatCount() const { return m_paraFormats.Size(); }
    uint32_t CharTableSize() const { return m_charFormats.TableSize(); }
    uint32_t ParaTableSize() const { return m_paraFormats.TableSize(); }
    uint32_t CharPurgeLimit() const { return m_charPurgeLimit; }
    // The pooled character formats that only the pool still holds: what a purge frees.
    uint32_t FreeCharFormatCount() const { return m_freeCharFormats.count; }
    uint32_t ParaPurgeLimit() const { return m_paraPurgeLimit; }

protected:
    // Releases every pooled paragraph format, then every pooled character format; formats
    // that holders still reference survive the pool.
    ~QvxFormatPool() override;

private:
    enum : uint8_t
    {
        kDropCachedFonts = 0x01,
    };

    // Pooled formats are hashed once and compared by value; each entry holds a reference.
    template <class Format>
    struct FormatTraits
    {
        static constexpr bool kStoresHash = true;
        using KeyElementTraits = VCountedPtrTraits<Format>;
        static uint32_t Hash(const Format* format) { return format->Hash(); }
        static bool Equal(const Format* stored, const Format* key) { return *stored == *key; }
    };
    using CharSet = VHashSet<QvxCharFormat*, void, FormatTraits<QvxCharFormat>, VElementTraits<VHashNoValue>,
                             VOwnerStorage<>>;
    using ParaSet = VHashSet<QvxParaFormat*, void, FormatTraits<QvxParaFormat>, VElementTraits<VHashNoValue>,
                             VOwnerStorage<>>;

    // After the formats only the pool held left a set of `before` entries: the table made
    // to fit (unless `keepSize`) and the limit moved. True when the size changed.
    template <class Set>
    static bool Settle(Set& set, uint32_t before, uint32_t& limit, bool keepSize);
    // Puts `format` into the set, in place of an equal format already there.
    template <class Set, class Format>
    static bool Insert(Set& set, Format* format);
    // The set lets `format` go: it leaves the pool's free list.
    static void Unpool(QvxCharFormat* format) { format->SetPoolFreeList(nullptr); }
    static void Unpool(QvxParaFormat*) {}

    CharSet m_charFormats;
    ParaSet m_paraFormats;
    // The pooled character formats whose only reference is the pool's, kept by the
    // formats as their counts change.
    QvxCharFormat::PoolFreeList m_freeCharFormats;
    uint32_t m_charPurgeLimit = kInitialPurgeLimit;
    uint32_t m_paraPurgeLimit = kInitialPurgeLimit;
    uint32_t m_nextParagraph = 1;
    VMemoryHeap* m_heap;
    QvxCharFormat m_defaultCharFormat;
    uint8_t m_flags;
};
