#pragma once

#include <cstdint>

#include "kernel/containers/VHashSet.h"
#include "kernel/text/VString.h"
#include "loader/resource/QvxResourceHandle.h"

class QvxResource;

// Resolves a frame given as text: with `numbersAllowed`, a text of digits (blanks and
// tabs anywhere, a sign before the first digit) is the frame number counted from 1;
// anything else is looked up as a label. Answers whether a frame was found.
template <class LabelTable>
bool Qvx_ResolveFrameLabel(const LabelTable& labels, const char* text, uint32_t* frame, bool numbersAllowed);

// The tables through which everything in a movie is found: character and resource ids to
// handles, export names to handles and back, frame labels to frame indices. They do not
// lock; the movie's load data takes its data or frames lock around them while it loads.
// The object must live in a heap block: the tables keep their storage in the heap that
// owns it (the movie's heap).
class QvxMovieResourceTables
{
public:
    struct IdHashTraits
    {
        static constexpr bool kStoresHash = false;
        static uint32_t Hash(uint32_t id) { return id ^ (id >> 8); }
        static bool Equal(uint32_t stored, uint32_t id) { return stored == id; }
    };
    // Handle words are pointers or indices: folded to 32 bits for the kernel's 4-byte
    // hash, compared whole.
    struct WordHashTraits
    {
        static constexpr bool kStoresHash = false;
        static uint32_t Hash(uintptr_t word) { return VHashKeyBytes(uint32_t(uint64_t(word) ^ (uint64_t(word) >> 32)), 4); }
        static bool Equal(uintptr_t stored, uintptr_t word) { return stored == word; }
    };

    using IdTable = VHashSet<uint32_t, QvxResourceHandle, IdHashTraits, VElementTraits<QvxResourceHandle>, VOwnerStorage<>>;
    using ExportTable = VHashSet<VStringInOwnerHeap, QvxResourceHandle, VStringNoCaseHashTraits,
                                 VElementTraits<QvxResourceHandle>, VOwnerStorage<>>;
    using ExportNameTable = VHashSet<uintptr_t, VStringInOwnerHeap, WordHashTraits, VElementTraits<VStringInOwnerHeap>,
                                     VOwnerStorage<>>;
    using LabelTable = VHashSet<VStringInOwnerHeap, uint32_t, VStringNoCaseHashTraits, VElementTraits<uint32_t>,
                                VOwnerStorage<>>;

    // Enters or replaces the id's handle. False without memory.
    bool AddHandle(uint32_t id, const QvxResourceHandle& handle);
    // Copies the id's handle (a kind-0 copy holds a reference); false when the id is absent.
    bool HandleById(QvxResourceHandle* out, uint32_t id) const;
    uint32_t IdCount() const { return m_ids.Size(); }
    const IdTable& Ids() const { return m_ids; }

    // Enters or replaces the export (names match without regard to case) and files the
    // stored name under the handle's word for the way back. False without memory.
    bool AddExport(const char* name, const QvxResourceHandle& handle);
    // The handle exported under `name`, or null.
    const QvxResourceHandle* FindExport(const char* name) const;
    // The name under which the handle word (a resource's address or a binding index) is
    // exported, or null.
    const VString* ExportNameOf(uintptr_t handleWord) const;
    uint32_t ExportCount() const { return m_exports.Size(); }
    const ExportTable& Exports() const { return m_exports; }

    // Names `frame` with the label; a label that exists already (without regard to case)
    // moves to this frame. False without memory.
    bool LabelFrame(const char* label, uint32_t frame);
    bool FrameByLabel(const char* text, uint32_t* frame, bool numbersAllowed) const
    {
        return Qvx_ResolveFrameLabel(m_labels, text, frame, numbersAllowed);
    }
    const LabelTable& Labels() const { return m_labels; }

    // Releases every entry.
    void Clear();

private:
    IdTable m_ids;
    ExportTable m_exports;
    ExportNameTable m_exportNames;
    LabelTable m_labels;
};

// Scans `text` as a frame number; see Qvx_ResolveFrameLabel. Answers 1 for a number
// (stored in *frame), 0 for a text that is no number and -1 for a text that looks like
// one but does not convert to its end.
int Qvx_ParseFrameNumber(const char* text, uint32_t* frame);

template <class LabelTable>
bool Qvx_ResolveFrameLabel(const LabelTable& labels, const char* text, uint32_t* frame, bool numbersAllowed)
{
    if (!text || !*text)
        return false;
    if (numbersAllowed)
    {
        int number = Qvx_ParseFrameNumber(text, frame);
        if (number != 0)
            return number > 0;
    }
    const uint32_t* found = labels.Find(text);
    if (!found)
        return false;
    *frame = *found;
    return true;
}
