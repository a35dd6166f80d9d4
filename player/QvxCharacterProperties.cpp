// Script reads and writes of the standard character properties by number: the SWF
// property numbers 0 to 21 and the built-in member numbers 22 to 31; and of the members
// the script extensions add to every character (the top-most list, advancing, the focus
// group, the 3D transform). Values convert between script numbers and the character's
// transform (twips and pixels, percent scales, degrees, alpha in percent). Undefined
// values, NaN and infinities never raise an error: each property ignores them or takes 0
// as listed with it, and a matrix that would not be finite is not stored.

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "loader/movie/QvxMovieDefinition.h"
#include "player/QvxMemberTable.h"
#include "player/QvxScriptCharacter.h"
#include "player/QvxTransformParts.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "script/vm/QvxCharacterPathRef.h"
#include "script/vm/VASClassServices.h"
#include "script/vm/VASGlobalFunctions.h"
#include "script/vm/objects/VASScriptObject.h"
#include "script/vm/values/VASNumberText.h"

namespace
{
constexpr double kPi = 3.14159265358979323846;

// The index is the blend mode number. Entries 0 and 1 are both "normal": a write by name searches
// from 1 and so stores 1, while a read of 0 or of a number outside the table still answers
// "normal".
const char* const kBlendModeNames[15] = {"normal", "normal", "layer", "multiply", "screen",
                                         "lighten", "darken", "difference", "add", "subtract",
                                         "invert", "alpha", "erase", "overlay", "hardlight"};

// A double as a float: false for NaN, infinities and values a float cannot hold (the
// conversion of those is undefined).
bool ToFiniteFloat(double value, float* out)
{
    // The test is written negated because every comparison with NaN is false, so NaN takes the
    // failing branch together with the infinities and the oversized values. On failure `*out` is
    // left as it was.
    if (!(std::fabs(value) <= double(FLT_MAX)))
        return false;
    *out = float(value);
    return true;
}

// A double as a float the way the hardware rounds it: values beyond the float range
// become infinities.
float ToFloatSaturated(double value)
{
    if (std::isnan(value))
        return std::numeric_limits<float>::quiet_NaN();
    if (value > double(FLT_MAX))
        return std::numeric_limits<float>::infinity();
    if (value < -double(FLT_MAX))
        return -std::numeric_limits<float>::infinity();
    return float(value);
}

// The six elements computed in double, stored only when each is a finite float.
bool StoreFinite(const double (&e)[6], VMatrix2D* out)
{
    // The elements go into a local matrix first, so one that does not fit leaves the caller's
    // matrix untouched instead of half written. The array runs row by row: sx, shx, tx, then shy,
    // sy, ty.
    VMatrix2D m;
    if (!ToFiniteFloat(e[0], &m.sx) || !ToFiniteFloat(e[1], &m.shx) || !ToFiniteFloat(e[2], &m.tx) ||
        !ToFiniteFloat(e[3], &m.shy) || !ToFiniteFloat(e[4], &m.sy) || !ToFiniteFloat(e[5], &m.ty))
        return false;
    *out = m;
    return true;
}

// Degrees brought into -180 to 180.
double WrapDegrees(double degrees)
{
    // fmod keeps the sign of its first argument and leaves r strictly between -360 and 360, so a
    // single turn added or taken away is enough. 270 becomes -90, -190 becomes 170, 540 becomes
    // 180. Exactly 180 and exactly -180 both stay as they are.
    double r = std::fmod(degrees, 360.0);
    if (r > 180.0)
        r -= 360.0;
    else if (r < -180.0)
        r += 360.0;
    return r;
}

// The length of a script Array and its elements, read as members (so a getter or a watch
// set on one runs).
uint32_t ArrayLength(VASRunContext& ctx, VASScriptObject* array)
{
    // An object without a length member counts as empty, so the loops of the callers simply do not
    // run.
    VASVariant length;
    if (!array->GetMember(ctx, ctx.GetRuntime()->GetBuiltin(kVASBuiltinLength), &length))
        return 0;
    return length.ToUInt32(ctx);
}

bool GetArrayElement(VASRunContext& ctx, VASScriptObject* array, uint32_t i, VASVariant* out)
{
    // Elements are looked up by their decimal index as a member name. The largest uint32_t has ten
    // digits, so 16 characters hold it with its terminator.
    char index[16];
    std::snprintf(index, sizeof(index), "%u", i);
    return array->GetMember(ctx, ctx.GetLookup().Intern(index), out);
}

// The slash path of the character: each instance name up the parents, "/" before it,
// until `stop` (not included).
VString SlashPath(QvxCharacter* character, QvxCharacter* stop)
{
    // Measured first, then written from the end: a path thousands of clips deep is put
    // together in one piece.
    size_t size = 0;
    // This pass and the writing pass below must walk the same characters and count the same bytes,
    // since the second one fills exactly the space measured here. A character that is no script
    // character, or has no name, still adds its "/".
    for (QvxCharacter* c = character; c && c != stop; c = c->GetParent())
    {
        QvxScriptCharacter* script = c->AsScriptCharacter();
        size += 1 + (script ? script->GetName().GetSize() : 0);
    }
    VArray<char> text;
    // The path is empty when the character is null or is `stop` itself, and also when the buffer
    // cannot be had.
    if (size == 0 || size > UINT32_MAX || !text.Resize(uint32_t(size)))
        return VString();
    size_t end = size;
    for (QvxCharacter* c = character; c && c != stop; c = c->GetParent())
    {
        QvxScriptCharacter* script = c->AsScriptCharacter();
        const VASAtom name = script ? script->GetName() : VASAtom();
        // The walk goes from the leaf upward, so the text is filled from its end. For a clip b
        // inside a, size is 4: b lands at 3, its "/" at 2, a at 1 and the last "/" at 0, which
        // gives "/a/b".
        end -= name.GetSize();
        std::memcpy(text.Data() + end, name.GetText(), name.GetSize());
        text[uint32_t(--end)] = '/';
    }
    return VString(text.Data(), ptrdiff_t(size));
}
}

// The common gate of the numeric writes: false means the write is to be ignored. Infinities pass
// it, so each setter has to decide about them itself. After a false answer `*out` may be unset or
// NaN and must not be used.
bool QvxScriptCharacter::NumberToSet(VASRunContext& ctx, const VASVariant& value, double* out)
{
    if (value.IsUndefined())
        return false;
    *out = value.ToNumber(ctx);
    return !VAS_IsNaN(*out);
}

// The matrix the kept parts were taken from, with the current translation.
static VMatrix2D PartsMatrix(const QvxTransformParts& parts, const VMatrix2D& current)
{
    // Scale and rotation come from the matrix the parts were split from, but the position may have
    // moved since then. Taking tx and ty from the current matrix keeps a rebuild from putting the
    // character back where it was.
    VMatrix2D m = parts.matrix;
    m.tx = current.tx;
    m.ty = current.ty;
    return m;
}

// Makes the matrix anew from the kept matrix and the kept rotation and scales. It starts from
// `parts->matrix` and not from the result of the last rebuild, so repeated writes do not pile up
// rounding errors. A factor passed by the caller replaces the quotient worked out here for that
// axis.
void QvxScriptCharacter::RebuildMatrixFromParts(const double* factorX, const double* factorY)
{
    const QvxTransformParts* parts = m_parts;
    if (!parts)
        return;
    const VMatrix2D m = PartsMatrix(*parts, GetMatrix());
    // The base matrix already holds a rotation, so just the difference is applied: a kept rotation
    // of 90 degrees over a base turned by 30 adds 60, in radians.
    const double d = parts->rotation * kPi / 180.0 - double(m.RotationAngle());
    // The factor leads from the base scale to the kept percent scale: a base scale of 0.5 with a
    // kept xScale of 200 gives 200 / 50 = 4. A base scale of 0 makes the quotient infinite or NaN;
    // StoreFinite then refuses the result and the current matrix stays, unless the caller passes
    // its own factor.
    const double fx = factorX ? *factorX : parts->xScale / (double(m.ScaleX()) * 100.0);
    const double fy = factorY ? *factorY : parts->yScale / (double(m.ScaleY()) * 100.0);
    const double c = std::cos(d);
    const double s = std::sin(d);
    // The rotation by d is applied in front of the base matrix and the factors behind it. So fx
    // multiplies the column sx, shy and fy the column shx, sy: the scales act along the
    // character's own axes, whatever its rotation. The translation passes through unchanged.
    const double e[6] = {(c * m.sx - s * m.shy) * fx, (c * m.shx - s * m.sy) * fy, double(m.tx),
                         (s * m.sx + c * m.shy) * fx, (s * m.shx + c * m.sy) * fy, double(m.ty)};
    VMatrix2D result;
    if (StoreFinite(e, &result))
        AssignMatrix(result);
}

// Opens a script context for the length of the call and hands over to SetPropertyIn. Without a
// context nothing is written and the answer is false. Code that already has a context can call
// SetPropertyIn directly.
bool QvxScriptCharacter::SetProperty(int number, const VASVariant& value, bool logInvalid)
{
    ScopedContext scope(this);
    if (!scope.Get())
        return false;
    return SetPropertyIn(*scope.Get(), number, value, logInvalid);
}

bool QvxScriptCharacter::GetProperty(int number, VASVariant* out, bool logInvalid)
{
    ScopedContext scope(this);
    if (!scope.Get())
        return false;
    return GetPropertyIn(*scope.Get(), number, out, logInvalid);
}

// The standard properties one by one, each a read and a write of a character; the
// table below answers a property number with its row.
class QvxCharacterPropertiesAccess
{
public:
    using Getter = bool (*)(QvxScriptCharacter& c, VASRunContext& ctx, VASVariant* out);
    using Setter = void (*)(QvxScriptCharacter& c, VASRunContext& ctx, const VASVariant& value);

    // --- Writes ----------------------------------------------------------------------------
    template <QvxBuiltinMember kAxis>
    static void SetPosition(QvxScriptCharacter& c, VASRunContext& ctx, const VASVariant& value)
    {
        double v;
        if (!QvxScriptCharacter::NumberToSet(ctx, value, &v))
            return;
        // An infinite position is taken as 0, unlike an infinite scale, which SetScale ignores.
        if (VAS_IsNonFinite(v))
            v = 0.0;
        c.SetFollowsTimeline(false);
        // Positions are kept in whole twips, rounded down and not toward zero: 12.37 pixels is
        // 247.4 and becomes 247, while -0.01 pixels is -0.2 and becomes -1.
        const int32_t twips = VAS_TruncateToInt32(std::floor(v * 20.0));
        // The kept parts must follow the matrix, because GetPosition prefers them when they exist.
        // They also hold the integer exactly, where the float in the matrix begins to lose single
        // twips above 16777216.
        if (c.m_parts)
            (kAxis == kQvxMemberX ? c.m_parts->x : c.m_parts->y) = twips;
        VMatrix2D matrix = c.GetMatrix();
        (kAxis == kQvxMemberX ? matrix.tx : matrix.ty) = float(twips);
        if (matrix.IsFinite())
            c.AssignMatrix(matrix);
    }
    template <QvxBuiltinMember kAxis>
    static void SetScale(QvxScriptCharacter& c, VASRunContext& ctx, const VASVariant& value)
    {
        double v;
        // Undefined, NaN and infinities all leave the scale as it is.
        if (!QvxScriptCharacter::NumberToSet(ctx, value, &v) || VAS_IsNonFinite(v))
            return;
        c.SetFollowsTimeline(false);
        // Without kept parts the write ends here, and neither a scale nor the matrix is changed.
        if (!c.m_parts)
            return;
        // The percent value is kept as given before the matrix is made, so it survives even when
        // the matrix cannot show it.
        const bool isX = kAxis == kQvxMemberXScale;
        (isX ? c.m_parts->xScale : c.m_parts->yScale) = v;
        const VMatrix2D m = PartsMatrix(*c.m_parts, c.GetMatrix());
        const float axisScale = isX ? m.ScaleX() : m.ScaleY();
        // A collapsed axis, or a scale no matrix can carry, stays collapsed.
        const double zero = 0.0;
        // A base scale of 0 would make RebuildMatrixFromParts divide by zero and lose the whole
        // rebuild, the other axis included. Passing a factor of 0 avoids the division and gives a
        // finite matrix with this axis flat. The other axis gets a null pointer and so its usual
        // factor.
        const bool collapse = axisScale == 0.0f || v > 1e16;
        c.RebuildMatrixFromParts(isX && collapse ? &zero : nullptr, !isX && collapse ? &zero : nullptr);
    }
    static void SetAlpha(QvxScriptCharacter& c, VASRunContext& ctx, const VASVariant& value)
    {
        double v;
        if (!QvxScriptCharacter::NumberToSet(ctx, value, &v))
            return;
        VColorTransform cx = c.GetColorTransform();
        // Percent becomes a multiplier, 50 giving 0.5. There is no clamping to 0 to 100: 250 is
        // stored as 2.5, and a value beyond the float range becomes an infinity.
        cx.alphaMultiply = ToFloatSaturated(v / 100.0);
        c.SetColorTransformNotify(cx);
        c.SetFollowsTimeline(false);
    }
    static void SetVisible(QvxScriptCharacter& c, VASRunContext& ctx, const VASVariant& value)
    {
        // There is no test for undefined here; it goes through ToBoolean like any other value.
        c.SetVisible(value.ToBoolean(ctx));
    }
    template <QvxBuiltinMember kSide>
    static void SetSize(QvxScriptCharacter& c, VASRunContext& ctx, const VASVariant& value)
    {
        double v;
        // The two infinities differ: the negative one is ignored, the positive one is taken as
        // size 0.
        if (!QvxScriptCharacter::NumberToSet(ctx, value, &v) || VAS_IsNegativeInfinity(v))
            return;
        if (VAS_IsPositiveInfinity(v))
            v = 0.0;
        c.SetFollowsTimeline(false);
        if (!c.m_parts)
            return;
        ScaleToSize(c, kSide == kQvxMemberWidth, v);
    }
    // The kept scale of one axis made to give the size `v` (pixels), the other axis's kept.
    static void ScaleToSize(QvxScriptCharacter& c, bool isWidth, double v)
    {
        // The caller must have checked that the parts exist. The size is measured with the base
        // scale and the kept rotation, and the ratio of wanted to measured size then becomes the
        // new scale of the axis.
        QvxTransformParts* parts = c.m_parts;
        const VMatrix2D m = PartsMatrix(*parts, c.GetMatrix());
        // The same angle difference as in RebuildMatrixFromParts; the two must agree, or the box
        // would be measured at another rotation than the one finally stored.
        const double d = parts->rotation * kPi / 180.0 - double(m.RotationAngle());
        // R carries the kept rotation, so the size is measured as the result will show it.
        VMatrix2D rotation;
        rotation.sx = float(std::cos(d));
        rotation.shx = -float(std::sin(d));
        rotation.shy = float(std::sin(d));
        rotation.sy = float(std::cos(d));
        VMatrix2D r = m;
        r.MultiplyLeft(rotation);
        VRectF bounds;
        c.GetBounds(&bounds, r);
        const double w = isWidth ? double(bounds.right) - double(bounds.left) : double(bounds.bottom) - double(bounds.top);
        // The wanted size is converted to twips, the unit of the bounds. A character measuring
        // 2000 twips that is set to 50 pixels gives 1000 / 2000 = 0.5. One without extent in this
        // direction, such as an empty clip, gets 0 instead of a division by almost nothing.
        const double k = std::fabs(w) > 0.000001 ? v * 20.0 / w : 0.0;
        const double mx = double(m.ScaleX());
        const double my = double(m.ScaleY());
        double fx;
        double fy;
        if (isWidth)
        {
            // The ratio is relative to the base matrix, so its scale has to be multiplied in to
            // get the kept percentage: a base scale of 2 with k = 0.5 gives 100.
            parts->xScale = mx == 0.0 ? 0.0 : mx * k * 100.0;
            // Factors are made positive, so a negative size scales by its magnitude and mirrors
            // nothing against the base matrix.
            fx = std::fabs(k);
            // The other axis keeps its percentage. Its factor is worked out here, with 0 for a
            // flat axis, so that the rebuild has no quotient with a zero divisor.
            fy = my == 0.0 ? 0.0 : std::fabs(parts->yScale / (my * 100.0));
        }
        else
        {
            parts->yScale = my == 0.0 ? 0.0 : my * k * 100.0;
            fy = std::fabs(k);
            fx = mx == 0.0 ? 0.0 : std::fabs(parts->xScale / (mx * 100.0));
        }
        c.RebuildMatrixFromParts(&fx, &fy);
        // A size write also drops the signs of both kept scales, to match the positive factors
        // used above: a kept yScale of -100 reads 100 after the width is set. The rebuild does not
        // read the scales here, since both factors are passed.
        parts->xScale = std::fabs(parts->xScale);
        parts->yScale = std::fabs(parts->yScale);
    }
    static void SetRotation(QvxScriptCharacter& c, VASRunContext& ctx, const VASVariant& value)
    {
        double v;
        if (!QvxScriptCharacter::NumberToSet(ctx, value, &v))
            return;
        c.SetFollowsTimeline(false);
        if (!c.m_parts)
            return;
        // The angle is kept wrapped, so a written 270 is kept as -90. The rebuild then takes both
        // scales from the parts.
        c.m_parts->rotation = WrapDegrees(v);
        c.RebuildMatrixFromParts(nullptr, nullptr);
    }
    static void SetName(QvxScriptCharacter& c, VASRunContext& ctx, const VASVariant& value)
    {
        c.AssignInstanceName(value.ToAtom(ctx));
    }
    // _highquality, _soundbuftime and _quality take every value and keep none.
    static void SetIgnored(QvxScriptCharacter&, VASRunContext&, const VASVariant&) {}
    static void SetFocusRect(QvxScriptCharacter& c, VASRunContext& ctx, const VASVariant& value)
    {
        // The setting has three states held in two bits, a value and a mark that it was set.
        // Undefined clears both, after which GetFocusRect answers null again.
        if (value.IsUndefined())
            c.m_scriptFlags &= ~(kQvxScriptFocusRect | kQvxScriptFocusRectSet);
        else
            c.SetFocusRectFlag(value.ToBoolean(ctx));
        c.InvalidateRoot();
    }
    static void SetBlendMode(QvxScriptCharacter& c, VASRunContext& ctx, const VASVariant& value)
    {
        // A string is compared with the names and never read as a number: "3" matches no name and
        // changes nothing, like any other unknown text.
        if (value.IsString())
        {
            for (uint32_t mode = 1; mode < 15; ++mode)
                if (value.GetAtom() == kBlendModeNames[mode])
                {
                    c.SetBlendMode(mode);
                    break;
                }
            return;
        }
        const int32_t mode = VAS_TruncateToInt32(value.ToNumber(ctx));
        // Numbers are clamped to the modes 1 to 14, so 0 and -3 give 1 and 20 gives 14.
        c.SetBlendMode(mode >= 14 ? 14u : mode <= 1 ? 1u : uint32_t(mode));
    }
    static void SetFilters(QvxScriptCharacter& c, VASRunContext& ctx, const VASVariant& value)
    {
        // Anything but an Array is ignored, so null or undefined does not remove the filters; an
        // empty Array does.
        VASScriptObject* array = value.GetType() == kVASTypeObject ? value.GetObject() : nullptr;
        if (!array || array->GetObjectType() != kVASObjectArray)
            return;
        QvxFilterDescArray filters;
        ReadFilterArray(ctx, array, &filters);
        // This has to be read before SetFilters replaces the list. It tells a removal of filters
        // from an empty list written to a character that had none, which needs neither a redraw
        // nor a break with the timeline.
        const bool had = c.m_filters && c.m_filters->hasFilters;
        c.SetFilters(filters.Data(), filters.Size());
        if (filters.Size() > 0 || had)
        {
            c.InvalidateRoot();
            c.SetFollowsTimeline(false);
        }
    }
    // The filter descriptions of a script Array's elements, in order; elements that are
    // no filter objects are passed over.
    static void ReadFilterArray(VASRunContext& ctx, VASScriptObject* array, QvxFilterDescArray* filters)
    {
        // The length is read once. Reading an element can run script that changes the Array, so an
        // index that is gone by then fails its lookup and is passed over.
        const uint32_t count = ArrayLength(ctx, array);
        for (uint32_t i = 0; i < count; ++i)
        {
            VASVariant element;
            if (!GetArrayElement(ctx, array, i, &element))
                continue;
            VASScriptObject* object = element.GetType() == kVASTypeObject ? element.GetObject() : nullptr;
            QvxFilterDesc desc;
            // When the list cannot grow, reading stops and the filters gathered so far are used.
            if (object && QvxScriptCharacter::ReadFilterDesc(object, &desc))
                if (!filters->PushBack(desc))
                    break;
        }
    }
    static void SetEnabled(QvxScriptCharacter& c, VASRunContext& ctx, const VASVariant& value)
    {
        c.SetEnabledFlag(value.ToBoolean(ctx));
    }
    static void SetTrackAsMenu(QvxScriptCharacter& c, VASRunContext& ctx, const VASVariant& value)
    {
        c.SetTrackAsMenuFlag(value.ToBoolean(ctx));
    }
    static void SetTabEnabled(QvxScriptCharacter& c, VASRunContext& ctx, const VASVariant& value)
    {
        // Undefined clears the value and its mark together, which brings back the unset state that
        // GetTabEnabled answers with undefined.
        if (value.IsUndefined())
            c.m_scriptFlags &= ~(kQvxScriptTabEnabled | kQvxScriptTabEnabledSet);
        else
            c.SetTabEnabledFlag(value.ToBoolean(ctx));
    }
    static void SetTabIndex(QvxScriptCharacter& c, VASRunContext& ctx, const VASVariant& value)
    {
        // The index keeps the low 16 bits of the integer, read as signed: 65537 becomes 1 and
        // 40000 becomes -25536. The casts through unsigned types make that wrap explicit.
        c.m_tabIndex = int16_t(uint16_t(uint32_t(VAS_TruncateToInt32(value.ToNumber(ctx)))));
    }
    static void SetUseHandCursor(QvxScriptCharacter& c, VASRunContext& ctx, const VASVariant& value)
    {
        // Back to unset, after which GetUseHandCursor reports no value at all.
        if (value.IsUndefined())
            c.m_scriptFlags &= ~(kQvxScriptHandCursor | kQvxScriptHandCursorSet);
        else
            c.SetHandCursorFlag(value.ToBoolean(ctx));
    }
    template <QvxBuiltinMember kMember>
    static void SetReadOnly(QvxScriptCharacter& c, VASRunContext& ctx, const VASVariant&)
    {
        // Nothing is stored, yet SetPropertyIn answers true, because a setter was found and ran.
        // The caller therefore sees the write as dealt with.
        VASAtom name = c.GetName();
        ctx.LogScriptWarning("Attempt to write read-only property %s.%s, ignored\n", name.GetText(),
                             QvxBuiltinMemberName(kMember));
    }

    // --- Reads -----------------------------------------------------------------------------
    template <QvxBuiltinMember kAxis>
    static bool GetPosition(QvxScriptCharacter& c, VASRunContext&, VASVariant* out)
    {
        // The translation alone: the scale and rotation parts cost roots and an arc
        // tangent that a position read does not need.
        const bool x = kAxis == kQvxMemberX;
        // The kept twips win over the matrix. Without parts the base class getter is named
        // explicitly, which bypasses virtual dispatch and reads the plain matrix.
        const int32_t twips = c.m_parts ? (x ? c.m_parts->x : c.m_parts->y)
                                        : VAS_TruncateToInt32(double(x ? c.QvxCharacter::GetMatrix().tx
                                                                        : c.QvxCharacter::GetMatrix().ty));
        // Reads answer multiples of a twentieth of a pixel: 12.37 written is 247 twips and reads
        // back as 12.35.
        out->SetNumber(double(twips) / 20.0);
        return true;
    }
    template <double QvxTransformParts::*kPart>
    static bool GetPart(QvxScriptCharacter& c, VASRunContext&, VASVariant* out)
    {
        // The parts are filled into a local copy, so this read does not itself use `m_parts`. The
        // pointer to member picks the value, which lets one template serve both scales and the
        // rotation.
        QvxTransformParts parts;
        c.GetTransformParts(&parts);
        out->SetNumber(parts.*kPart);
        return true;
    }
    static bool GetAlpha(QvxScriptCharacter& c, VASRunContext&, VASVariant* out)
    {
        // The multiplier is a float, so a written value may come back slightly off: 30 is stored
        // as the float nearest 0.3 and reads about 30.000001.
        out->SetNumber(double(c.GetColorTransform().alphaMultiply) * 100.0);
        return true;
    }
    static bool GetVisible(QvxScriptCharacter& c, VASRunContext&, VASVariant* out)
    {
        out->SetBool(c.IsShown());
        return true;
    }
    template <QvxBuiltinMember kSide>
    static bool GetSize(QvxScriptCharacter& c, VASRunContext&, VASVariant* out)
    {
        VRectF bounds;
        // The box is measured under the character's own matrix, so scale and rotation count. It is
        // then cut down to whole twips: 2001.6 twips reads as 100.05 pixels.
        c.GetBounds(&bounds, c.GetMatrix());
        const float size = kSide == kQvxMemberWidth ? bounds.right - bounds.left : bounds.bottom - bounds.top;
        out->SetNumber(std::floor(double(size)) / 20.0);
        return true;
    }
    static bool GetTarget(QvxScriptCharacter& c, VASRunContext& ctx, VASVariant* out)
    {
        // The root movie character is where the walk stops and is not part of the path, so for
        // that character itself the path is empty.
        VString path = SlashPath(&c, c.GetRootMovieCharacter(false));
        out->SetAtom(ctx.GetLookup().Intern(path.ToCStr()));
        return true;
    }
    static bool GetName(QvxScriptCharacter& c, VASRunContext&, VASVariant* out)
    {
        out->SetAtom(c.GetName());
        return true;
    }
    static bool GetDropTarget(QvxScriptCharacter& c, VASRunContext& ctx, VASVariant* out)
    {
        // The deepest character under the mouse, this one and what it holds left out (a
        // dragged clip is carried, not dropped on itself).
        QvxMovieRoot* root = c.GetMovieRoot();
        QvxCharacter* under = root ? root->GetTopMostEntity(root->GetMousePosition(0), 0, true, &c) : nullptr;
        if (!under)
        {
            out->SetAtom(ctx.GetRuntime()->GetBuiltin(kVASBuiltinEmpty));
            return true;
        }
        // The path is taken below the parentless ancestor of the character that was hit, which
        // need not be the ancestor of `c`.
        QvxCharacter* top = under;
        while (top->GetParent())
            top = top->GetParent();
        VString path = SlashPath(under, top);
        out->SetAtom(ctx.GetLookup().Intern(path.ToCStr()));
        return true;
    }
    static bool GetUrl(QvxScriptCharacter& c, VASRunContext& ctx, VASVariant* out)
    {
        QvxMovieDefinition* definition = c.GetMovieDefinition();
        VString url(definition ? definition->SourceUrl() : "");
        VString slashed;
        // Backslashes are turned into slashes one character at a time, before the escaping, so
        // that VAS_EscapeUrlPath sees just the one kind of separator. Without a movie definition
        // the text is empty.
        for (const char* p = url.ToCStr(); *p; ++p)
            slashed.Append(*p == '\\' ? "/" : p, 1);
        VString escaped;
        VAS_EscapeUrlPath(slashed.ToCStr(), slashed.GetSize(), escaped);
        out->SetAtom(ctx.GetLookup().Intern(escaped.ToCStr()));
        return true;
    }
    static bool GetHighQuality(QvxScriptCharacter&, VASRunContext&, VASVariant* out)
    {
        // A fixed answer: writes to this property go to SetIgnored, so there is no state to read.
        // The same holds for _soundbuftime and _quality below.
        out->SetBool(true);
        return true;
    }
    static bool GetFocusRect(QvxScriptCharacter& c, VASRunContext&, VASVariant* out)
    {
        // An unset value answers null here, where GetTabEnabled answers undefined.
        if (c.m_scriptFlags & kQvxScriptFocusRectSet)
            out->SetBool((c.m_scriptFlags & kQvxScriptFocusRect) != 0);
        else
            out->SetNull();
        return true;
    }
    static bool GetSoundBufTime(QvxScriptCharacter&, VASRunContext&, VASVariant* out)
    {
        out->SetNumber(0.0);
        return true;
    }
    static bool GetQuality(QvxScriptCharacter&, VASRunContext& ctx, VASVariant* out)
    {
        out->SetAtom(ctx.GetLookup().Intern("HIGH"));
        return true;
    }
    template <QvxBuiltinMember kAxis>
    static bool GetMouse(QvxScriptCharacter& c, VASRunContext&, VASVariant* out)
    {
        QvxMovieRoot* root = c.GetMovieRoot();
        VPointF mouse = root ? root->GetMousePosition(0) : VPointF();
        // The mouse position is carried through the inverse of the world matrix into the
        // character's own space, so the same pointer position reads differently in a scaled or
        // rotated clip. Without a movie root a default point is used.
        VMatrix2D world;
        c.ComputeWorldMatrix(&world);
        VPointF local;
        world.InverseTransformPoint(local, mouse);
        const double v = kAxis == kQvxMemberXMouse ? double(local.x) : double(local.y);
        // Rounded to the nearest twip, where the position and size code rounds down: 247.6 becomes
        // 248 and reads as 12.4.
        out->SetNumber(std::floor(v + 0.5) / 20.0);
        return true;
    }
    static bool GetParent(QvxScriptCharacter& c, VASRunContext&, VASVariant* out)
    {
        QvxCharacter* parent = c.QvxCharacter::GetParent();
        // A parent that is no script character cannot be handed to script, so it reads as
        // undefined, the same as having no parent.
        QvxScriptCharacter* scriptParent = parent ? parent->AsScriptCharacter() : nullptr;
        if (scriptParent)
            out->SetCharacter(scriptParent);
        else
            out->SetUndefined();
        return true;
    }
    static bool GetBlendMode(QvxScriptCharacter& c, VASRunContext& ctx, VASVariant* out)
    {
        out->SetAtom(ctx.GetLookup().Intern(kBlendModeNames[c.m_blendMode < 15 ? c.m_blendMode : 0]));
        return true;
    }
    static bool GetFilters(QvxScriptCharacter& c, VASRunContext& ctx, VASVariant* out)
    {
        // A new Array is built for each read, so adding or removing elements in it does not touch
        // the character's own list until the Array is written back through SetFilters.
        VASScriptObject* array = VAS_NewArray(ctx);
        if (!array)
        {
            out->SetUndefined();
            return true;
        }
        if (c.m_filters && c.m_filters->hasFilters)
        {
            uint32_t count = c.m_filters->filters.Size();
            // With `lastAdded` set, the last entry of the list is held back and script does not
            // see it.
            if (c.m_filters->lastAdded && count > 0)
                --count;
            // The Array has its own counter, since a description that yields no filter object is
            // passed over and must not leave a hole.
            uint32_t index = 0;
            for (uint32_t i = 0; i < count; ++i)
                if (VASScriptObject* filter = VAS_CreateFilterObject(ctx, c.m_filters->filters[i]))
                {
                    VASVariant element;
                    element.SetObject(filter);
                    // The creation reference is given up after the variant has taken the object.
                    // Released earlier, the object could be gone before it is stored. The Array is
                    // handled the same way at the end.
                    filter->ReleaseChecked();
                    VAS_ArraySetElementGrow(array, index++, element);
                }
        }
        out->SetObject(array);
        array->ReleaseChecked();
        return true;
    }
    template <uint32_t kFlag>
    static bool GetScriptFlag(QvxScriptCharacter& c, VASRunContext&, VASVariant* out)
    {
        out->SetBool((c.m_scriptFlags & kFlag) != 0);
        return true;
    }
    static bool GetTabEnabled(QvxScriptCharacter& c, VASRunContext&, VASVariant* out)
    {
        // No bit means unset, and both bits mean true. The mark without the value bit is an
        // explicit false.
        const uint32_t bits = c.m_scriptFlags & (kQvxScriptTabEnabled | kQvxScriptTabEnabledSet);
        if (bits)
            out->SetBool(bits == (kQvxScriptTabEnabled | kQvxScriptTabEnabledSet));
        else
            out->SetUndefined();
        return true;
    }
    static bool GetTabIndex(QvxScriptCharacter& c, VASRunContext&, VASVariant* out)
    {
        out->SetNumber(double(c.m_tabIndex));
        return true;
    }
    // Answers only an explicit setting.
    static bool GetUseHandCursor(QvxScriptCharacter& c, VASRunContext&, VASVariant* out)
    {
        // Unset makes the read itself fail, so GetPropertyIn answers false and the caller can tell
        // it from an explicit false.
        const uint32_t bits = c.m_scriptFlags & (kQvxScriptHandCursor | kQvxScriptHandCursorSet);
        if (!bits)
            return false;
        out->SetBool(bits == (kQvxScriptHandCursor | kQvxScriptHandCursorSet));
        return true;
    }

    // One property with its read and its write. A null pointer on either side makes GetPropertyIn
    // or SetPropertyIn answer false for that direction.
    struct Row
    {
        // Not used for the lookup, which goes by index; it lets the compile-time check below
        // compare the row with its position.
        QvxBuiltinMember id;
        Getter get;
        Setter set;
    };
    static const Row kRows[32];

    // --- The script extensions' members ---------------------------------------------------
    // Each write answers true: the value is stored on the character's object as well.
    using Extensions = QvxMemberTable<QvxScriptCharacter>;

    static bool SetTopmostLevel(QvxScriptCharacter& c, VASRunContext& ctx, const VASVariant& value)
    {
        // The flag is set even without a movie root. The root's list is changed only when there is
        // one.
        const bool on = value.ToBoolean(ctx);
        c.SetTopmostFlag(on);
        if (QvxMovieRoot* root = c.GetMovieRoot())
        {
            if (on)
                root->AddTopMost(&c);
            else
                root->RemoveTopMost(&c);
        }
        return true;
    }
    static bool SetNoAdvance(QvxScriptCharacter& c, VASRunContext& ctx, const VASVariant& value)
    {
        const bool on = value.ToBoolean(ctx);
        // Writing the value already in force ends here, so the play list and the characters below
        // are not touched again.
        if (on == ((c.m_scriptFlags & kQvxScriptNoAdvance) != 0))
            return true;
        c.SetScriptFlag(kQvxScriptNoAdvance, on);
        // The need is asked after the flag has changed, so the answer reflects the new state.
        // Negative takes the character off the play list, positive puts it on, and 0 leaves it
        // where it is.
        const int need = c.GetAdvanceNeed((c.m_scriptFlags & kQvxScriptInPlayList) != 0);
        if (need < 0)
            c.RemoveFromPlayList();
        else if (need > 0)
            c.AddToPlayList();
        QvxCharacter* parent = c.QvxCharacter::GetParent();
        QvxScriptCharacter* scriptParent = parent ? parent->AsScriptCharacter() : nullptr;
        // Passing the change on is left out when the parent itself carries the no-advance flag.
        if (!scriptParent || !(scriptParent->m_scriptFlags & kQvxScriptNoAdvance))
            c.PropagateNoAdvance4();
        return true;
    }
    static bool SetFocusGroupMask(QvxScriptCharacter& c, VASRunContext& ctx, const VASVariant& value)
    {
        if (!value.IsUndefined())
        {
            // The low 16 bits are kept, so 0x10003 becomes 3. The mask is stored before the
            // notification, which then gets the stored value. Undefined leaves the mask as it was.
            c.m_focusGroupMask = uint16_t(value.ToUInt32(ctx));
            c.OnFocusGroupMaskChanged(c.m_focusGroupMask);
        }
        return true;
    }
    // _z, _zscale, _xrotation and _yrotation read the kept parts, made on demand.
    template <double QvxTransformParts::*kPart>
    static bool GetKeptPart(QvxScriptCharacter& c, VASRunContext&, VASVariant* out)
    {
        // Even a read can create the parts. If they cannot be made, the read fails instead of
        // answering a default.
        QvxTransformParts* parts = c.EnsureTransformParts();
        if (!parts)
            return false;
        out->SetNumber(parts->*kPart);
        return true;
    }
    // An infinite depth puts the character at 0; an infinite scale or angle says nothing.
    template <double QvxTransformParts::*kPart>
    static bool SetKeptPart(QvxScriptCharacter& c, VASRunContext& ctx, const VASVariant& value)
    {
        // Both are settled at compile time from the member the template is made for: `z` has its
        // own rule for infinities, and the two angles are wrapped.
        constexpr bool kDepth = kPart == &QvxTransformParts::z;
        constexpr bool kAngle = kPart == &QvxTransformParts::xRotation || kPart == &QvxTransformParts::yRotation;
        double v;
        if (!QvxScriptCharacter::NumberToSet(ctx, value, &v))
            return true;
        if (VAS_IsNonFinite(v))
        {
            if (!kDepth)
                return true;
            v = 0.0;
        }
        QvxTransformParts* parts = c.EnsureTransformParts();
        if (!parts)
            return true;
        // An angle of 190 is kept as -170, while depth and scale are kept as given. The 3D matrix
        // is then made again from the parts, so it must come after this store.
        parts->*kPart = kAngle ? WrapDegrees(v) : v;
        c.SetMatrix3DFromParts();
        return true;
    }
    // The 16 numbers of the own 3D matrix, or of the identity.
    static bool GetMatrix3D(QvxScriptCharacter& c, VASRunContext& ctx, VASVariant* out)
    {
        VASScriptObject* array = VAS_NewArray(ctx);
        if (!array)
            return false;
        // A character without its own 3D matrix answers the identity and does not get one by being
        // read.
        const VMatrix4x4* own = c.GetMatrix3D();
        const VMatrix4x4 identity;
        const VMatrix4x4& matrix = own ? *own : identity;
        for (uint32_t i = 0; i < 16; ++i)
            VAS_ArraySetElementGrow(array, i, VASVariant(double(matrix.m[i])));
        out->SetObject(array);
        array->ReleaseChecked();
        return true;
    }
    // No object drops the own matrix; an Array gives up to 16 number elements over the
    // identity, kept when all are finite.
    static bool SetMatrix3D(QvxScriptCharacter& c, VASRunContext& ctx, const VASVariant& value)
    {
        // The parts are asked for before the own matrix changes. The result is not tested, so the
        // write goes on even if they could not be made.
        c.EnsureTransformParts();
        VASScriptObject* object = value.GetType() == kVASTypeObject ? value.GetObject() : nullptr;
        if (!object)
        {
            c.SetMatrix3D(nullptr);
            return true;
        }
        // An object that is no Array leaves the matrix as it is, unlike null, undefined or a plain
        // number, which drop it above.
        if (object->GetObjectType() != kVASObjectArray)
            return true;
        VMatrix4x4 matrix;
        uint32_t count = ArrayLength(ctx, object);
        // The cap keeps the loop inside the 16 elements of the matrix. A shorter Array leaves the
        // remaining elements at their identity values.
        if (count > 16)
            count = 16;
        for (uint32_t i = 0; i < count; ++i)
        {
            VASVariant element;
            // Missing elements and those that are not numbers keep the identity value; a string
            // such as "2" is not converted.
            if (GetArrayElement(ctx, object, i, &element) && element.IsNumber())
                matrix.m[i] = float(element.ToNumber(ctx));
        }
        if (matrix.IsFinite())
            c.SetMatrix3D(&matrix);
        return true;
    }
    static bool GetFieldOfView(QvxScriptCharacter& c, VASRunContext&, VASVariant* out)
    {
        out->SetNumber(double(c.GetFieldOfView(false)));
        return true;
    }
    static bool SetFieldOfView(QvxScriptCharacter& c, VASRunContext& ctx, const VASVariant& value)
    {
        double v;
        if (!QvxScriptCharacter::NumberToSet(ctx, value, &v))
            return true;
        // An infinite angle of view is taken as 0; undefined and NaN were already ignored above.
        if (VAS_IsNonFinite(v))
            v = 0.0;
        c.SetFieldOfView(float(v));
        return true;
    }

    // The first three rows have a write and no read. A new member needs just a row here, and the
    // check below fails the build when two rows name the same member.
    static constexpr Extensions::Row kExtensionRows[] = {
        {kQvxMemberTopmostLevel, nullptr, SetTopmostLevel},
        {kQvxMemberNoAdvance, nullptr, SetNoAdvance},
        {kQvxMemberFocusGroupMask, nullptr, SetFocusGroupMask},
        {kQvxMemberZ, GetKeptPart<&QvxTransformParts::z>, SetKeptPart<&QvxTransformParts::z>},
        {kQvxMemberZScale, GetKeptPart<&QvxTransformParts::zScale>, SetKeptPart<&QvxTransformParts::zScale>},
        {kQvxMemberXRotation, GetKeptPart<&QvxTransformParts::xRotation>,
         SetKeptPart<&QvxTransformParts::xRotation>},
        {kQvxMemberYRotation, GetKeptPart<&QvxTransformParts::yRotation>,
         SetKeptPart<&QvxTransformParts::yRotation>},
        {kQvxMemberMatrix3D, GetMatrix3D, SetMatrix3D},
        {kQvxMemberPerspFov, GetFieldOfView, SetFieldOfView},
    };
    static_assert(QvxMemberRowsDistinct(kExtensionRows), "one row per extension member");
    static constexpr Extensions kExtensions{kExtensionRows};
};

namespace
{
using Access = QvxCharacterPropertiesAccess;
} // namespace

// Row index = property number. _currentframe, _totalframes and _framesloaded are the
// clips' own; cacheAsBitmap and _lockroot no character keeps here.
constexpr QvxCharacterPropertiesAccess::Row QvxCharacterPropertiesAccess::kRows[32] = {
    {kQvxMemberX, Access::GetPosition<kQvxMemberX>, Access::SetPosition<kQvxMemberX>},
    {kQvxMemberY, Access::GetPosition<kQvxMemberY>, Access::SetPosition<kQvxMemberY>},
    {kQvxMemberXScale, Access::GetPart<&QvxTransformParts::xScale>, Access::SetScale<kQvxMemberXScale>},
    {kQvxMemberYScale, Access::GetPart<&QvxTransformParts::yScale>, Access::SetScale<kQvxMemberYScale>},
    {kQvxMemberCurrentFrame, nullptr, Access::SetReadOnly<kQvxMemberCurrentFrame>},
    {kQvxMemberTotalFrames, nullptr, Access::SetReadOnly<kQvxMemberTotalFrames>},
    {kQvxMemberAlpha, Access::GetAlpha, Access::SetAlpha},
    {kQvxMemberVisible, Access::GetVisible, Access::SetVisible},
    {kQvxMemberWidth, Access::GetSize<kQvxMemberWidth>, Access::SetSize<kQvxMemberWidth>},
    {kQvxMemberHeight, Access::GetSize<kQvxMemberHeight>, Access::SetSize<kQvxMemberHeight>},
    {kQvxMemberRotation, Access::GetPart<&QvxTransformParts::rotation>, Access::SetRotation},
    {kQvxMemberTarget, Access::GetTarget, Access::SetReadOnly<kQvxMemberTarget>},
    {kQvxMemberFramesLoaded, nullptr, Access::SetReadOnly<kQvxMemberFramesLoaded>},
    {kQvxMemberName, Access::GetName, Access::SetName},
    {kQvxMemberDropTarget, Access::GetDropTarget, Access::SetReadOnly<kQvxMemberDropTarget>},
    {kQvxMemberUrl, Access::GetUrl, Access::SetReadOnly<kQvxMemberUrl>},
    {kQvxMemberHighQuality, Access::GetHighQuality, Access::SetIgnored},
    {kQvxMemberFocusRect, Access::GetFocusRect, Access::SetFocusRect},
    {kQvxMemberSoundBufTime, Access::GetSoundBufTime, Access::SetIgnored},
    {kQvxMemberQuality, Access::GetQuality, Access::SetIgnored},
    {kQvxMemberXMouse, Access::GetMouse<kQvxMemberXMouse>, Access::SetReadOnly<kQvxMemberXMouse>},
    {kQvxMemberYMouse, Access::GetMouse<kQvxMemberYMouse>, Access::SetReadOnly<kQvxMemberYMouse>},
    {kQvxMemberParent, Access::GetParent, Access::SetReadOnly<kQvxMemberParent>},
    {kQvxMemberBlendMode, Access::GetBlendMode, Access::SetBlendMode},
    {kQvxMemberCacheAsBitmap, nullptr, nullptr},
    {kQvxMemberFilters, Access::GetFilters, Access::SetFilters},
    {kQvxMemberEnabled, Access::GetScriptFlag<kQvxScriptEnabled>, Access::SetEnabled},
    {kQvxMemberTrackAsMenu, Access::GetScriptFlag<kQvxScriptTrackAsMenu>, Access::SetTrackAsMenu},
    {kQvxMemberLockRoot, nullptr, nullptr},
    {kQvxMemberTabEnabled, Access::GetTabEnabled, Access::SetTabEnabled},
    {kQvxMemberTabIndex, Access::GetTabIndex, Access::SetTabIndex},
    {kQvxMemberUseHandCursor, Access::GetUseHandCursor, Access::SetUseHandCursor},
};

namespace
{
// Compares each row's member number with its index at compile time. GetPropertyIn and
// SetPropertyIn index the table directly, so two swapped rows would otherwise silently send one
// property to another's code.
constexpr bool PropertyRowsInNumberOrder()
{
    for (uint32_t i = 0; i < 32; ++i)
        if (QvxCharacterPropertiesAccess::kRows[i].id != i)
            return false;
    return true;
}
static_assert(PropertyRowsInNumberOrder(), "each property row sits at its property number");
} // namespace

bool QvxScriptCharacter::SetPropertyIn(VASRunContext& ctx, int number, const VASVariant& value, bool logInvalid)
{
    // With `logInvalid` set, just the numbers 0 to 21 are accepted and the rest is reported. So
    // 25, the filters, fails with an error here, while a call without `logInvalid` goes on to its
    // row.
    if (logInvalid && (number < 0 || number > 21))
    {
        LogScriptError("Invalid SetProperty request, property number %d\n", number);
        return false;
    }
    // The mask has one bit for each property number and says which ones this character supports.
    // The range is tested first because a shift by a negative or too large count is undefined.
    if (number < 0 || number > 31 || !((GetPropertyMask() >> number) & 1))
        return false;
    const QvxCharacterPropertiesAccess::Setter set = QvxCharacterPropertiesAccess::kRows[number].set;
    if (!set)
        return false;
    set(*this, ctx, value);
    // True means that a setter ran, not that the value was taken: an ignored NaN or a write to a
    // read-only property also answers true.
    return true;
}

bool QvxScriptCharacter::GetPropertyIn(VASRunContext& ctx, int number, VASVariant* out, bool logInvalid)
{
    if (logInvalid && (number < 0 || number > 21))
    {
        ctx.LogScriptError("Invalid GetProperty query, property number %d\n", number);
        return false;
    }
    // The same range and mask test as for writes, so a property outside the mask can be neither
    // read nor written.
    if (number < 0 || number > 31 || !((GetPropertyMask() >> number) & 1))
        return false;
    const QvxCharacterPropertiesAccess::Getter get = QvxCharacterPropertiesAccess::kRows[number].get;
    // False comes either from a row without a getter or from the getter itself, as with an unset
    // useHandCursor.
    return get && get(*this, ctx, out);
}

bool QvxScriptCharacter::SetExtensionMember(VASRunContext& ctx, uint32_t member, const VASVariant& value)
{
    return QvxCharacterPropertiesAccess::kExtensions.Set(*this, ctx, member, value);
}

bool QvxScriptCharacter::GetExtensionMember(VASRunContext& ctx, uint32_t member, VASVariant* out)
{
    return QvxCharacterPropertiesAccess::kExtensions.Get(*this, ctx, member, out);
}

bool QvxScriptCharacter::GetHitTestDisable(VASRunContext& ctx, VASVariant* out)
{
    VASRuntime* runtime = ctx.GetRuntime();
    // The member exists only while the runtime's extension state is exactly 1. Otherwise the read
    // is not answered and `*out` stays untouched; SetHitTestDisable applies the same test.
    if (!runtime || runtime->GetExtensionState() != 1)
        return false;
    out->SetBool((m_scriptFlags & kQvxScriptHitTestDisabled) != 0);
    return true;
}

bool QvxScriptCharacter::SetHitTestDisable(VASRunContext& ctx, const VASVariant& value)
{
    VASRuntime* runtime = ctx.GetRuntime();
    if (!runtime || runtime->GetExtensionState() != 1)
        return false;
    SetScriptFlag(kQvxScriptHitTestDisabled, value.ToBoolean(ctx));
    return true;
}

bool QvxScriptCharacter::GetScale9GridRectangle(VASRunContext& ctx, VASVariant* out)
{
    const VRectF* grid = GetScale9Grid();
    // Before version 8 of the script, or without a grid of the character's own, there is no value
    // to read.
    if (ctx.GetVersion() < 8 || !grid)
        return false;
    VASScriptObject* rectangle = VAS_NewRectangle(ctx);
    if (!rectangle)
        return false;
    // The grid is kept in twips and script sees pixels, so an edge at 200 reads as 10. The order
    // is left, top, right, bottom, the same as in the write below.
    const double corners[4] = {grid->left / 20.0, grid->top / 20.0, grid->right / 20.0, grid->bottom / 20.0};
    VAS_SetRect(rectangle, ctx, corners);
    out->SetObject(rectangle);
    rectangle->ReleaseChecked();
    return true;
}

bool QvxScriptCharacter::SetScale9GridFromValue(VASRunContext& ctx, const VASVariant& value)
{
    if (ctx.GetVersion() < 8)
        return false;
    VASScriptObject* object = value.GetType() == kVASTypeObject ? value.GetObject() : nullptr;
    double corners[4];
    // Only a Rectangle whose corners can be read sets a grid. Null, undefined, other objects and
    // an unreadable Rectangle all fall through and remove the character's own grid.
    if (object && object->GetObjectType() == kVASObjectRectangle && VAS_GetRect(object, ctx, corners))
    {
        const VRectF grid{float(corners[0] * 20.0), float(corners[1] * 20.0), float(corners[2] * 20.0),
                          float(corners[3] * 20.0)};
        SetScale9Grid(&grid);
        return true;
    }
    SetScale9Grid(nullptr);
    const VRectF* above = nullptr;
    // The own grid is gone at this point, so the search begins at the parent and ends at the
    // nearest ancestor that has one.
    for (QvxCharacter* c = QvxCharacter::GetParent(); c && !above; c = c->GetParent())
        above = c->GetScale9Grid();
    // The flag stays on while an ancestor still has a grid, because it also covers characters
    // below one. Clearing it without this search would take the character out of its ancestor's
    // scaling.
    if (!above)
        SetFlags(GetFlags() & ~kQvxCharacterScale9);
    return true;
}
