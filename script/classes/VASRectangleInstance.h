#pragma once

#include "script/vm/objects/VASScriptObject.h"

class VASRunContext;

// A rectangle in edge form: left = x, top = y, right = x + width, bottom = y + height.
struct VASRectEdges
{
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;
};

// flash.geom.Rectangle: a plain object whose own members "x", "y", "width" and "height"
// (any script value) are the rectangle. The instance computes its edges and corners
// ("left", "top", "right", "bottom", "topLeft", "bottomRight", "size") when read and
// turns writes of those names into writes of the four members; names compare by their
// text, case-sensitively in every version.
class VASRectangleInstance : public VASScriptObject
{
public:
    // Prototype: the registered Rectangle prototype; four integer zeros.
    explicit VASRectangleInstance(VASRunContext& ctx);
    // In the runtime's heap with one reference; null when memory runs out.
    static VASRectangleInstance* Create(VASRunContext& ctx);

    int GetObjectType() const override { return kVASObjectRectangle; }
    bool GetMember(VASRunContext& ctx, const VASAtom& name, VASVariant* out) override;
    bool SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value, uint8_t attributes) override;

    // The four members of any object converted to numbers, in edge form (no type test).
    static VASRectEdges GetRect(VASScriptable* object, VASRunContext& ctx);
    // Stores x = left, y = top, width = right - left, height = bottom - top as numbers.
    static void SetRect(VASScriptable* object, VASRunContext& ctx, const VASRectEdges& edges);
    // Stores four values unconverted as x, y, width, height.
    static void SetValues(VASScriptable* object, const VASLookupContext& lookup, const VASVariant& x,
                          const VASVariant& y, const VASVariant& width, const VASVariant& height);

    // The computed writes shared by the instances and the prototype: true when the name
    // was one of the computed ones (`*answer` is then what SetMember answers).
    static bool SetComputed(VASScriptObject* self, VASRunContext& ctx, const VASAtom& name, const VASVariant& value,
                            bool* answer);

protected:
    ~VASRectangleInstance() override = default;
};

// The unconverted x, y, width and height of any object (undefined when missing).
void VAS_ReadRectValues(VASRunContext& ctx, VASScriptable* object, VASVariant (&values)[4]);
