#pragma once

#include "script/vm/objects/VASScriptObject.h"
#include "text/html/QvxStyleTable.h"

class VASRunContext;

// StyleSheet: one style table that scripts fill from CSS text or files, read and change
// style by style, and convert into TextFormat objects; a text field's styleSheet
// formats its HTML text with the table. Each instance is a broadcaster and its own first
// listener, so that its own "onLoad" hears how a load ended. The table's strings live in
// the runtime's heap.
class VASStyleSheetInstance : public VASScriptObject
{
public:
    // Prototype: the registered StyleSheet prototype; an empty table.
    explicit VASStyleSheetInstance(VASRunContext& ctx);
    // In the runtime's heap with one reference, a broadcaster listing itself; null when
    // memory runs out.
    static VASStyleSheetInstance* Create(VASRunContext& ctx);

    int GetObjectType() const override { return kVASObjectStyleSheet; }
    void Finalize() override;

    QvxStyleTable& Styles() { return m_styles; }

protected:
    ~VASStyleSheetInstance() override = default;

private:
    QvxStyleTable m_styles;
};

// The style table of an object of the StyleSheet kind (an instance or the prototype);
// null for every other object.
QvxStyleTable* VAS_GetStyleTable(VASScriptable* object);
