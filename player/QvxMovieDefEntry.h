#pragma once

#include <cstdint>

#include "kernel/VRefCounted.h"

class QvxFontResolver;
class QvxMovieDefinition;
class QvxMovieRoot;

// What the movie root keeps per movie definition (and kind) its sprites play: how far
// the movie has loaded, in frames and bytes. Shared by every sprite of that definition;
// the last sprite to drop it takes it off the root's list. A foreign entry belongs to a
// movie placed into a parent of another movie; its loading is not tracked here, so it
// never limits how far a timeline plays. The entry also holds the font resolver through
// which the movie's texts find their fonts (made on the root's font sources; null when
// it could not be made).
class QvxMovieDefEntry : public VRefCountedPlain
{
public:
    // The entry of the root's list for (definition, foreign), with a reference for the
    // caller; made and appended when there is none. Null without memory.
    static QvxMovieDefEntry* Acquire(QvxMovieRoot* root, QvxMovieDefinition* definition, bool foreign);

    QvxMovieDefinition* GetDefinition() const { return m_definition; }
    bool IsForeign() const { return m_foreign; }
    uint32_t GetFramesLoaded() const { return m_framesLoaded; }
    uint64_t GetBytesLoaded() const { return m_bytesLoaded; }
    void SetProgress(uint64_t bytes, uint32_t frames)
    {
        m_bytesLoaded = bytes;
        if (!m_foreign)
            m_framesLoaded = frames;
    }
    QvxMovieDefEntry* GetNext() const { return m_next; }
    QvxFontResolver* GetFontResolver() const { return m_fontResolver; }

    // The root goes away before its sprites: the entry forgets it (and its links).
    void Detach();

protected:
    ~QvxMovieDefEntry() override;

private:
    QvxMovieDefEntry(QvxMovieRoot* root, QvxMovieDefinition* definition, bool foreign);

    QvxMovieRoot* m_root; // not counted; null once detached
    QvxMovieDefinition* m_definition; // counted
    QvxFontResolver* m_fontResolver = nullptr; // counted
    QvxMovieDefEntry* m_next = nullptr;
    QvxMovieDefEntry* m_previous = nullptr;
    uint32_t m_framesLoaded = 0;
    uint64_t m_bytesLoaded = 0;
    bool m_foreign;
};
