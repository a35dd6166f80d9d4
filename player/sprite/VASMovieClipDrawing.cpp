// The drawing methods of MovieClip.prototype and the sprite operations behind them. The
// methods take pixels and percentages; the canvas gets twips and 0..255 alphas.

#include <cmath>
#include <cstdio>
#include <cstring>

#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"
#include "player/sprite/VASMovieClipMethods.h"
#include "render/QvxDrawingCanvas.h"
#include "render/fill/QvxFillStyle.h"
#include "render/fill/QvxGradientDef.h"
#include "script/vm/VASCallInfo.h"
#include "script/vm/VASClassServices.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/objects/VASScriptObject.h"

namespace
{
// Twips per pixel: a line to (5, 2) reaches the canvas as (100, 40).
constexpr float kTwips = 20.0f;
// The gradient square of 32768 twips measured in pixels.
constexpr double kGradientSquarePixels = 1638.4;

// An alpha percentage as 0..255; a value that is no number is opaque.
uint32_t AlphaByte(const VASVariant& value, VASRunContext& ctx)
{
    const double alpha = value.ToNumber(ctx) * 255.0 / 100.0;
    // This test has to come first: NaN fails both comparisons below and would reach the cast,
    // whose result is then undefined.
    if (std::isnan(alpha))
        return 255;
    if (alpha <= 0.0)
        return 0;
    if (alpha >= 255.0)
        return 255;
    // The cast drops the fraction: 50 percent is 127.5 and becomes 127.
    return uint32_t(alpha);
}

// Replaces the top byte and keeps the low 24 bits, so any alpha already in rgb is lost. The alpha
// must lie in 0..255, as AlphaByte returns it.
uint32_t WithAlpha(uint32_t rgb, uint32_t alpha)
{
    return (rgb & 0x00FFFFFFu) | (alpha << 24);
}

// The value is converted to text first, and the comparison is case-sensitive: "Radial" does not
// match "radial".
bool TextIs(const VASVariant& value, VASRunContext& ctx, const char* text)
{
    return std::strcmp(value.ToAtom(ctx).GetText(), text) == 0;
}

float Pixels(const VASCallInfo& info, uint32_t arg)
{
    return float(info.Arg(arg).ToNumber(info.ctx));
}

// A member read as a number; false when the object has none.
bool NumberMember(VASRunContext& ctx, VASScriptObject* object, const char* name, double* out)
{
    VASVariant value;
    // On failure *out is left untouched, so callers can load it with a default before the call.
    if (!object->GetMember(ctx, ctx.GetLookup().Intern(name), &value) || value.IsUndefined())
        return false;
    *out = value.ToNumber(ctx);
    return true;
}

// The matrix argument of a gradient: a flash.geom.Matrix, a "box" description or the
// members a, b, d, e, g, h of the older form (scales and shears over the gradient square).
VMatrix2D GradientMatrix(VASRunContext& ctx, const VASVariant& value)
{
    VMatrix2D matrix;
    VASScriptObject* object = value.ToObject(ctx);
    // A value that gives no object yields the default-constructed matrix, as do members missing
    // from the older form below.
    if (!object)
        return matrix;
    if (object->GetObjectType() == kVASObjectMatrix)
    {
        // A Matrix object is taken as it stands; only the two descriptions below are divided by
        // the gradient square.
        VAS_GetMatrix(object, ctx, &matrix);
        return matrix;
    }
    VASVariant type;
    if (object->GetMember(ctx, ctx.GetLookup().Intern("matrixType"), &type) && type.IsString() &&
        std::strcmp(type.GetAtom().GetText(), "box") == 0)
    {
        // Defaults for absent members: an unrotated box of 100 by 100 pixels at the origin.
        // NumberMember overwrites only those the object has.
        double x = 0, y = 0, w = 100, h = 100, r = 0;
        NumberMember(ctx, object, "x", &x);
        NumberMember(ctx, object, "y", &y);
        NumberMember(ctx, object, "w", &w);
        NumberMember(ctx, object, "h", &h);
        NumberMember(ctx, object, "r", &r);
        // The scale that shrinks the gradient square to the box: a width of 819.2 pixels gives
        // 0.5.
        const double sx = w / kGradientSquarePixels;
        const double sy = h / kGradientSquarePixels;
        const double c = std::cos(r);
        const double s = std::sin(r);
        // Scale first, then rotation by r radians. With r = 0 the shears vanish and only sx and sy
        // remain; at a quarter turn the scales become almost 0 and the shears carry the box size.
        matrix.sx = float(c * sx);
        matrix.shx = float(-s * sy);
        matrix.shy = float(s * sx);
        matrix.sy = float(c * sy);
        // The translation goes to the middle of the box, not its corner: x = 10 and w = 100 give
        // 60.
        matrix.tx = float(x + w / 2.0);
        matrix.ty = float(y + h / 2.0);
        return matrix;
    }
    // Each member is optional, since v is used only after a successful read. The pairs cross over:
    // b goes to shy and d to shx. Scales and shears are divided by the square, while the offsets g
    // and h are not.
    double v = 0;
    if (NumberMember(ctx, object, "a", &v))
        matrix.sx = float(v / kGradientSquarePixels);
    if (NumberMember(ctx, object, "d", &v))
        matrix.shx = float(v / kGradientSquarePixels);
    if (NumberMember(ctx, object, "g", &v))
        matrix.tx = float(v);
    if (NumberMember(ctx, object, "b", &v))
        matrix.shy = float(v / kGradientSquarePixels);
    if (NumberMember(ctx, object, "e", &v))
        matrix.sy = float(v / kGradientSquarePixels);
    if (NumberMember(ctx, object, "h", &v))
        matrix.ty = float(v);
    return matrix;
}

// Takes the argument only if it already is an array object; nothing is converted, and anything
// else gives null.
VASScriptObject* ArrayArgument(const VASCallInfo& info, uint32_t arg)
{
    VASScriptObject* object = info.Arg(arg).GetObject();
    return object && object->GetObjectType() == kVASObjectArray ? object : nullptr;
}

uint32_t ArrayLength(VASRunContext& ctx, VASScriptObject* array)
{
    double length = 0;
    // Written as a negated test so that NaN counts as empty, along with zero and negative lengths.
    if (!NumberMember(ctx, array, "length", &length) || !(length > 0))
        return 0;
    // The cap keeps the count within the uint16_t that the gradient definition is made with.
    return length > 65535.0 ? 65535u : uint32_t(length);
}

// Array elements are read as members named by their decimal index, so index 3 is looked up as "3".
// A missing element comes back undefined.
VASVariant Element(VASRunContext& ctx, VASScriptObject* array, uint32_t index)
{
    // Room enough for the ten digits of the largest uint32_t and the terminator.
    char name[16];
    std::snprintf(name, sizeof name, "%u", index);
    VASVariant value;
    if (!array->GetMember(ctx, ctx.GetLookup().Intern(name), &value))
        value.SetUndefined();
    return value;
}

// Builds the gradient into the fill style the canvas appended; a call with too few
// arguments or arrays that do not match leaves the fill as it was made.
void BuildGradientFill(const VASCallInfo& info, QvxFillStyle* fill)
{
    if (!fill || info.argCount < 5)
        return;
    VASRunContext& ctx = info.ctx;
    VASScriptObject* colors = ArrayArgument(info, 1);
    VASScriptObject* alphas = ArrayArgument(info, 2);
    VASScriptObject* ratios = ArrayArgument(info, 3);
    if (!colors || !alphas || !ratios)
        return;
    const uint32_t count = ArrayLength(ctx, colors);
    // Colors, alphas and ratios are read in parallel by one index, so the three lengths must
    // agree.
    if (count == 0 || count != ArrayLength(ctx, alphas) || count != ArrayLength(ctx, ratios))
        return;
    const VMatrix2D matrix = GradientMatrix(ctx, info.Arg(4));
    // The spread method (sixth argument) is not drawn.
    const bool linearRgb = info.argCount >= 7 && TextIs(info.Arg(6), ctx, "linearRGB");
    // The focal point is held to -1..1, and NaN counts as 0: an argument of 1.5 becomes 1.
    double focal = 0.0;
    if (info.argCount >= 8)
    {
        focal = info.Arg(7).ToNumber(ctx);
        if (std::isnan(focal))
            focal = 0.0;
        focal = focal < -1.0 ? -1.0 : (focal > 1.0 ? 1.0 : focal);
    }
    // Any first argument but "radial" gives a linear gradient. A focal point of 0 keeps the plain
    // radial type, and one other than 0 selects the focal type.
    uint8_t type = kQvxGradientLinear;
    if (TextIs(info.Arg(0), ctx, "radial"))
        type = focal != 0.0 ? kQvxGradientFocal : kQvxGradientRadial;
    // In the heap of the fill, the movie's: what a script draws counts against its ceiling.
    QvxGradientDef* gradient = new (VInOwnerHeap{fill}) QvxGradientDef(type, uint16_t(count), linearRgb);
    if (!gradient)
        return;
    // The loop below writes count records, so a definition holding a different number must not
    // reach it.
    if (gradient->RecordCount() != count)
    {
        gradient->Release();
        return;
    }
    gradient->SetFocalPoint(float(focal));
    for (uint32_t i = 0; i < count; ++i)
    {
        QvxGradientRecord& record = gradient->Record(i);
        // A color of 0xFF0000 with an alpha of 50 is stored as 0x7FFF0000.
        record.color = WithAlpha(Element(ctx, colors, i).ToUInt32(ctx), AlphaByte(Element(ctx, alphas, i), ctx));
        double ratio = Element(ctx, ratios, i).ToNumber(ctx);
        // Clamped before the cast to a byte: 300 becomes 255, and NaN or a negative ratio becomes
        // 0. Records keep the order of the arrays; nothing sorts them by ratio.
        ratio = std::isnan(ratio) || ratio < 0.0 ? 0.0 : (ratio > 255.0 ? 255.0 : ratio);
        record.ratio = uint8_t(ratio);
    }
    fill->SetGradient(type, gradient, matrix);
    // Gives up this function's own reference once the fill has been handed the gradient, as the
    // early exit above does.
    gradient->Release();
}
} // namespace

// --- Sprite operations ------------------------------------------------------------------------

bool QvxSprite::FinishDrawingPath(bool close)
{
    // The result is false without a canvas and otherwise what the canvas reports. The root is
    // invalidated in both cases.
    QvxDrawingCanvas* canvas = AcquireDrawingCanvas();
    InvalidateRoot();
    return canvas && canvas->FinishPath(close);
}

void QvxSprite::DrawMoveTo(float x, float y)
{
    // Ends the path drawn so far without closing it before the pen moves; the fill operations pass
    // true instead.
    FinishDrawingPath(false);
    if (QvxDrawingCanvas* canvas = AcquireDrawingCanvas())
        canvas->MoveTo(x * kTwips, y * kTwips);
}

void QvxSprite::DrawLineTo(float x, float y)
{
    if (QvxDrawingCanvas* canvas = AcquireDrawingCanvas())
        canvas->LineTo(x * kTwips, y * kTwips);
    InvalidateRoot();
}

void QvxSprite::DrawCurveTo(float cx, float cy, float ax, float ay)
{
    if (QvxDrawingCanvas* canvas = AcquireDrawingCanvas())
        canvas->CurveTo(cx * kTwips, cy * kTwips, ax * kTwips, ay * kTwips);
    InvalidateRoot();
}

// The width is in pixels. The three codes carry their choice in shifted bits, as
// VAS_MovieClipLineStyle sets them, and are unpacked here to small numbers for the canvas.
void QvxSprite::SetDrawingLineStyle(float width, uint32_t argb, bool pixelHinting, uint32_t scaleCode,
                                    uint32_t capsCode, uint32_t jointsCode, float miterLimit)
{
    QvxDrawingCanvas* canvas = AcquireDrawingCanvas();
    if (!canvas)
        return;
    if ((argb >> 24) == 0)
    {
        // A transparent line is no line.
        ClearDrawingLineStyle();
        return;
    }
    // A width of zero, below zero or NaN becomes 0.05 pixels, which is one twip.
    const float twips = (width > 0.0f ? width : 0.05f) * kTwips;
    // Scale codes 2, 4 and 6 become 1, 2 and 3; caps codes 64 and 128 become 1 and 2; joints codes
    // 16 and 32 become 1 and 2.
    const uint32_t scale = (scaleCode >> 1) & 3u;
    const uint32_t caps = (capsCode >> 6) & 3u;
    const uint32_t joints = (jointsCode >> 4) & 3u;
    // Setting the same style again must not break the current path, so this returns before the
    // path is finished.
    if (canvas->IsSameLineStyle(twips, argb, pixelHinting, scale, caps, joints, miterLimit))
        return;
    // What was drawn so far belongs to the old style, so its path ends before the canvas takes the
    // new one.
    FinishDrawingPath(false);
    canvas->SetLineStyle(twips, argb, pixelHinting, scale, caps, joints, miterLimit);
}

void QvxSprite::ClearDrawingLineStyle()
{
    QvxDrawingCanvas* canvas = AcquireDrawingCanvas();
    // With no line set already, the path is left running.
    if (!canvas || canvas->LacksLineStyle())
        return;
    FinishDrawingPath(false);
    canvas->SetNoLine();
}

void QvxSprite::BeginDrawingBitmapFill(uint8_t fillType, QvxResource* image, const VMatrix2D& matrix)
{
    // The outline of the previous fill is closed before the new fill begins.
    FinishDrawingPath(true);
    if (QvxDrawingCanvas* canvas = AcquireDrawingCanvas())
        canvas->BeginBitmapFill(fillType, image, matrix);
}

void QvxSprite::ClearDrawing()
{
    // A clip without a canvas has nothing to clear, but the root is invalidated all the same.
    if (QvxDrawingCanvas* canvas = GetDrawingCanvas())
        canvas->Clear();
    InvalidateRoot();
}

// --- Methods ----------------------------------------------------------------------------------

void VAS_MovieClipClear(const VASCallInfo& info)
{
    if (QvxSprite* sprite = VAS_MovieClipThis(info))
        sprite->ClearDrawing();
}

void VAS_MovieClipMoveTo(const VASCallInfo& info)
{
    QvxSprite* sprite = VAS_MovieClipThis(info);
    // A call with too few arguments is ignored; further ones are not read.
    if (sprite && info.argCount >= 2)
        sprite->DrawMoveTo(Pixels(info, 0), Pixels(info, 1));
}

void VAS_MovieClipLineTo(const VASCallInfo& info)
{
    QvxSprite* sprite = VAS_MovieClipThis(info);
    if (sprite && info.argCount >= 2)
        sprite->DrawLineTo(Pixels(info, 0), Pixels(info, 1));
}

void VAS_MovieClipCurveTo(const VASCallInfo& info)
{
    QvxSprite* sprite = VAS_MovieClipThis(info);
    if (sprite && info.argCount >= 4)
        sprite->DrawCurveTo(Pixels(info, 0), Pixels(info, 1), Pixels(info, 2), Pixels(info, 3));
}

void VAS_MovieClipBeginFill(const VASCallInfo& info)
{
    QvxSprite* sprite = VAS_MovieClipThis(info);
    if (!sprite)
        return;
    // Without arguments this does the same as VAS_MovieClipEndFill.
    if (info.argCount < 1)
    {
        sprite->FinishDrawingPath(true);
        if (QvxDrawingCanvas* canvas = sprite->GetDrawingCanvas())
            canvas->ClearFill();
        return;
    }
    uint32_t color = info.Arg(0).ToUInt32(info.ctx);
    // A lone color is opaque: 0xFF0000 becomes 0xFFFF0000. With an alpha of 50 it becomes
    // 0x7FFF0000.
    color = info.argCount == 1 ? (color | 0xFF000000u) : WithAlpha(color, AlphaByte(info.Arg(1), info.ctx));
    sprite->FinishDrawingPath(true);
    if (QvxDrawingCanvas* canvas = sprite->GetDrawingCanvas())
        canvas->BeginFill(color);
}

void VAS_MovieClipEndFill(const VASCallInfo& info)
{
    QvxSprite* sprite = VAS_MovieClipThis(info);
    if (!sprite)
        return;
    // The path is closed while its fill is still set, and only then is the fill cleared.
    sprite->FinishDrawingPath(true);
    if (QvxDrawingCanvas* canvas = sprite->GetDrawingCanvas())
        canvas->ClearFill();
}

void VAS_MovieClipLineStyle(const VASCallInfo& info)
{
    QvxSprite* sprite = VAS_MovieClipThis(info);
    if (!sprite)
        return;
    if (info.argCount < 1)
    {
        sprite->ClearDrawingLineStyle();
        return;
    }
    VASRunContext& ctx = info.ctx;
    const float width = float(info.Arg(0).ToNumber(ctx));
    // Defaults for arguments left out: a call with only a width of 2 draws an opaque black line of
    // 40 twips.
    uint32_t color = 0xFF000000u;
    bool hinting = false;
    // Code 0 stands for each choice not named below, so unknown text acts like a missing argument.
    uint32_t scale = 0, caps = 0, joints = 0;
    float miter = 3.0f;
    if (info.argCount >= 2)
        color = info.Arg(1).ToUInt32(ctx) | 0xFF000000u;
    // An alpha of 0 leaves the top byte 0, which makes SetDrawingLineStyle remove the line.
    if (info.argCount >= 3)
        color = WithAlpha(color, AlphaByte(info.Arg(2), ctx));
    if (info.argCount >= 4)
        hinting = info.Arg(3).ToBoolean(ctx);
    if (info.argCount >= 5)
    {
        const VASAtom mode = info.Arg(4).ToAtom(ctx);
        if (std::strcmp(mode.GetText(), "none") == 0)
            scale = 6;
        else if (std::strcmp(mode.GetText(), "vertical") == 0)
            scale = 4;
        else if (std::strcmp(mode.GetText(), "horizontal") == 0)
            scale = 2;
    }
    if (info.argCount >= 6)
    {
        const VASAtom style = info.Arg(5).ToAtom(ctx);
        if (std::strcmp(style.GetText(), "none") == 0)
            caps = 64;
        else if (std::strcmp(style.GetText(), "square") == 0)
            caps = 128;
    }
    if (info.argCount >= 7)
    {
        const VASAtom style = info.Arg(6).ToAtom(ctx);
        if (std::strcmp(style.GetText(), "miter") == 0)
            joints = 32;
        else if (std::strcmp(style.GetText(), "bevel") == 0)
            joints = 16;
    }
    if (info.argCount >= 8)
    {
        const double limit = info.Arg(7).ToNumber(ctx);
        // NaN fails both tests and is raised to the least limit.
        miter = !(limit >= 1.0) ? 1.0f : (limit > 255.0 ? 255.0f : float(limit));
    }
    sprite->SetDrawingLineStyle(width, color, hinting, scale, caps, joints, miter);
}

void VAS_MovieClipBeginGradientFill(const VASCallInfo& info)
{
    QvxSprite* sprite = VAS_MovieClipThis(info);
    if (!sprite)
        return;
    sprite->FinishDrawingPath(true);
    QvxDrawingCanvas* canvas = sprite->GetDrawingCanvas();
    // The canvas begins the fill before the arguments are checked, so a call that
    // BuildGradientFill rejects has still ended the previous path and started a new fill.
    if (canvas)
        BuildGradientFill(info, canvas->BeginGradientFill());
}

void VAS_MovieClipLineGradientStyle(const VASCallInfo& info)
{
    QvxSprite* sprite = VAS_MovieClipThis(info);
    if (!sprite)
        return;
    sprite->FinishDrawingPath(true);
    QvxDrawingCanvas* canvas = sprite->GetDrawingCanvas();
    // The arguments stand at the same positions as for a gradient fill, so both methods share the
    // builder.
    if (canvas)
        BuildGradientFill(info, canvas->SetLineGradientStyle());
}

void VAS_MovieClipBeginBitmapFill(const VASCallInfo& info)
{
    QvxSprite* sprite = VAS_MovieClipThis(info);
    if (!sprite || info.argCount < 1)
        return;
    // The image is looked up before the sprite is touched: an argument that gives none leaves the
    // current path and fill as they are.
    QvxResource* image = VAS_BitmapDataImage(info.Arg(0), nullptr);
    if (!image)
        return;
    VASRunContext& ctx = info.ctx;
    VMatrix2D matrix;
    VASScriptObject* matrixObject = info.Arg(1).GetObject();
    if (matrixObject && matrixObject->GetObjectType() == kVASObjectMatrix)
        VAS_GetMatrix(matrixObject, ctx, &matrix);
    // Repeating and not smoothed unless the arguments say otherwise.
    uint8_t type = 0x42;
    // In the type, bit 0x01 turns repeating off and bit 0x02 turns smoothing off: repeat false
    // with smoothing true gives 0x41. With three arguments smoothing stays off.
    if (info.argCount >= 3)
    {
        const bool repeat = info.Arg(2).ToBoolean(ctx);
        const bool smoothing = info.argCount >= 4 && info.Arg(3).ToBoolean(ctx);
        if (smoothing)
            type = repeat ? 0x40 : 0x41;
        else
            type = repeat ? 0x42 : 0x43;
    }
    sprite->BeginDrawingBitmapFill(type, image, matrix);
}
