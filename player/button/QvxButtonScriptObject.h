#pragma once

#include "script/vm/objects/VASScriptObject.h"

class QvxCharacterPathRef;
class VASRuntime;
class VASScriptTarget;

// The script object of one button: the members scripts set on the button live here. It
// refers back to its button only through the button's path reference, which the button
// clears when it leaves the display list, so an object that outlives its button (held
// by a watch callback's frame, say) answers like a removed clip instead of reaching a
// freed character. While the button stands, getters, setters and watch callbacks run
// with the button as `this`.
class QvxButtonScriptObject : public VASScriptObject
{
public:
    // The object of `button` (whose path reference it keeps) with `prototype` (may be
    // null); null without memory.
    static QvxButtonScriptObject* Create(VASScriptTarget* button, VASRuntime* runtime, VASScriptObject* prototype);

    // The button while it is on the display list, else null.
    VASScriptTarget* GetOwnerCharacter() override;

protected:
    QvxButtonScriptObject(VASCycleCollector* collector, VASScriptObject* prototype, QvxCharacterPathRef* pathRef);
    ~QvxButtonScriptObject() override;

private:
    QvxCharacterPathRef* m_pathRef; // counted; null when the button had none
};
