#pragma once

#include <cstdint>

#include "script/vm/objects/VASCollectable.h"

// A function together with the activation frame it was defined in. Both are
// collectables, each counted unless its weak bit is set. (The function is a function
// object, the frame an activation; they are held through their collectable headers.)
class VASClosureRef
{
public:
    static constexpr uint8_t kFrameWeak = 0x01;     // the frame is not counted
    static constexpr uint8_t kFunctionWeak = 0x02;  // the function is not counted

    VASClosureRef() = default;
    // Takes references as the flags allow.
    VASClosureRef(VASCollectable* function, VASCollectable* frame, uint8_t flags = 0);
    VASClosureRef(const VASClosureRef& other) : VASClosureRef(other.m_function, other.m_frame, other.m_flags) {}
    // An empty closure (what most call records carry) has nothing to release.
    ~VASClosureRef()
    {
        if (m_function || m_frame)
            Clear();
    }
    VASClosureRef& operator=(const VASClosureRef& other);

    void Clear();
    // Sets the frame, weak on request.
    void SetFrame(VASCollectable* frame, bool weak);

    VASCollectable* GetFunction() const { return m_function; }
    VASCollectable* GetFrame() const { return m_frame; }
    uint8_t GetFlags() const { return m_flags; }
    bool IsEmpty() const { return m_function == nullptr; }

    // The collector's operations over the counted pointers.
    void Traverse(VASCycleCollector* collector, VASCollectable::CollectOp op) const;
    // Forgets the pointers without releasing them (the collector owns them now).
    void Forget()
    {
        m_function = m_frame = nullptr;
        m_flags = 0;
    }

private:
    VASCollectable* m_function = nullptr;
    VASCollectable* m_frame = nullptr;
    uint8_t m_flags = 0;
};
