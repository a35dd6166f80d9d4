// Script reads and writes of the standard character properties by number: the SWF
// property numbers 0 to 21 and the built-in member numbers 22 to 31. Values convert
// between script numbers and the character's transform (twips and pixels, percent
// scales, degrees, alpha in percent). Undefined values, NaN and infinities never raise
// an error: each property ignores them or takes 0 as listed with it, and a matrix that
// would not be finite is not stored.

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "loader/QvxMovieDefinition.h"
#include "player/QvxScriptCharacter.h"
#include "player/QvxTransformParts.h"
#include "script/vm/QvxCharacterPathRef.h"
#include "script/vm/VASClassServices.h"
#include "script/vm/VASGlobalFunctions.h"
#include "script/vm/VASNumberText.h"
#include "script/vm/VASScriptObject.h"

namespace
{
constexpr double kPi = 3.14159265358979323846;

const char* const kBlendModeNames[15] = {"normal", "normal", "layer", "multiply", "screen",
                                         "lighten", "darken", "difference", "add", "subtract",
                                         "invert", "alpha", "erase", "overlay", "hardlight"};

// A double as a float: false for NaN, infinities and values a float cannot hold (the
// conversion of those is undefined).
bool ToFiniteFloat(double value, float* out)
{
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
    VMatrix2D m;
    if (!ToFiniteFloat(e[0], &m.sx) || !ToFiniteFloat(e[1], &m.shx) || !ToFiniteFloat(e[2], &m.tx) ||
        !ToFiniteFloat(e[3], &m.shy) || !ToFiniteFloat(e[4], &m.sy) || !ToFiniteFloat(e[5], &m.ty))
        return false;
    *out = m;
    return true;
}

// The slash path of the character: each instance name up the parents, "/" before it,
// until `stop` (not included).
VString SlashPath(QvxCharacter* character, QvxCharacter* stop)
{
    // Measured first, then written from the end: a path thousands of clips deep is put
    // together in one piece.
    size_t size = 0;
    for (QvxCharacter* c = character; c && c != stop; c = c->GetParent())
    {
        QvxScriptCharacter* script = c->AsScriptCharacter();
        size += 1 + (script ? script->GetName().GetSize() : 0);
    }
    VArray<char> text;
    if (size == 0 || size > UINT32_MAX || !text.Resize(uint32_t(size)))
        return VString();
    size_t end = size;
    for (QvxCharacter* c = character; c && c != stop; c = c->GetParent())
    {
        QvxScriptCharacter* script = c->AsScriptCharacter();
        const VASAtom name = script ? script->GetName() : VASAtom();
        end -= name.GetSize();
        std::memcpy(text.Data() + end, name.GetText(), name.GetSize());
        text[uint32_t(--end)] = '/';
    }
    return VString(text.Data(), ptrdiff_t(size));
}
}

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
    VMatrix2D m = parts.matrix;
    m.tx = current.tx;
    m.ty = current.ty;
    return m;
}

void QvxScriptCharacter::RebuildMatrixFromParts(const double* factorX, const double* factorY)
{
    const QvxTransformParts* parts = m_parts;
    if (!parts)
        return;
    const VMatrix2D m = PartsMatrix(*parts, GetMatrix());
    const double d = parts->rotation * kPi / 180.0 - double(m.RotationAngle());
    const double fx = factorX ? *factorX : parts->xScale / (double(m.ScaleX()) * 100.0);
    const double fy = factorY ? *factorY : parts->yScale / (double(m.ScaleY()) * 100.0);
    const double c = std::cos(d);
    const double s = std::sin(d);
    const double e[6] = {(c * m.sx - s * m.shy) * fx, (c * m.shx - s * m.sy) * fy, double(m.tx),
                         (s * m.sx + c * m.shy) * fx, (s * m.shx + c * m.sy) * fy, double(m.ty)};
    VMatrix2D result;
    if (StoreFinite(e, &result))
        AssignMatrix(result);
}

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

bool QvxScriptCharacter::SetPropertyIn(VASRunContext& ctx, int number, const VASVariant& value, bool logInvalid)
{
    if (logInvalid && (number < 0 || number > 21))
    {
        LogScriptError("Invalid SetProperty request, property number %d\n", number);
        return false;
    }
    if (number < 0 || number > 31 || !((GetPropertyMask() >> number) & 1))
        return false;

    switch (number)
    {
    case kQvxMemberX:
    case kQvxMemberY:
    {
        double v;
        if (!NumberToSet(ctx, value, &v))
            return true;
        if (VAS_IsNonFinite(v))
            v = 0.0;
        SetFollowsTimeline(false);
        const int32_t twips = VAS_TruncateToInt32(std::floor(v * 20.0));
        if (m_parts)
            (number == kQvxMemberX ? m_parts->x : m_parts->y) = twips;
        VMatrix2D matrix = GetMatrix();
        (number == kQvxMemberX ? matrix.tx : matrix.ty) = float(twips);
        if (matrix.IsFinite())
            AssignMatrix(matrix);
        return true;
    }
    case kQvxMemberXScale:
    case kQvxMemberYScale:
    {
        double v;
        if (!NumberToSet(ctx, value, &v) || VAS_IsNonFinite(v))
            return true;
        SetFollowsTimeline(false);
        if (!m_parts)
            return true;
        const bool isX = number == kQvxMemberXScale;
        (isX ? m_parts->xScale : m_parts->yScale) = v;
        const VMatrix2D m = PartsMatrix(*m_parts, GetMatrix());
        const float axisScale = isX ? m.ScaleX() : m.ScaleY();
        // A collapsed axis, or a scale no matrix can carry, stays collapsed.
        const double zero = 0.0;
        const bool collapse = axisScale == 0.0f || v > 1e16;
        RebuildMatrixFromParts(isX && collapse ? &zero : nullptr, !isX && collapse ? &zero : nullptr);
        return true;
    }
    case kQvxMemberAlpha:
    {
        double v;
        if (!NumberToSet(ctx, value, &v))
            return true;
        VColorTransform cx = GetColorTransform();
        cx.alphaMultiply = ToFloatSaturated(v / 100.0);
        SetColorTransformNotify(cx);
        SetFollowsTimeline(false);
        return true;
    }
    case kQvxMemberVisible:
        SetVisible(value.ToBoolean(ctx));
        return true;
    case kQvxMemberWidth:
    case kQvxMemberHeight:
    {
        double v;
        if (!NumberToSet(ctx, value, &v) || VAS_IsNegativeInfinity(v))
            return true;
        if (VAS_IsPositiveInfinity(v))
            v = 0.0;
        SetFollowsTimeline(false);
        if (!m_parts)
            return true;
        const bool isWidth = number == kQvxMemberWidth;
        const VMatrix2D m = PartsMatrix(*m_parts, GetMatrix());
        const double d = m_parts->rotation * kPi / 180.0 - double(m.RotationAngle());
        // R carries the kept rotation, so the size is measured as the result will show it.
        VMatrix2D rotation;
        rotation.sx = float(std::cos(d));
        rotation.shx = -float(std::sin(d));
        rotation.shy = float(std::sin(d));
        rotation.sy = float(std::cos(d));
        VMatrix2D r = m;
        r.MultiplyLeft(rotation);
        VRectF bounds;
        GetBounds(&bounds, r);
        const double w = isWidth ? double(bounds.right) - double(bounds.left) : double(bounds.bottom) - double(bounds.top);
        const double k = std::fabs(w) > 0.000001 ? v * 20.0 / w : 0.0;
        const double mx = double(m.ScaleX());
        const double my = double(m.ScaleY());
        double fx;
        double fy;
        if (isWidth)
        {
            m_parts->xScale = mx == 0.0 ? 0.0 : mx * k * 100.0;
            fx = std::fabs(k);
            fy = my == 0.0 ? 0.0 : std::fabs(m_parts->yScale / (my * 100.0));
        }
        else
        {
            m_parts->yScale = my == 0.0 ? 0.0 : my * k * 100.0;
            fy = std::fabs(k);
            fx = mx == 0.0 ? 0.0 : std::fabs(m_parts->xScale / (mx * 100.0));
        }
        RebuildMatrixFromParts(&fx, &fy);
        m_parts->xScale = std::fabs(m_parts->xScale);
        m_parts->yScale = std::fabs(m_parts->yScale);
        return true;
    }
    case kQvxMemberRotation:
    {
        double v;
        if (!NumberToSet(ctx, value, &v))
            return true;
        SetFollowsTimeline(false);
        if (!m_parts)
            return true;
        double r = std::fmod(v, 360.0);
        if (r > 180.0)
            r -= 360.0;
        else if (r < -180.0)
            r += 360.0;
        m_parts->rotation = r;
        RebuildMatrixFromParts(nullptr, nullptr);
        return true;
    }
    case kQvxMemberName:
        AssignInstanceName(value.ToAtom(ctx));
        return true;
    case kQvxMemberHighQuality:
    case kQvxMemberSoundBufTime:
    case kQvxMemberQuality:
        return true;
    case kQvxMemberFocusRect:
        if (value.IsUndefined())
            m_scriptFlags &= ~(kQvxScriptFocusRect | kQvxScriptFocusRectSet);
        else
            SetFocusRectFlag(value.ToBoolean(ctx));
        InvalidateRoot();
        return true;
    case kQvxMemberBlendMode:
    {
        if (value.IsString())
        {
            for (uint32_t mode = 1; mode < 15; ++mode)
                if (value.GetAtom() == kBlendModeNames[mode])
                {
                    SetBlendMode(mode);
                    break;
                }
            return true;
        }
        const int32_t mode = VAS_TruncateToInt32(value.ToNumber(ctx));
        SetBlendMode(mode >= 14 ? 14u : mode <= 1 ? 1u : uint32_t(mode));
        return true;
    }
    case kQvxMemberFilters:
    {
        VASScriptObject* array = value.GetType() == kVASTypeObject ? value.GetObject() : nullptr;
        if (!array || array->GetObjectType() != kVASObjectArray)
            return true;
        VASVariant length;
        uint32_t count = 0;
        if (array->GetMember(ctx, ctx.GetRuntime()->GetBuiltin(kVASBuiltinLength), &length))
            count = length.ToUInt32(ctx);
        QvxFilterDescArray filters;
        for (uint32_t i = 0; i < count; ++i)
        {
            char index[16];
            std::snprintf(index, sizeof(index), "%u", i);
            VASVariant element;
            if (!array->GetMember(ctx, ctx.GetLookup().Intern(index), &element))
                continue;
            VASScriptObject* object = element.GetType() == kVASTypeObject ? element.GetObject() : nullptr;
            QvxFilterDesc desc;
            if (object && ReadFilterDesc(object, &desc))
                if (!filters.PushBack(desc))
                    break;
        }
        const bool had = m_filters && m_filters->hasFilters;
        SetFilters(filters.Data(), filters.Size());
        if (filters.Size() > 0 || had)
        {
            InvalidateRoot();
            SetFollowsTimeline(false);
        }
        return true;
    }
    case kQvxMemberEnabled:
        SetEnabledFlag(value.ToBoolean(ctx));
        return true;
    case kQvxMemberTrackAsMenu:
        SetTrackAsMenuFlag(value.ToBoolean(ctx));
        return true;
    case kQvxMemberTabEnabled:
        if (value.IsUndefined())
            m_scriptFlags &= ~(kQvxScriptTabEnabled | kQvxScriptTabEnabledSet);
        else
            SetTabEnabledFlag(value.ToBoolean(ctx));
        return true;
    case kQvxMemberTabIndex:
        m_tabIndex = int16_t(uint16_t(uint32_t(VAS_TruncateToInt32(value.ToNumber(ctx)))));
        return true;
    case kQvxMemberUseHandCursor:
        if (value.IsUndefined())
            m_scriptFlags &= ~(kQvxScriptHandCursor | kQvxScriptHandCursorSet);
        else
            SetHandCursorFlag(value.ToBoolean(ctx));
        return true;
    case kQvxMemberCurrentFrame:
    case kQvxMemberTotalFrames:
    case kQvxMemberTarget:
    case kQvxMemberFramesLoaded:
    case kQvxMemberDropTarget:
    case kQvxMemberUrl:
    case kQvxMemberXMouse:
    case kQvxMemberYMouse:
    case kQvxMemberParent:
    {
        VASAtom name = GetName();
        ctx.LogScriptWarning("Attempt to write read-only property %s.%s, ignored\n", name.GetText(),
                             GetBuiltinMemberName(uint32_t(number)));
        return true;
    }
    default:
        return false;
    }
}

bool QvxScriptCharacter::GetPropertyIn(VASRunContext& ctx, int number, VASVariant* out, bool logInvalid)
{
    if (logInvalid && (number < 0 || number > 21))
    {
        ctx.LogScriptError("Invalid GetProperty query, property number %d\n", number);
        return false;
    }
    if (number < 0 || number > 31 || !((GetPropertyMask() >> number) & 1))
        return false;

    switch (number)
    {
    case kQvxMemberX:
    case kQvxMemberY:
    {
        // The translation alone: the scale and rotation parts cost roots and an arc
        // tangent that a position read does not need.
        const bool x = number == kQvxMemberX;
        const int32_t twips = m_parts ? (x ? m_parts->x : m_parts->y)
                                      : VAS_TruncateToInt32(double(x ? QvxCharacter::GetMatrix().tx
                                                                      : QvxCharacter::GetMatrix().ty));
        out->SetNumber(double(twips) / 20.0);
        return true;
    }
    case kQvxMemberXScale:
    case kQvxMemberYScale:
    case kQvxMemberRotation:
    {
        QvxTransformParts parts;
        GetTransformParts(&parts);
        switch (number)
        {
        case kQvxMemberXScale:
            out->SetNumber(parts.xScale);
            break;
        case kQvxMemberYScale:
            out->SetNumber(parts.yScale);
            break;
        default:
            out->SetNumber(parts.rotation);
            break;
        }
        return true;
    }
    case kQvxMemberAlpha:
        out->SetNumber(double(GetColorTransform().alphaMultiply) * 100.0);
        return true;
    case kQvxMemberVisible:
        out->SetBool(IsShown());
        return true;
    case kQvxMemberWidth:
    case kQvxMemberHeight:
    {
        VRectF bounds;
        GetBounds(&bounds, GetMatrix());
        const float size = number == kQvxMemberWidth ? bounds.right - bounds.left : bounds.bottom - bounds.top;
        out->SetNumber(std::floor(double(size)) / 20.0);
        return true;
    }
    case kQvxMemberTarget:
    {
        VString path = SlashPath(this, GetRootMovieCharacter(false));
        out->SetAtom(ctx.GetLookup().Intern(path.ToCStr()));
        return true;
    }
    case kQvxMemberName:
        out->SetAtom(GetName());
        return true;
    case kQvxMemberDropTarget:
        // The character under the mouse comes from the stage's hit test, which the
        // levels answer; without one nothing is under the mouse.
        out->SetAtom(ctx.GetRuntime()->GetBuiltin(kVASBuiltinEmpty));
        return true;
    case kQvxMemberUrl:
    {
        QvxMovieDefinition* definition = GetMovieDefinition();
        VString url(definition ? definition->SourceUrl() : "");
        VString slashed;
        for (const char* p = url.ToCStr(); *p; ++p)
            slashed.Append(*p == '\\' ? "/" : p, 1);
        VString escaped;
        VAS_EscapeUrlPath(slashed.ToCStr(), slashed.GetSize(), escaped);
        out->SetAtom(ctx.GetLookup().Intern(escaped.ToCStr()));
        return true;
    }
    case kQvxMemberHighQuality:
        out->SetBool(true);
        return true;
    case kQvxMemberFocusRect:
        if (m_scriptFlags & kQvxScriptFocusRectSet)
            out->SetBool((m_scriptFlags & kQvxScriptFocusRect) != 0);
        else
            out->SetNull();
        return true;
    case kQvxMemberSoundBufTime:
        out->SetNumber(0.0);
        return true;
    case kQvxMemberQuality:
        out->SetAtom(ctx.GetLookup().Intern("HIGH"));
        return true;
    case kQvxMemberXMouse:
    case kQvxMemberYMouse:
    {
        QvxMovieRoot* root = GetMovieRoot();
        VPointF mouse = root ? root->GetMousePosition(0) : VPointF();
        VMatrix2D world;
        ComputeWorldMatrix(&world);
        VPointF local;
        world.InverseTransformPoint(local, mouse);
        const double v = number == kQvxMemberXMouse ? double(local.x) : double(local.y);
        out->SetNumber(std::floor(v + 0.5) / 20.0);
        return true;
    }
    case kQvxMemberParent:
    {
        QvxCharacter* parent = QvxCharacter::GetParent();
        QvxScriptCharacter* scriptParent = parent ? parent->AsScriptCharacter() : nullptr;
        if (scriptParent)
            out->SetCharacter(scriptParent);
        else
            out->SetUndefined();
        return true;
    }
    case kQvxMemberBlendMode:
        out->SetAtom(ctx.GetLookup().Intern(kBlendModeNames[m_blendMode < 15 ? m_blendMode : 0]));
        return true;
    case kQvxMemberFilters:
    {
        VASScriptObject* array = VAS_NewArray(ctx);
        if (!array)
        {
            out->SetUndefined();
            return true;
        }
        if (m_filters && m_filters->hasFilters)
        {
            uint32_t count = m_filters->filters.Size();
            if (m_filters->lastAdded && count > 0)
                --count;
            uint32_t index = 0;
            for (uint32_t i = 0; i < count; ++i)
                if (VASScriptObject* filter = VAS_CreateFilterObject(ctx, m_filters->filters[i]))
                {
                    VASVariant element;
                    element.SetObject(filter);
                    filter->ReleaseChecked();
                    VAS_ArraySetElementGrow(array, index++, element);
                }
        }
        out->SetObject(array);
        array->ReleaseChecked();
        return true;
    }
    case kQvxMemberEnabled:
        out->SetBool((m_scriptFlags & kQvxScriptEnabled) != 0);
        return true;
    case kQvxMemberTrackAsMenu:
        out->SetBool((m_scriptFlags & kQvxScriptTrackAsMenu) != 0);
        return true;
    case kQvxMemberTabEnabled:
    {
        const uint32_t bits = m_scriptFlags & (kQvxScriptTabEnabled | kQvxScriptTabEnabledSet);
        if (bits)
            out->SetBool(bits == (kQvxScriptTabEnabled | kQvxScriptTabEnabledSet));
        else
            out->SetUndefined();
        return true;
    }
    case kQvxMemberTabIndex:
        out->SetNumber(double(m_tabIndex));
        return true;
    case kQvxMemberUseHandCursor:
    {
        const uint32_t bits = m_scriptFlags & (kQvxScriptHandCursor | kQvxScriptHandCursorSet);
        if (!bits)
            return false;
        out->SetBool(bits == (kQvxScriptHandCursor | kQvxScriptHandCursorSet));
        return true;
    }
    default:
        return false;
    }
}
