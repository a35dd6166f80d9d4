#pragma once

#include <cstdint>

#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASClosureRef.h"

class QvxMovieStage;
class VASRuntime;

// The Stage class object: a static class (called as a function it answers null) that
// shows the movie root's view to scripts. It keeps nothing of the view itself: "width"
// and "height" (the visible frame in whole pixels, read-only), "scaleMode" and "align"
// are read from the root and written to it; the enumerable placeholders only make the
// names visible. It is a broadcaster: "onResize" goes to its listeners when the view
// changes in a way the movie sees, or when a script selects noScale.
//
// With the extensions switch on it also answers visibleRect, safeRect and originalRect
// as new flash.geom Rectangles, and onResize listeners get the visible rectangle.
// translateToScreen(point) maps a level-0 point to viewport pixels in every mode.
class VASStageConstructor : public VASNativeFunction
{
public:
    VASStageConstructor(const VASLookupContext& lookup, QvxMovieStage* stage);
    static VASStageConstructor* Create(const VASLookupContext& lookup, QvxMovieStage* stage);

    bool GetMember(VASRunContext& ctx, const VASAtom& name, VASVariant* out) override;
    bool GetMemberRaw(const VASLookupContext& lookup, const VASAtom& name, VASVariant* out) override;
    bool SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value, uint8_t attributes) override;
    bool SetMemberRaw(const VASLookupContext& lookup, const VASAtom& name, const VASVariant& value,
                      uint8_t attributes) override;
    void Finalize() override;

    QvxMovieStage* GetStage() const { return m_stage; }

    // "onResize" to the listeners of `stage` (with the visible rectangle in extension mode).
    static void BroadcastResize(VASRunContext& ctx, VASScriptable* stage);
    // The root's queued resize step (run on level 0): broadcasts only when a script has
    // built the class already, so a resize never builds it.
    static void OnViewportChanged(const VASCallInfo& info);

    // The scale mode and alignment codes of script texts, and back.
    static uint32_t ParseScaleMode(const char* text);
    static uint32_t ParseAlign(const char* text);
    static const char* ScaleModeName(uint32_t mode);
    static const char* AlignName(uint32_t alignment);

protected:
    ~VASStageConstructor() override = default;

private:
    QvxMovieStage* m_stage;
};

// The factory of the Stage class (on _global).
VASClosureRef VAS_StageClassFactory(VASRuntime* runtime);
