#pragma once

#include "script/vm/VASCallInfo.h"
#include "script/vm/objects/VASProtoObject.h"
#include "text/QvxSnapshotText.h"

// TextSnapshot.prototype: a TextSnapshot kind with an empty snapshot of its own.
class VASTextSnapshotPrototype : public VASProtoObject
{
public:
    VASTextSnapshotPrototype(const VASLookupContext& lookup, VASScriptObject* parent);
    static VASTextSnapshotPrototype* Create(const VASLookupContext& lookup, VASScriptObject* parent);
    int GetObjectType() const override { return kVASObjectTextSnapshot; }

    QvxSnapshotText& Snapshot() { return m_snapshot; }

protected:
    ~VASTextSnapshotPrototype() override = default;

private:
    QvxSnapshotText m_snapshot;
};

// findText, getCount, getSelected, getSelectedText, getText, getTextRunInfo,
// hitTestTextNearPos, setSelectColor, setSelected. Each checks `this` first; a call with
// fewer arguments than the method needs does nothing and answers undefined. Positions
// that end at or before their start cover the one character at the start.
extern const VASMethodEntry kVASTextSnapshotPrototypeMethods[];
