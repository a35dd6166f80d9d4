/*
 * Implements the script methods of flash.geom.Matrix and the table that lists them. A method first
 * gets its object through ThisMatrix and returns with nothing changed when that fails or arguments
 * are missing. Methods such as rotate and scale read a float copy with GetMatrix, work on it and
 * store all six members with SetMatrix; the two box methods skip the read and build the result in
 * SetBox. clone and the point methods return a new object instead, and toString reads the members
 * itself.
 */
#include "script/classes/VASMatrixPrototype.h"

#include <cmath>

#include "kernel/text/VStringBuffer.h"
#include "script/classes/VASClassFrame.h"
#include "script/classes/VASMatrixInstance.h"
#include "script/classes/VASPointInstance.h"
#include "script/vm/VASRunContext.h"

VASMatrixPrototype::VASMatrixPrototype(const VASLookupContext& lookup, VASScriptObject* parent)
    : VASProtoObject(lookup.runtime->GetCollector(), parent)
{
}

VASMatrixPrototype* VASMatrixPrototype::Create(const VASLookupContext& lookup, VASScriptObject* parent)
{
    return new (lookup.runtime->GetHeap()) VASMatrixPrototype(lookup, parent);
}

namespace
{
VASScriptObject* ThisMatrix(const VASCallInfo& info)
{
    return VAS_ThisOfType(info, kVASObjectMatrix, "Matrix");
}

float ArgFloat(const VASCallInfo& info, uint32_t i)
{
    return float(info.Arg(i).ToNumber(info.ctx));
}

// Angles are rounded to float before cos and sin, whose results are floats too.
void CosSin(float angle, float* c, float* s)
{
    *c = float(std::cos(double(angle)));
    *s = float(std::sin(double(angle)));
}

void MatrixToString(const VASCallInfo& info)
{
    VASScriptObject* self = ThisMatrix(info);
    if (!self)
        return;
    static const char* const kLabels[6] = {"(a=", ", b=", ", c=", ", d=", ", tx=", ", ty="};
    static const char* const kNames[6] = {"a", "b", "c", "d", "tx", "ty"};
    VStringBuffer text;
    for (int i = 0; i < 6; ++i)
    {
        VASVariant value;
        // Members are read raw instead of through GetMatrix, so text or an object shows as its own
        // primitive, not as a float. A missing member shows as in the identity: 1 for a and d, 0
        // for the others.
        if (!self->GetMemberRaw(info.ctx.GetLookup(), info.ctx.GetLookup().Intern(kNames[i]), &value))
            value.SetInt(i == 0 || i == 3 ? 1 : 0);
        VASVariant primitive;
        value.ToPrimitive(&primitive, info.ctx);
        VAS_GeomAppendValue(info.ctx, text, kLabels[i], primitive);
    }
    text.AppendText(")");
    info.result->SetAtom(info.ctx.GetLookup().Intern(text.ToCStr()));
}

void MatrixClone(const VASCallInfo& info)
{
    VASScriptObject* self = ThisMatrix(info);
    if (!self)
        return;
    // The clone gets the coefficients as floats: a member that was text in the original is a
    // number in the clone.
    VMatrix2D m = VASMatrixInstance::GetMatrix(self, info.ctx);
    VASMatrixInstance* clone = VASMatrixInstance::Create(info.ctx);
    if (!clone)
        return;
    VASMatrixInstance::SetMatrix(clone, info.ctx, m);
    info.result->SetObject(clone);
    // The result holds the clone by now, so the reference from Create can go.
    clone->ReleaseChecked();
}

void MatrixConcat(const VASCallInfo& info)
{
    VASScriptObject* self = ThisMatrix(info);
    if (!self || info.argCount < 1)
        return;
    VASScriptObject* other = info.Arg(0).ToObject(info.ctx);
    if (!other || other->GetObjectType() != kVASObjectMatrix)
        return;
    VMatrix2D m = VASMatrixInstance::GetMatrix(self, info.ctx);
    // Works on the copy m, so a matrix can be concatenated with itself: both operands are read
    // before the first member is written.
    m.MultiplyLeft(VASMatrixInstance::GetMatrix(other, info.ctx));
    VASMatrixInstance::SetMatrix(self, info.ctx, m);
}

// The box matrix: scales, rotation and translation, whatever the matrix held.
void SetBox(const VASCallInfo& info, VASScriptObject* self, float scaleX, float scaleY, float angle, float tx,
            float ty)
{
    float c, s;
    CosSin(angle, &c, &s);
    // The same as rotating the identity, then scaling it, then moving it. With scales 2 and 3 and
    // a quarter turn (c near 0, s = 1), shx is -2 and shy is 3: shx goes with scaleX because both
    // feed the x result.
    VMatrix2D m;
    m.sx = scaleX * c;
    m.shx = -scaleX * s;
    m.shy = scaleY * s;
    m.sy = scaleY * c;
    m.tx = tx;
    m.ty = ty;
    VASMatrixInstance::SetMatrix(self, info.ctx, m);
}

void MatrixCreateBox(const VASCallInfo& info)
{
    VASScriptObject* self = ThisMatrix(info);
    if (!self || info.argCount < 2)
        return;
    float angle = info.argCount > 2 ? ArgFloat(info, 2) : 0.0f;
    float tx = info.argCount > 3 ? ArgFloat(info, 3) : 0.0f;
    float ty = info.argCount > 4 ? ArgFloat(info, 4) : 0.0f;
    SetBox(info, self, ArgFloat(info, 0), ArgFloat(info, 1), angle, tx, ty);
}

void MatrixCreateGradientBox(const VASCallInfo& info)
{
    VASScriptObject* self = ThisMatrix(info);
    if (!self || info.argCount < 2)
        return;
    // A gradient square is 32768 twips, 1638.4 pixels: the scales map it onto w x h,
    // and the offsets put its centre at the box's centre.
    float width = ArgFloat(info, 0);
    float height = ArgFloat(info, 1);
    float tx = width * 0.5f;
    float ty = height * 0.5f;
    if (info.argCount > 3)
        tx += ArgFloat(info, 3);
    if (info.argCount > 4)
        ty += ArgFloat(info, 4);
    float angle = info.argCount > 2 ? ArgFloat(info, 2) : 0.0f;
    // 0.0006103515625 is 1 / 1638.4. A box of 200 by 100 with tx 10 and no angle gets sx =
    // 0.1220703125, which turns 1638.4 into 200, and a centre at x = 100 + 10 = 110.
    SetBox(info, self, width * 0.0006103515625f, height * 0.0006103515625f, angle, tx, ty);
}

// transformPoint and deltaTransformPoint: the point's values in the script's own
// arithmetic against the float coefficients.
void TransformPointWith(const VASCallInfo& info, bool translate)
{
    VASScriptObject* self = ThisMatrix(info);
    if (!self || info.argCount < 1)
        return;
    VASScriptObject* point = info.Arg(0).ToObject(info.ctx);
    if (!point || point->GetObjectType() != kVASObjectPoint)
        return;
    VMatrix2D m = VASMatrixInstance::GetMatrix(self, info.ctx);
    VASVariant x, y;
    VAS_ReadPointValues(info.ctx, point, &x, &y);
    // Makes a fresh variant for each product, as Multiply changes its left side and x and y are
    // both needed twice.
    auto product = [&info](double k, const VASVariant& v) {
        VASVariant r(k);
        r.Multiply(v, info.ctx);
        return r;
    };
    VASVariant nx, ny;
    if (translate)
    {
        // With sx = 2, shx = 0, tx = 10 and the point (3, 0), x becomes 10 + 6 = 16; the delta
        // form gives 6. The two branches add in different orders, which can change the last bits
        // of a result.
        nx = VASVariant(double(m.tx));
        nx.Add(product(m.sx, x), info.ctx);
        nx.Add(product(m.shx, y), info.ctx);
        ny = VASVariant(double(m.ty));
        ny.Add(product(m.shy, x), info.ctx);
        ny.Add(product(m.sy, y), info.ctx);
    }
    else
    {
        nx = product(m.shx, y);
        nx.Add(product(m.sx, x), info.ctx);
        ny = product(m.sy, y);
        ny.Add(product(m.shy, x), info.ctx);
    }
    VASPointInstance* result = VASPointInstance::Create(info.ctx);
    if (!result)
        return;
    VASPointInstance::SetValues(result, info.ctx.GetLookup(), nx, ny);
    info.result->SetObject(result);
    result->ReleaseChecked();
}

void MatrixTransformPoint(const VASCallInfo& info)
{
    TransformPointWith(info, true);
}

void MatrixDeltaTransformPoint(const VASCallInfo& info)
{
    TransformPointWith(info, false);
}

void MatrixIdentity(const VASCallInfo& info)
{
    if (VASScriptObject* self = ThisMatrix(info))
        VASMatrixInstance::SetMatrix(self, info.ctx, VMatrix2D());
}

void MatrixInvert(const VASCallInfo& info)
{
    VASScriptObject* self = ThisMatrix(info);
    if (!self)
        return;
    VMatrix2D inverse;
    inverse.SetInverseOf(VASMatrixInstance::GetMatrix(self, info.ctx));
    VASMatrixInstance::SetMatrix(self, info.ctx, inverse);
}

void MatrixRotate(const VASCallInfo& info)
{
    VASScriptObject* self = ThisMatrix(info);
    if (!self || info.argCount < 1)
        return;
    float c, s;
    CosSin(ArgFloat(info, 0), &c, &s);
    // Turns (1, 0) into (c, s), so a quarter turn takes the x axis to the y axis, clockwise on a
    // stage whose y grows downward.
    VMatrix2D rotation;
    rotation.sx = c;
    rotation.shx = -s;
    rotation.shy = s;
    rotation.sy = c;
    VMatrix2D m = VASMatrixInstance::GetMatrix(self, info.ctx);
    m.MultiplyLeft(rotation);
    VASMatrixInstance::SetMatrix(self, info.ctx, m);
}

void MatrixScale(const VASCallInfo& info)
{
    VASScriptObject* self = ThisMatrix(info);
    if (!self || info.argCount < 2)
        return;
    float sx = ArgFloat(info, 0);
    float sy = ArgFloat(info, 1);
    VMatrix2D m = VASMatrixInstance::GetMatrix(self, info.ctx);
    // sx, shx and tx make up the x result, so they take the x scale, and the other three the y
    // scale. The offset scales too: tx 10 with a scale of 2 becomes 20.
    m.sx *= sx;
    m.shx *= sx;
    m.tx *= sx;
    m.shy *= sy;
    m.sy *= sy;
    m.ty *= sy;
    VASMatrixInstance::SetMatrix(self, info.ctx, m);
}

void MatrixTranslate(const VASCallInfo& info)
{
    VASScriptObject* self = ThisMatrix(info);
    if (!self || info.argCount < 2)
        return;
    VMatrix2D m = VASMatrixInstance::GetMatrix(self, info.ctx);
    m.tx += ArgFloat(info, 0);
    m.ty += ArgFloat(info, 1);
    VASMatrixInstance::SetMatrix(self, info.ctx, m);
}
}  // namespace

// valueOf shares toString's function, so it yields the text as well. The null entry ends the
// table.
const VASMethodEntry kVASMatrixPrototypeMethods[] = {
    {"toString", MatrixToString},
    {"valueOf", MatrixToString},
    {"clone", MatrixClone},
    {"concat", MatrixConcat},
    {"createBox", MatrixCreateBox},
    {"createGradientBox", MatrixCreateGradientBox},
    {"deltaTransformPoint", MatrixDeltaTransformPoint},
    {"identity", MatrixIdentity},
    {"invert", MatrixInvert},
    {"rotate", MatrixRotate},
    {"scale", MatrixScale},
    {"transformPoint", MatrixTransformPoint},
    {"translate", MatrixTranslate},
    {nullptr, nullptr},
};
