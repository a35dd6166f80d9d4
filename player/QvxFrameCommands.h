#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/heap/VHeapObject.h"
#include "kernel/math/VColor.h"
#include "kernel/math/VColorTransform.h"
#include "kernel/math/VMatrix2D.h"
#include "loader/QvxFrameCommand.h"
#include "render/QvxFilterDesc.h"
#include "script/vm/VASEventId.h"
#include "script/vm/actions/VASDoActionTag.h"

class QvxLoadProcess;
class QvxStream;
class VASActionData;

// The frame commands of the display-list tags (PlaceObject, PlaceObject2, PlaceObject3,
// RemoveObject, RemoveObject2, SetBackgroundColor). A place command keeps its tag body
// and unpacks it each time it runs; the clip-event handlers of a PlaceObject2/3 are
// decoded on first use and kept by the command, so every run shares one list.
// Commands live in the movie's tag-data arena and are executed by the one thread that
// advances the movie.

// Character id that stands for "no character" (or "any character" for removals).
constexpr uint32_t kQvxNoCharacterId = 0x40000;

// The has-flags of a placement.
enum QvxPlaceFlag : uint8_t
{
    kQvxPlaceMove = 0x01,
    kQvxPlaceCharacter = 0x02,
    kQvxPlaceMatrix = 0x04,
    kQvxPlaceColorTransform = 0x08,
    kQvxPlaceRatio = 0x10,
    kQvxPlaceFilters = 0x20,
    kQvxPlaceClipDepth = 0x40,
    kQvxPlaceBlendMode = 0x80,
};

// A placement as the sprite and the depth list take it.
struct QvxPlaceParams
{
    QvxFilterDescArray filters; // empty unless kQvxPlaceFilters
    VColorTransform colorTransform;
    VMatrix2D matrix;
    float ratio = 0.0f;
    int32_t depth = 0;
    uint32_t characterId = kQvxNoCharacterId;
    uint16_t clipDepth = 0;
    uint8_t blendMode = 0;
    uint8_t flags = 0;

    // A placement made by a script (attachMovie, duplicateMovieClip...): filters emptied,
    // the has-flags name the matrix, colour transform and blend mode that are given.
    void Set(uint32_t id, int32_t atDepth, bool hasColorTransform, const VColorTransform& transform, bool hasMatrix,
             const VMatrix2D& placeMatrix, float placeRatio, uint16_t placeClipDepth, bool hasBlendMode,
             uint8_t placeBlendMode);
};

// One clip-event handler of a PlaceObject2/3: its event (the flags as read, possibly
// several bits; the key code for key-press records) and its actions (one reference).
struct QvxClipEventHandler
{
    VASEventId event;
    VASActionData* actions = nullptr;
};

// The decoded handlers; the command that decoded them owns them.
class QvxClipEventList : public VHeapObject
{
public:
    QvxClipEventList() = default;
    QvxClipEventList(const QvxClipEventList&) = delete;
    QvxClipEventList& operator=(const QvxClipEventList&) = delete;
    ~QvxClipEventList();

    uint32_t Size() const { return m_handlers.Size(); }
    const QvxClipEventHandler& operator[](uint32_t i) const { return m_handlers[i]; }
    // Takes the reference on `actions`; false (reference dropped) without memory.
    bool Add(uint32_t eventFlags, uint8_t keyCode, VASActionData* actions);

private:
    VArray<QvxClipEventHandler> m_handlers;
};

enum QvxPlaceKind : uint32_t
{
    kQvxPlaceNew = 0,
    kQvxPlaceMoveOnly = 1,
    kQvxPlaceReplace = 2,
};

// A place command unpacked.
struct QvxPlaceCommandData
{
    QvxPlaceParams params;
    const QvxClipEventList* clipEvents = nullptr; // owned by the command
    const char* name = nullptr;                   // inside the kept body, or null
    QvxPlaceKind kind = kQvxPlaceNew;
    uint32_t allEventFlags = 0; // the clip actions' header flags, 0 without clip actions
};

// What executing a frame command does to the sprite that shows the frame. The sprite
// implements these; the commands only decode and forward.
class QvxFrameCommandTarget : public VASFrameActionTarget
{
public:
    // A new character on the display list (data.kind 0), placed by the timeline.
    virtual void AddDisplayObject(const QvxPlaceCommandData& data) = 0;
    // The character at the depth moved or re-coloured (kind 1).
    virtual void MoveDisplayObject(const QvxPlaceParams& params) = 0;
    // The character at the depth replaced by another (kind 2).
    virtual void ReplaceDisplayObject(const QvxPlaceCommandData& data) = 0;
    // Removes the character at the depth; kQvxNoCharacterId removes whatever is there.
    virtual void RemoveFromDepthList(int32_t depth, uint32_t characterId) = 0;
    // A SetBackgroundColor of the frame (alpha 255); the target decides whether it acts.
    virtual void SetBackgroundColorCommand(VColor color) = 0;

protected:
    ~QvxFrameCommandTarget() = default;
};

// The base of the three place commands.
class QvxPlaceCommand : public QvxFrameCommand
{
public:
    // Unpacks the kept body into `out` (which is reset to the defaults first).
    virtual void DecodeBody(QvxPlaceCommandData* out) = 0;
    // The decoded clip-event handlers, or null when the body has none.
    virtual const QvxClipEventList* ClipEventHandlers() { return nullptr; }
    // The has-flags of the kept body without unpacking it (never the name or clip-actions
    // bits of the tag's flag byte).
    virtual uint8_t GetPlaceFlags() const = 0;
    // Decodes and hands the placement to the target (a QvxFrameCommandTarget).
    void Execute(QvxFrameTarget* target) override;

    const uint8_t* Body() const { return m_body; }
    uint32_t BodySize() const { return m_size; }

protected:
    QvxPlaceCommand(const uint8_t* body, uint32_t size) : m_body(body), m_size(size) {}

    const uint8_t* m_body; // in the tag-data arena, with a NUL after the last byte
    uint32_t m_size;
};

// PlaceObject (tag 4): id, depth, matrix and an optional colour transform without alpha.
class QvxPlaceObjectTag final : public QvxPlaceCommand
{
public:
    QvxPlaceObjectTag(const uint8_t* body, uint32_t size, bool hasColorTransform)
        : QvxPlaceCommand(body, size), m_hasColorTransform(hasColorTransform)
    {
    }
    void DecodeBody(QvxPlaceCommandData* out) override;
    uint8_t GetPlaceFlags() const override { return m_hasColorTransform ? 15 : 7; }
    // Folds the placement into a goto's replay state (a QvxGotoState).
    void AddToGotoState(QvxFrameGotoState* state, int32_t frame) override;
    bool HasColorTransform() const { return m_hasColorTransform; }

private:
    bool m_hasColorTransform;
};

// PlaceObject2 (tag 26) and PlaceObject3 (tag 70). PlaceObject2's clip-event flags are
// 16 bits wide in movies below SWF 6, 32 bits from 6 on; PlaceObject3's always 32.
class QvxPlaceObject2Tag : public QvxPlaceCommand
{
public:
    QvxPlaceObject2Tag(const uint8_t* body, uint32_t size, bool wideEventFlags, bool third)
        : QvxPlaceCommand(body, size), m_wideEventFlags(wideEventFlags || third), m_third(third)
    {
    }
    ~QvxPlaceObject2Tag() override;
    void DecodeBody(QvxPlaceCommandData* out) override;
    const QvxClipEventList* ClipEventHandlers() override;
    uint8_t GetPlaceFlags() const override;
    // Folds the placement into a goto's replay state (a QvxGotoState) by the place mode
    // of its flag byte.
    void AddToGotoState(QvxFrameGotoState* state, int32_t frame) override;
    bool IsPlaceObject3() const { return m_third; }
    // Decodes without touching the clip-event list (the load-time trace).
    void DecodeFields(QvxPlaceCommandData* out) { Decode(out, false); }

private:
    void Decode(QvxPlaceCommandData* out, bool withClipEvents);
    void ReadClipEvents(QvxStream& stream);

    QvxClipEventList* m_clipEvents = nullptr;
    bool m_wideEventFlags;
    bool m_third;
};

// RemoveObject (tag 5) and RemoveObject2 (tag 28, id kQvxNoCharacterId).
class QvxRemoveObjectTag final : public QvxFrameCommand
{
public:
    QvxRemoveObjectTag(int32_t depth, uint32_t characterId) : m_depth(depth), m_characterId(characterId) {}
    void Execute(QvxFrameTarget* target) override;
    // Folds the removal into a goto's replay state (a QvxGotoState).
    void AddToGotoState(QvxFrameGotoState* state, int32_t frame) override;
    int32_t Depth() const { return m_depth; }
    uint32_t CharacterId() const { return m_characterId; }

private:
    int32_t m_depth;
    uint32_t m_characterId;
};

// SetBackgroundColor (tag 9): the RGB colour with alpha 255.
class QvxSetBackgroundColorTag final : public QvxFrameCommand
{
public:
    explicit QvxSetBackgroundColorTag(VColor color) : m_color(color) {}
    void Execute(QvxFrameTarget* target) override;
    VColor Color() const { return m_color; }

private:
    VColor m_color;
};
