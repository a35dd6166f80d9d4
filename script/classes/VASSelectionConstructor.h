#pragma once

#include <cstdint>

#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASClosureRef.h"

class VASRuntime;
class VASScriptTarget;

// Selection: the static class through which scripts read and move the keyboard focus and
// the selection of the focused text field, and through which the movie root tells
// script listeners of focus changes (the class object is a broadcaster). Calling it or
// constructing it gives null. The focus, modal clips and focus groups are the movie
// root's; the class keeps no state of its own.
//
// With the runtime's extensions on (qvxExtensions), the methods take a controller index
// (0-15; anything above answers the method's initial result and touches nothing) and
// the class object answers the focus extensions: captureFocus, moveFocus, findFocus,
// modal clips, the controller-to-focus-group map and five focus switches. They are not
// stored members: its member lookup and assignment recognise their names first, and
// without extensions none of the names exists.
class VASSelectionConstructor : public VASNativeFunction
{
public:
    explicit VASSelectionConstructor(const VASLookupContext& lookup);
    static VASSelectionConstructor* Create(const VASLookupContext& lookup);

    bool GetMember(VASRunContext& ctx, const VASAtom& name, VASVariant* out) override;
    bool SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value, uint8_t attributes) override;

    // onSetFocus(old, new) to the listeners of _global's Selection (built when still
    // lazy) on level 0's run context, with the controller as a third argument when
    // extensions are on; nothing without a level-0 movie or when Selection is no object.
    static void BroadcastSetFocus(VASRuntime* runtime, VASScriptTarget* oldFocus, VASScriptTarget* newFocus,
                                  uint32_t controller);
    // Queues the focus change as an action of the level-0 movie, so that it and its
    // broadcast run with the queued actions rather than inside input handling; without a
    // level-0 movie or memory for the entry the change is made at once.
    static void QueueFocusEvent(VASRuntime* runtime, VASScriptTarget* newFocus, uint32_t controller,
                                uint32_t reason);

protected:
    ~VASSelectionConstructor() override = default;
};

// getBeginIndex, getCaretIndex, getEndIndex, getFocus, setFocus and setSelection.
extern const VASMethodEntry kVASSelectionStaticMethods[];
// The factory of Selection (on _global).
VASClosureRef VAS_SelectionClassFactory(VASRuntime* runtime);
