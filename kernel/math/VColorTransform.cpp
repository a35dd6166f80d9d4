/*
 * Combines colour transforms and applies them to packed colours, treating the four channels
 * independently. Combining works on unclamped floats; only applying a transform clamps and
 * truncates.
 */
#include "kernel/math/VColorTransform.h"

#include "kernel/text/VMessageFormatter.h"

void VColorTransform::SetIdentity()
{
    *this = VColorTransform{};
}

bool VColorTransform::IsIdentity() const
{
    return redMultiply == 1.0f && redAdd == 0.0f && greenMultiply == 1.0f && greenAdd == 0.0f &&
           blueMultiply == 1.0f && blueAdd == 0.0f && alphaMultiply == 1.0f && alphaAdd == 0.0f;
}

static void CombineChannel(float& multiply, float& add, float otherMultiply, float otherAdd)
{
    // The add must be computed while multiply still holds its old value. With x0.5 +10 here and x2
    // +20 in other, the result is x1 +20: a channel of 100 gives 120, as it does in two steps.
    add = otherAdd * multiply + add;
    multiply = otherMultiply * multiply;
}

void VColorTransform::Combine(const VColorTransform& other)
{
    const VColorTransform o = other;
    CombineChannel(redMultiply, redAdd, o.redMultiply, o.redAdd);
    CombineChannel(greenMultiply, greenAdd, o.greenMultiply, o.greenAdd);
    CombineChannel(blueMultiply, blueAdd, o.blueMultiply, o.blueAdd);
    CombineChannel(alphaMultiply, alphaAdd, o.alphaMultiply, o.alphaAdd);
}

static uint32_t ApplyChannel(uint32_t channel, float multiply, float add)
{
    // A channel of 200 with multiply 1.5 and add 0 reaches 300 and is held to 255.
    return VColor::ChannelFromFloat(static_cast<float>(channel) * multiply + add);
}

void VColorTransform::ApplyToColor(VColor& out, VColor color) const
{
    out = VColor::FromRgba(ApplyChannel(color.Red(), redMultiply, redAdd),
                           ApplyChannel(color.Green(), greenMultiply, greenAdd),
                           ApplyChannel(color.Blue(), blueMultiply, blueAdd),
                           ApplyChannel(color.Alpha(), alphaMultiply, alphaAdd));
}

size_t VColorTransform::Format(char* buffer, size_t size) const
{
    return VMessageFormatter::Format(VFormatSink(buffer, size),
                                     "    *         +\n| {0:4.4} {1:4.4}|\n| {2:4.4} {3:4.4}|\n| {4:4.4} {5:4.4}|\n| {6:4.4} {7:4.4}|\n",
                                     redMultiply, redAdd, greenMultiply, greenAdd, blueMultiply, blueAdd, alphaMultiply,
                                     alphaAdd);
}
