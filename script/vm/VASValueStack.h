#pragma once

#include <cstdint>
#include <new>

#include "kernel/containers/VArray.h"
#include "script/vm/values/VASVariant.h"

class VASRunContext;
class VASRuntime;

// The operand stack of a run context: values in fixed pages that never move while they
// are on the stack, so a slot stays valid while others are pushed. The stack is never
// empty: index 0 holds the bottom value, undefined, and popping past it leaves an
// undefined bottom value. Every clip owns a run context and most clips never run a script
// or only run shallow ones, so the first page is small, made on first use and held
// without a page table; later pages hold 32 values and are listed in the table. A page
// the stack steps back from stays listed after the pages in use, so a depth that swings
// across a page's end (a compare function called for every pair of a sort) steps between
// the same two pages without touching the table; a page that cannot be had drops the
// push. Once a script is over and the stack holds nothing but its undefined bottom
// value, ReleaseStorage gives every page back (the first one is parked with the runtime
// for the next stack that starts, when the runtime holds none), so thousands of clips
// that each ran a script keep no stack between their runs. A stack that belongs to a run context grows
// only as far as the movie's ceiling (VASScriptRoot's value stack limit): the context is
// asked before each page past the lowest ceiling a movie may set, and a push it refuses
// is dropped like one that finds no memory.
class VASValueStack
{
public:
    static constexpr uint32_t kPageValues = 32;
    static constexpr uint32_t kFirstPageValues = 8;

    VASValueStack();
    ~VASValueStack();
    // The run context whose movie sets the ceiling; none: no ceiling.
    void SetOwner(VASRunContext* owner) { m_owner = owner; }
    VASValueStack(const VASValueStack&) = delete;
    VASValueStack& operator=(const VASValueStack&) = delete;

    // False when no page could be had (the stack is unchanged).
    bool Push(const VASVariant& value)
    {
        if (m_top && m_top + 1 != m_pageEnd)
        {
            new (++m_top) VASVariant(value);
            return true;
        }
        return PushOnNewPage(value);
    }
    // As Push, taking the value's payload (the value becomes undefined).
    bool Push(VASVariant&& value)
    {
        if (m_top && m_top + 1 != m_pageEnd)
        {
            new (++m_top) VASVariant(static_cast<VASVariant&&>(value));
            return true;
        }
        return PushOnNewPage(value);
    }
    // Pushes undefined and answers its slot, for the caller to fill in place; null when
    // no page could be had.
    VASVariant* PushUndefined()
    {
        if (m_top && m_top + 1 != m_pageEnd)
            return new (++m_top) VASVariant();
        return PushOnNewPage(VASVariant()) ? m_top : nullptr;
    }
    // Pops n values (each released).
    void Pop(uint32_t n = 1)
    {
        // Within the page and above the bottom value: release and step down.
        for (; n > 0 && m_top > m_pageStart; --n)
            (m_top--)->~VASVariant();
        if (n > 0)
            PopAcrossPages(n);
    }
    VASVariant& Top() { return m_top || Start() ? *m_top : Unstarted(); }
    // The value k places below the top; null when k exceeds the top index.
    VASVariant* Peek(uint32_t k);
    // The value at an absolute index; null past the top. Arguments and operands lie on
    // the current page nearly always, which answers in line.
    VASVariant* At(uint32_t index)
    {
        if (m_top && index >= m_pageBase && index <= GetTopIndex())
            return m_pageStart + (index - m_pageBase);
        return AtOtherPage(index);
    }
    // The value under the top (the bottom value itself on a stack of one). In line even
    // in big handlers: every call reads its argument count there.
    [[gnu::always_inline]] VASVariant& Second()
    {
        if (!m_top && !Start())
            return Unstarted();
        return m_top == m_pageStart ? *m_below : m_top[-1];
    }
    uint32_t GetTopIndex() const { return m_pageBase + uint32_t(m_top - m_pageStart); }
    // The pages in use; zero until the stack is first used.
    uint32_t GetPageCount() const { return m_first ? 1 + m_pagesUsed : 0; }
    // The pages kept for reuse beyond those in use.
    uint32_t GetFreePageCount() const { return m_pages.Size() - m_pagesUsed; }
    // When the stack holds only its bottom value and that value is undefined, frees every
    // page (kept ones too; the first may be parked with the owner's runtime) and answers true: the stack is as new, and the next use makes
    // its first page again. Otherwise changes nothing and answers false. Slots answered
    // before are invalid after a release.
    bool ReleaseStorage();
    // Makes the first page when the stack has none yet; false when it cannot be had.
    bool EnsureStarted() { return m_top || Start(); }

    // The engine's view of a started stack for a stretch of actions that push and pop
    // nothing else: the top and the current page's bounds live in locals, so a step is a
    // compare and a pointer move. Crossing a page, and popping a value that holds a
    // payload (its release may reach code that looks at the stack), go through the stack
    // itself. Store before anything else may use the stack, Load after it did.
    class Cursor
    {
    public:
        explicit Cursor(VASValueStack& stack) : m_stack(stack) { Load(); }
        void Load()
        {
            m_top = m_stack.m_top;
            m_start = m_stack.m_pageStart;
            m_end = m_stack.m_pageEnd;
        }
        void Store() const { m_stack.m_top = m_top; }
        VASVariant& Top() const { return *m_top; }
        VASVariant& Second() const { return m_top != m_start ? m_top[-1] : *m_stack.m_below; }
        // Whether n values can be pushed on the current page.
        bool HasRoom(uint32_t n) const
        {
            return uintptr_t(m_end) - uintptr_t(m_top) > uintptr_t(n) * sizeof(VASVariant);
        }
        // The raw slot k places above the top (k from 1, within HasRoom); the caller
        // constructs values in the slots and then Grows over them.
        VASVariant* Above(uint32_t k) const { return m_top + k; }
        void Grow(uint32_t n) { m_top += n; }
        void Pop()
        {
            if (m_top != m_start && m_top->GetType() < kVASTypeString)
            {
                --m_top;
                return;
            }
            Store();
            m_stack.Pop();
            Load();
        }

    private:
        VASValueStack& m_stack;
        VASVariant* m_top;
        VASVariant* m_start;
        VASVariant* m_end;
    };

private:
    // Makes the first page and its bottom value; false when it cannot be had.
    bool Start();
    VASVariant& Unstarted()
    {
        m_unstarted.SetUndefined();
        return m_unstarted;
    }
    VASRuntime* GetRuntime() const;
    // The first page a released stack of the same runtime and heap parked; null when
    // there is none.
    void* TakeParkedPage();
    // Parks the first page with the runtime for the next stack that starts; false when
    // the runtime keeps one already (or there is no runtime).
    bool ParkPage();
    void* AllocPage(size_t bytes);
    void FreePages();
    bool PushOnNewPage(const VASVariant& value);
    VASVariant* AtOtherPage(uint32_t index);
    void PopAcrossPages(uint32_t n);

    VASVariant* m_top = nullptr;
    VASVariant* m_pageStart = nullptr;
    VASVariant* m_pageEnd = nullptr;
    VASVariant* m_below = nullptr;
    // The index of the current page's first value.
    uint32_t m_pageBase = 0;
    // The first page's values (a bare value array); null before the first use.
    VASVariant* m_first = nullptr;
    // The heap that owns the stack, found at the first use: finding it is a search,
    // and a released stack makes its first page again at every script.
    VMemoryHeap* m_heap = nullptr;
    // The first value of each page after the first: the m_pagesUsed pages in use, then
    // the kept ones. The block is made with the second page and kept until the storage
    // is released.
    struct PageTableSizing
    {
        static constexpr bool kShrinks = false;
        static constexpr bool kFreeOnZero = true;
        static uint64_t RoundCapacity(uint64_t n) { return (n + 3) & ~uint64_t(3); }
    };
    VArray<VASVariant*, VElementTraits<VASVariant*>, VOwnerStorage<>, PageTableSizing> m_pages;
    uint32_t m_pagesUsed = 0;
    // Answered as the top when the first page cannot be had; reset before each use.
    VASVariant m_unstarted;
    VASRunContext* m_owner = nullptr;
};
