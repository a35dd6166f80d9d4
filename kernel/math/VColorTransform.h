#pragma once

#include <cstddef>

#include "kernel/math/VColor.h"

// The colour transform of a display character: per channel a multiply and an add (the add
// in colour units, 0 to 255), stored as four pairs in the order red, green, blue, alpha.
// A default constructed transform is the identity.
struct VColorTransform
{
    float redMultiply = 1.0f;
    float redAdd = 0.0f;
    float greenMultiply = 1.0f;
    float greenAdd = 0.0f;
    float blueMultiply = 1.0f;
    float blueAdd = 0.0f;
    float alphaMultiply = 1.0f;
    float alphaAdd = 0.0f;

    void SetIdentity();
    // Every multiply exactly 1 and every add exactly 0.
    bool IsIdentity() const;

    // this = this after other: applying the result applies other first, then the old this.
    // A character's transform combined into its parent's, parent.Combine(child), gives the
    // transform that applies the child's first.
    void Combine(const VColorTransform& other);

    // Per channel channel x multiply + add, held to 0..255 (NaN gives 255) and truncated.
    void ApplyToColor(VColor& out, VColor color) const;

    // The diagnostic dump: a header line, then one line per channel with its multiply
    // and add. Returns the full text length; the buffer receives at most size - 1
    // characters and a NUL.
    size_t Format(char* buffer, size_t size) const;
    template <size_t N>
    size_t Format(char (&buffer)[N]) const
    {
        return Format(buffer, N);
    }
};

static_assert(sizeof(VColorTransform) == 32, "VColorTransform is eight floats");
