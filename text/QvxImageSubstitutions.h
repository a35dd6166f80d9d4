#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"

class QvxTextImage;

// One image substitution: characters of the text (up to 20 UTF-16 units) that are shown
// as an image instead.
struct QvxImageSubstitution
{
    static constexpr uint32_t kMaxPattern = 20;
    char16_t pattern[kMaxPattern] = {};
    QvxTextImage* image = nullptr;  // counted by the table
    uint8_t length = 0;
};

// A text view's substitutions, sorted by pattern. The formatter asks it at every
// character: the first entry that is not smaller than the text there, compared over the
// entry's own pattern, applies when its pattern is a prefix of the text.
class QvxImageSubstitutions
{
public:
    QvxImageSubstitutions() = default;
    ~QvxImageSubstitutions();
    QvxImageSubstitutions(const QvxImageSubstitutions&) = delete;
    QvxImageSubstitutions& operator=(const QvxImageSubstitutions&) = delete;

    // Inserts the entry (its image gains a reference) unless an equal pattern is present
    // or the pattern is empty or longer than 20 units; false then.
    bool Add(const QvxImageSubstitution& entry);
    // Removes every entry of the image; an emptied table frees its storage.
    void RemoveImage(const QvxTextImage* image);
    // Removes every entry and frees the storage.
    void Clear();
    // The entry whose pattern starts `text` (of `length` units), or null.
    const QvxImageSubstitution* Find(const char16_t* text, uint32_t length) const;
    uint32_t Count() const { return m_entries.Size(); }
    bool IsEmpty() const { return m_entries.IsEmpty(); }

private:
    VArray<QvxImageSubstitution> m_entries;
};
