#pragma once

#include <cstdint>

#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASClosureRef.h"
#include "script/vm/objects/VASProtoObject.h"

class VASRunContext;
class VASRuntime;
struct VASMethodEntry;

// MovieClip.prototype: a movie-clip object (type 11) linked to Object.prototype and to
// the MovieClip constructor. It carries the class's method table and six members that
// only mark names as present: "useHandCursor" (true) and "enabled", "scale9Grid",
// "tabIndex", "trackAsMenu" and "transform" (unset: a clip answers them itself). Every
// sprite takes the current MovieClip prototype as its prototype when it is made.
class VASMovieClipPrototype : public VASProtoObject
{
public:
    // Installs the method table and the six members; null without memory.
    static VASMovieClipPrototype* Create(const VASLookupContext& lookup, VASScriptObject* objectPrototype);

    int GetObjectType() const override { return kVASObjectMovieClip; }

    // Button handlers assigned on the prototype itself (MovieClip.prototype.onRelease
    // makes every clip act as a button), by the bits of QvxSpriteScriptObject.
    uint16_t GetButtonHandlerMask() const { return m_buttonMask; }
    bool SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value, uint8_t attributes) override;
    bool SetMemberRaw(const VASLookupContext& lookup, const VASAtom& name, const VASVariant& value,
                      uint8_t attributes) override;
    bool DeleteMember(const VASLookupContext& lookup, const VASAtom& name) override;

protected:
    VASMovieClipPrototype(const VASLookupContext& lookup, VASScriptObject* objectPrototype);
    ~VASMovieClipPrototype() override = default;

private:
    void NoteAssignment(const VASLookupContext& lookup, const VASAtom& name);

    uint16_t m_buttonMask = 0;
};

// The MovieClip class object: `new MovieClip()` makes a movie-clip object that belongs to
// no sprite; calling it does nothing.
class VASMovieClipConstructor : public VASNativeFunction
{
public:
    static VASMovieClipConstructor* Create(const VASLookupContext& lookup);
    VASScriptObject* CreateNewObject(VASRunContext& ctx) override;

protected:
    explicit VASMovieClipConstructor(const VASLookupContext& lookup);
    ~VASMovieClipConstructor() override = default;
};

// The methods of MovieClip.prototype, ending with a null entry.
extern const VASMethodEntry kVASMovieClipPrototypeMethods[];

// Builds the MovieClip class at runtime start-up: constructor and prototype linked, the
// prototype filed as the built-in MovieClip prototype. The runtime publishes the
// constructor on _global. Answers the constructor's closure, empty without memory.
VASClosureRef VAS_MakeMovieClipClass(VASRuntime* runtime);
