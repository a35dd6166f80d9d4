#pragma once

#include <cstdint>

#include "kernel/heap/VHeapObject.h"
#include "script/vm/objects/VASScriptObject.h"
#include "script/vm/values/VASAtom.h"

class QvxCharacterPathRef;
class VASRunContext;
class VASScriptTarget;
class VMemoryHeap;

// What a clip's script sets for the renderer through the extension members
// "rendererString", "rendererFloat" and "rendererMatrix"; the display pass hands it to
// the renderer around the clip's children.
struct QvxSpriteRendererData : VHeapObject
{
    enum : uint8_t
    {
        kHasString = 1,
        kHasFloat = 2,
        kHasMatrix = 3,
    };
    VASAtom string;
    float number = 0.0f;
    float matrix[16] = {};
    uint32_t matrixCount = 0;
    uint8_t flags = 0;
};

// The script object of one sprite (a movie-clip object, type 11): the members scripts
// set on the clip live here. It keeps a path reference to its sprite, so it still names
// the clip's place after the sprite left the display list, and it tracks whether the
// clip acts as a button: assigning a new "onPress", "onRelease", ... member sets that
// handler's bit, deleting it clears the bit, and a prototype (a registered class's) that
// defines such a handler marks the object as having button handlers.
//
// `new MovieClip()` makes the same kind of object for a run context alone.
class QvxSpriteScriptObject : public VASScriptObject
{
public:
    // Button-handler bits, by member name.
    enum : uint16_t
    {
        kOnPress = 0x1,
        kOnRelease = 0x2,
        kOnReleaseOutside = 0x4,
        kOnRollOver = 0x8,
        kOnRollOut = 0x10,
        kOnDragOver = 0x20,
        kOnDragOut = 0x40,
        kOnPressAux = 0x80,
        kOnReleaseAux = 0x100,
        kOnReleaseOutsideAux = 0x200,
        kOnDragOverAux = 0x400,
        kOnDragOutAux = 0x800,
    };

    // The object of `sprite` (whose path reference it keeps) in the sprite's runtime,
    // with the prototype (may be null); null without memory.
    static QvxSpriteScriptObject* Create(VASScriptTarget* sprite, VASRuntime* runtime, VASScriptObject* prototype);
    // An object that belongs to no sprite, with the current MovieClip prototype.
    static QvxSpriteScriptObject* Create(VASRunContext& ctx);

    // The bit of a button handler's name, 0 for any other name.
    static uint16_t ButtonHandlerBit(const char* name);

    int GetObjectType() const override { return kVASObjectMovieClip; }
    // The sprite while it is on the display list, else null.
    VASScriptTarget* GetOwnerCharacter() override;
    QvxCharacterPathRef* GetSpritePathRef() const { return m_pathRef; }

    uint16_t GetButtonHandlerMask() const { return m_buttonMask; }
    bool HasButtonHandlers() const { return m_hasButtonHandlers; }
    // A button-event clip handler was installed or copied on the sprite.
    void SetHasButtonHandlers() { m_hasButtonHandlers = true; }
    // Null until a script set one of the renderer members.
    const QvxSpriteRendererData* GetRendererData() const { return m_rendererData; }

    bool SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value, uint8_t attributes) override;
    // SetMember for a name that is no built-in name (so none of the renderer members): a
    // clip's plain variable, stored at every assignment its scripts make.
    bool SetPlainMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value, uint8_t attributes);
    bool SetMemberRaw(const VASLookupContext& lookup, const VASAtom& name, const VASVariant& value,
                      uint8_t attributes) override;
    bool DeleteMember(const VASLookupContext& lookup, const VASAtom& name) override;
    void SetProtoLink(const VASLookupContext& lookup, VASScriptObject* prototype) override;

protected:
    QvxSpriteScriptObject(VASCycleCollector* collector, VASScriptObject* prototype, QvxCharacterPathRef* pathRef);
    ~QvxSpriteScriptObject() override;

private:
    // Before a member is stored: a new button-handler name sets its bit.
    void NoteAssignment(const VASLookupContext& lookup, const VASAtom& name);
    // The renderer members; false for other names.
    bool SetRendererMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value);
    QvxSpriteRendererData* EnsureRendererData(VMemoryHeap* heap);
    // Whether the prototype (not a movie-clip object) or its chain defines a handler.
    void ScanPrototypeForButtonHandlers(const VASLookupContext& lookup, VASScriptObject* prototype);

    QvxCharacterPathRef* m_pathRef; // counted; null for an object of no sprite
    QvxSpriteRendererData* m_rendererData = nullptr;
    uint16_t m_buttonMask = 0;
    bool m_hasButtonHandlers = false;
};

// Whether a clip with this script object (or, without one, this prototype) takes mouse
// events as a button: the object or a movie-clip object along its prototype chain has a
// button-handler bit or was marked as having button handlers; a prototype of another
// kind ends the search.
bool Qvx_HasButtonHandlers(VASScriptObject* object);

// What a sprite keeps for its script face: its script object (made on first use), the
// focusEnabled and tabChildren settings (0 unset, 1 true, 2 false) and the character it
// uses as hit area (by path, so the hit area is found again after it was replaced).
// Releases what it holds when the sprite goes.
struct QvxSpriteScriptFace
{
    enum : uint8_t
    {
        kUnset = 0,
        kTrue = 1,
        kFalse = 2,
    };

    QvxSpriteScriptFace() = default;
    QvxSpriteScriptFace(const QvxSpriteScriptFace&) = delete;
    QvxSpriteScriptFace& operator=(const QvxSpriteScriptFace&) = delete;
    ~QvxSpriteScriptFace() { Clear(); }

    // Takes a reference on `ref` (null clears).
    void SetHitArea(QvxCharacterPathRef* ref);
    void Clear();

    QvxSpriteScriptObject* object = nullptr; // counted
    QvxCharacterPathRef* hitArea = nullptr;  // counted
    uint8_t focusEnabled = kUnset;
    uint8_t tabChildren = kUnset;
    // Set while the sprite's prototype link changes: the link alone makes no object.
    bool linking = false;
};
