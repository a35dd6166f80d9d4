#pragma once

#include <cstdint>

#include "player/QvxCharacter.h"

// What the movie root keeps of the host's input between two Advance calls: a ring of
// mouse and key entries in movie coordinates, with mouse moves folded into one pending
// position per mouse, and per mouse the state the input pass and the button tracking
// work on. Nothing here locks: the host hands input in on the movie's thread.

// A character that the input state remembers from one event to the next. It holds a
// reference so the pointer stays valid, but answers null once the character left the
// display list: the input never talks to a removed character.
class QvxHeldCharacter
{
public:
    QvxHeldCharacter() = default;
    ~QvxHeldCharacter() { Clear(); }
    QvxHeldCharacter(const QvxHeldCharacter&) = delete;
    QvxHeldCharacter& operator=(const QvxHeldCharacter&) = delete;

    // The character, or null (a removed one is dropped here).
    QvxCharacter* Get()
    {
        if (m_character && (m_character->GetFlags() & kQvxCharacterUnloading))
            Clear();
        return m_character;
    }
    // The pointer as last set, without the liveness check (for comparisons only).
    const QvxCharacter* Peek() const { return m_character; }
    void Set(QvxCharacter* character)
    {
        if (character == m_character)
            return;
        if (character)
            character->AddRef();
        QvxCharacter* old = m_character;
        m_character = character;
        if (old)
            old->Release();
    }
    void Clear() { Set(nullptr); }

private:
    QvxCharacter* m_character = nullptr;
};

// One mouse as the input pass sees it.
struct QvxMouseRecord
{
    enum : uint8_t
    {
        kHasTopMost = 0x01,
        kHadTopMost = 0x02,
        kInsideActive = 0x04,  // the pointer is inside the button tracking's active character
        kMoved = 0x08,         // the current event moved the pointer by a whole pixel or more
        kPositionKnown = 0x10,
    };

    QvxHeldCharacter topMost;   // the character under the pointer at the last event
    QvxHeldCharacter previous;  // the one before it
    QvxHeldCharacter active;    // the button tracking's active character
    uint32_t buttons = 0;       // bit n: button n is down
    uint32_t previousButtons = 0;
    float x = 0.0f;             // twips
    float y = 0.0f;
    uint32_t cursorType = 0;
    uint8_t flags = 0;

    // Forgets buttons, position, cursor and flags; keeps the characters.
    void Reset()
    {
        buttons = 0;
        previousButtons = 0;
        x = 0.0f;
        y = 0.0f;
        cursorType = 0;
        flags &= 0xE0;
    }
};

// One queued input entry, in movie coordinates.
struct QvxInputEntry
{
    enum : uint32_t
    {
        kMouse = 0,
        kKey = 1,
    };
    // What a mouse entry is (its flag byte).
    enum : uint8_t
    {
        kButtonDown = 0x00,
        kButtonUp = 0x80,
        kWheel = 0x20,
        kMove = 0x40,
    };
    // A key entry that carries only a typed character (its modifier byte).
    static constexpr uint8_t kCharOnly = 0x80;

    uint32_t kind = kMouse;
    // Mouse entries.
    float x = 0.0f;  // twips
    float y = 0.0f;
    uint16_t buttons = 0;  // bit n: button n
    int8_t wheelDelta = 0;
    uint8_t mouseFlags = kMove;
    uint8_t mouseIndex = 0;
    // Key entries.
    uint32_t charCode = 0;
    uint16_t keyCode = 0;
    uint8_t asciiCode = 0;
    uint8_t modifiers = 0;
    uint8_t keyboardIndex = 0;
    bool down = false;
};

// The ring of entries between two input passes. A full ring drops its oldest entry.
// Moves are not queued as they come: each mouse keeps only its last position, which
// becomes one move entry when the ring runs dry, so a flood of moves costs one hit test.
class QvxInputQueue
{
public:
    static constexpr uint32_t kCapacity = 100;
    static constexpr uint32_t kMice = 4;

    void Push(const QvxInputEntry& entry);
    // The mouse's latest position, queued as a move once the ring is empty.
    void SetPendingMove(uint32_t mouse, float x, float y);
    void CancelPendingMove(uint32_t mouse);
    bool HasPendingMove(uint32_t mouse) const { return mouse < kMice && (m_pendingMask & (1u << mouse)) != 0; }
    // The oldest entry; when the ring is empty the pending moves are queued first (mice in
    // index order). False when nothing is left.
    bool Pop(QvxInputEntry* out);
    bool IsEmpty() const { return m_count == 0 && m_pendingMask == 0; }
    uint32_t GetCount() const { return m_count; }
    void Clear()
    {
        m_head = 0;
        m_count = 0;
        m_pendingMask = 0;
    }

private:
    QvxInputEntry m_entries[kCapacity];
    uint32_t m_head = 0;
    uint32_t m_count = 0;
    float m_pendingX[kMice] = {};
    float m_pendingY[kMice] = {};
    uint32_t m_pendingMask = 0;
};
