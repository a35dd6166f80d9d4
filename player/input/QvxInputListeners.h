#pragma once

#include <cstdint>

class QvxCharacter;
class VASRunContext;

// The Mouse class's listener dispatcher as the movie root calls it: once per mouse
// event, with the level-0 run context, the mouse index and, for buttons and the wheel,
// the character under the mouse (the deepest one, or null).
class QvxMouseListener
{
public:
    virtual void OnMouseMove(VASRunContext& ctx, uint32_t mouse) = 0;
    // `button` counts from 1.
    virtual void OnMouseDown(VASRunContext& ctx, uint32_t mouse, uint32_t button, QvxCharacter* target) = 0;
    virtual void OnMouseUp(VASRunContext& ctx, uint32_t mouse, uint32_t button, QvxCharacter* target) = 0;
    virtual void OnMouseWheel(VASRunContext& ctx, uint32_t mouse, int delta, QvxCharacter* target) = 0;
    // True when there is no listener to call.
    virtual bool IsEmpty() = 0;

protected:
    ~QvxMouseListener() = default;
};
