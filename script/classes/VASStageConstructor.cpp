/*
 * Builds the script's Stage object, whose size, scale mode and alignment are read live from the
 * player's movie stage instead of from stored members. Reads pass through GetMember, which adds
 * rectangle members when the runtime's extensions are on, and then GetMemberRaw; writes to
 * scaleMode and align are parsed from text and sent to the stage. Viewport changes, and a switch
 * to noScale, end in BroadcastResize, which tells the listeners. StageClass at the end ties
 * constructor, methods and placeholder members together for the class template.
 */
#include "script/classes/VASStageConstructor.h"

#include <cfloat>
#include <cmath>

#include "kernel/math/VMatrix2D.h"
#include "kernel/math/VPointF.h"
#include "kernel/math/VRectF.h"
#include "kernel/text/VString.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "player/QvxMovieLevels.h"
#include "player/QvxMovieStage.h"
#include "script/classes/VASClassTemplate.h"
#include "script/classes/VASListenerList.h"
#include "script/classes/VASPointInstance.h"
#include "script/classes/VASRectangleInstance.h"
#include "script/classes/VASStagePrototype.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/values/VASBuiltinAtoms.h"

namespace
{
constexpr uint8_t kExtensionsOn = 1;

// Shared by the read and write paths and by the placeholders in InitConstructor, so that all of
// them agree on the spelling.
const char kWidth[] = "width";
const char kHeight[] = "height";
const char kScaleMode[] = "scaleMode";
const char kAlign[] = "align";
const char kShowMenu[] = "showMenu";

// A missing runtime counts as extensions off.
bool ExtensionsOn(VASRuntime* runtime)
{
    return runtime && runtime->GetExtensionState() == kExtensionsOn;
}

QvxMovieStage* StageOf(VASRuntime* runtime)
{
    return runtime ? QvxMovieStage::Of(runtime->GetRoot()) : nullptr;
}

bool NameIs(const VASLookupContext& lookup, const VASAtom& name, const char* text)
{
    // Case matters only if the lookup context says so: "Width" finds "width" in a case-insensitive
    // lookup and misses it otherwise. A null name matches nothing.
    return !name.IsNull() && name.EqualsVersioned(lookup.Intern(text), lookup.IsCaseSensitive());
}

// A span of twips in whole pixels, truncated toward zero.
int32_t WholePixels(float twips)
{
    // 20 twips make a pixel: 11015 twips are 550.75 pixels and give 550, and -30 twips give -1.
    const double pixels = double(twips) / 20.0;
    // Converting a double outside the int range is undefined in C++, so such spans give 0. NaN
    // fails both comparisons and gives 0 too.
    return (pixels > -2.0e9 && pixels < 2.0e9) ? int32_t(pixels) : 0;
}

// A script number as a float coordinate: beyond the float range it stays infinite.
float ToFloat(double value)
{
    // Narrowing a double beyond the float range is undefined in C++, hence the explicit
    // infinities. NaN fails both tests and passes through the cast as NaN.
    if (value > double(FLT_MAX))
        return INFINITY;
    if (value < -double(FLT_MAX))
        return -INFINITY;
    return float(value);
}

// Stage is a native function object only so that it can be a class; calling it yields null.
void StageObjectNative(const VASCallInfo& info)
{
    info.result->SetNull();
}

// A new Rectangle of edges in pixels; null when memory ran out.
VASRectangleInstance* MakeRectangle(VASRunContext& ctx, float left, float top, float right, float bottom)
{
    // The caller receives the one reference and must release it once the rectangle is stored in a
    // value.
    VASRectangleInstance* rectangle = VASRectangleInstance::Create(ctx);
    if (rectangle)
        VASRectangleInstance::SetRect(rectangle, ctx, VASRectEdges{left, top, right, bottom});
    return rectangle;
}

VASRectangleInstance* VisibleRectangle(VASRunContext& ctx, QvxMovieStage* stage)
{
    // Without a stage the edges stay 0 and an empty rectangle is made, so a null result means only
    // that memory ran out.
    float pixels[4] = {};
    if (stage)
        stage->GetVisibleFrameRectPixels(pixels);
    return MakeRectangle(ctx, pixels[0], pixels[1], pixels[2], pixels[3]);
}

// translateToScreen(point): a level-0 point in pixels to viewport pixels.
void TranslateToScreen(const VASCallInfo& info)
{
    const VASVariant& arg = info.Arg(0);
    const VASVariantType type = arg.GetType();
    // Numbers, strings and other plain values are not turned into objects; the result stays
    // undefined for them.
    if (type != kVASTypeObject && type != kVASTypeCharacter && type != kVASTypeFunction)
        return;
    VASScriptable* object = arg.ToScriptable(info.ctx);
    QvxMovieStage* stage = StageOf(info.ctx.GetRuntime());
    if (!object || !stage)
        return;
    // A coordinate the object lacks stays 0: an object with only x = 10 is taken as the point (10,
    // 0).
    double coordinates[2] = {0.0, 0.0};
    const VASBuiltin names[2] = {kVASBuiltinX, kVASBuiltinY};
    for (int i = 0; i < 2; ++i)
    {
        VASVariant value;
        if (object->GetMember(info.ctx, info.ctx.GetRuntime()->GetBuiltin(names[i]), &value))
            coordinates[i] = value.ToNumber(info.ctx);
    }
    VPointF screen;
    stage->TranslateLocalPointToScreen(&screen, VPointF{ToFloat(coordinates[0]), ToFloat(coordinates[1])},
                                       VMatrix2D());
    VASPointInstance* point = VASPointInstance::Create(info.ctx);
    if (!point)
        return;
    VASPointInstance::SetNumbers(point, info.ctx, screen.x, screen.y);
    info.result->SetObject(point);
    // The result value keeps the point alive, so the creation reference can go.
    point->ReleaseChecked();
}

const VASMethodEntry kStaticMethods[] = {
    {"translateToScreen", TranslateToScreen},
    {nullptr, nullptr},
};

// On the prototype these names only answer undefined; the class object itself is made the
// broadcaster in InitConstructor.
const VASMethodEntry kPrototypeNames[] = {
    {"addListener", VAS_ReturnUndefined},
    {"removeListener", VAS_ReturnUndefined},
    {"broadcastMessage", VAS_ReturnUndefined},
    {nullptr, nullptr},
};

// Changes ASCII letters only, so the outcome does not depend on the locale.
char UpperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}
}  // namespace

VASStageConstructor::VASStageConstructor(const VASLookupContext& lookup, QvxMovieStage* stage)
    : VASNativeFunction(lookup, StageObjectNative), m_stage(stage)
{
}

VASStageConstructor* VASStageConstructor::Create(const VASLookupContext& lookup, QvxMovieStage* stage)
{
    return new (lookup.runtime->GetHeap()) VASStageConstructor(lookup, stage);
}

void VASStageConstructor::Finalize()
{
    // The stage is only borrowed, so it is forgotten and not released. From here on GetMemberRaw
    // skips the computed members.
    m_stage = nullptr;
    VASNativeFunction::Finalize();
}

// Case is ignored, so "NOSCALE" works like "noScale". Null and unknown text select showAll, which
// means a misspelt mode changes the setting rather than leaving it.
uint32_t VASStageConstructor::ParseScaleMode(const char* text)
{
    if (!text)
        return QvxMovieStage::kScaleShowAll;
    if (VString::CompareNoCase(text, "noScale") == 0)
        return QvxMovieStage::kScaleNone;
    if (VString::CompareNoCase(text, "exactFit") == 0)
        return QvxMovieStage::kScaleExactFit;
    if (VString::CompareNoCase(text, "noBorder") == 0)
        return QvxMovieStage::kScaleNoBorder;
    return QvxMovieStage::kScaleShowAll;
}

uint32_t VASStageConstructor::ParseAlign(const char* text)
{
    const char first = text ? UpperAscii(text[0]) : '\0';
    // The second character is read only when the first is not the terminator, so an empty string
    // is not read past its end.
    const char second = first ? UpperAscii(text[1]) : '\0';
    // Only the first two letters count, in either order: "tl" and "LT" both give top left. A
    // second letter that does not fit is ignored, so "TB" is top center and "LR" is center left.
    // Any other first letter, or none, centers.
    switch (first)
    {
    case 'T':
        return second == 'L' ? QvxMovieStage::kAlignTopLeft
                             : (second == 'R' ? QvxMovieStage::kAlignTopRight : QvxMovieStage::kAlignTopCenter);
    case 'L':
        return second == 'T' ? QvxMovieStage::kAlignTopLeft
                             : (second == 'B' ? QvxMovieStage::kAlignBottomLeft : QvxMovieStage::kAlignCenterLeft);
    case 'R':
        return second == 'T' ? QvxMovieStage::kAlignTopRight
                             : (second == 'B' ? QvxMovieStage::kAlignBottomRight : QvxMovieStage::kAlignCenterRight);
    case 'B':
        return second == 'L' ? QvxMovieStage::kAlignBottomLeft
                             : (second == 'R' ? QvxMovieStage::kAlignBottomRight : QvxMovieStage::kAlignBottomCenter);
    default:
        return QvxMovieStage::kAlignCenter;
    }
}

// The reverse of ParseScaleMode: a script reads back the standard spelling, whatever case it
// wrote. Modes outside the list read as "showAll", matching the parser's fallback.
const char* VASStageConstructor::ScaleModeName(uint32_t mode)
{
    switch (mode)
    {
    case QvxMovieStage::kScaleNone:
        return "noScale";
    case QvxMovieStage::kScaleExactFit:
        return "exactFit";
    case QvxMovieStage::kScaleNoBorder:
        return "noBorder";
    default:
        return "showAll";
    }
}

const char* VASStageConstructor::AlignName(uint32_t alignment)
{
    // Indexed by the alignment value, so the order must follow the QvxMovieStage constants. The
    // corner names have one fixed spelling, which may differ from what the script wrote. Values
    // past the end read as "", like the first entry.
    static const char* const kNames[] = {"", "T", "B", "L", "R", "LT", "TR", "LB", "RB"};
    return alignment < sizeof kNames / sizeof kNames[0] ? kNames[alignment] : "";
}

bool VASStageConstructor::GetMemberRaw(const VASLookupContext& lookup, const VASAtom& name, VASVariant* out)
{
    // The computed values come before the stored members, so the unset placeholders stay hidden
    // while there is a stage. Without one the read falls through to them.
    if (m_stage)
    {
        // The frame is in twips, so both spans go through WholePixels: edges at 0 and 11000 give
        // 550.
        const VRectF& frame = m_stage->GetVisibleFrameRect();
        if (NameIs(lookup, name, kWidth))
        {
            out->SetInt(WholePixels(frame.right - frame.left));
            return true;
        }
        if (NameIs(lookup, name, kHeight))
        {
            out->SetInt(WholePixels(frame.bottom - frame.top));
            return true;
        }
        if (NameIs(lookup, name, kScaleMode))
        {
            out->SetAtom(lookup.Intern(ScaleModeName(m_stage->GetViewScaleMode())));
            return true;
        }
        if (NameIs(lookup, name, kAlign))
        {
            out->SetAtom(lookup.Intern(AlignName(m_stage->GetViewAlignment())));
            return true;
        }
    }
    return VASNativeFunction::GetMemberRaw(lookup, name, out);
}

bool VASStageConstructor::GetMember(VASRunContext& ctx, const VASAtom& name, VASVariant* out)
{
    // These three rectangles exist only with extensions on; otherwise the names are looked up like
    // any other member. Each read makes a new Rectangle, so changing the returned one does not
    // affect the stage.
    if (ExtensionsOn(ctx.GetRuntime()))
    {
        const VASLookupContext& lookup = ctx.GetLookup();
        VASRectangleInstance* rectangle = nullptr;
        bool known = true;
        if (NameIs(lookup, name, "visibleRect"))
        {
            rectangle = VisibleRectangle(ctx, m_stage);
        }
        else if (NameIs(lookup, name, "safeRect"))
        {
            const VRectF safe = m_stage ? m_stage->GetSafeRect() : VRectF();
            // A safe area without width or height counts as not set, and the visible rectangle
            // stands in for it. This also covers a missing stage.
            if (safe.right <= safe.left || safe.bottom <= safe.top)
                rectangle = VisibleRectangle(ctx, m_stage);
            else
                rectangle = MakeRectangle(ctx, safe.left, safe.top, safe.right, safe.bottom);
        }
        else if (NameIs(lookup, name, "originalRect"))
        {
            // The stage's root as the holder of the level-0 movie.
            QvxMovieLevels* levels = dynamic_cast<QvxMovieLevels*>(m_stage);
            // A stage that is no QvxMovieLevels, or has no definition, gives a default rectangle
            // instead of a failed read.
            QvxMovieDefinition* definition = levels ? levels->GetMovieDef() : nullptr;
            const VRectF frame = definition ? definition->PixelFrameRect() : VRectF();
            rectangle = MakeRectangle(ctx, frame.left, frame.top, frame.right, frame.bottom);
        }
        else
        {
            known = false;
        }
        // A known name never falls through to the stored members: if its rectangle could not be
        // made, the read reports failure.
        if (known)
        {
            if (rectangle)
            {
                out->SetObject(rectangle);
                // The out value holds its own reference by now, so the creation reference is
                // dropped.
                rectangle->ReleaseChecked();
            }
            return rectangle != nullptr;
        }
    }
    return GetMemberRaw(ctx.GetLookup(), name, out);
}

bool VASStageConstructor::SetMemberRaw(const VASLookupContext& lookup, const VASAtom& name, const VASVariant& value,
                                       uint8_t attributes)
{
    // The size is the host's: a write is taken and forgotten.
    if (NameIs(lookup, name, kWidth) || NameIs(lookup, name, kHeight))
        return true;
    // The remaining names, showMenu among them, are kept as ordinary members.
    return VASNativeFunction::SetMemberRaw(lookup, name, value, attributes);
}

bool VASStageConstructor::SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value,
                                    uint8_t attributes)
{
    const VASLookupContext& lookup = ctx.GetLookup();
    // Accepted and dropped here as well, so that a script's write does not replace the
    // placeholders.
    if (NameIs(lookup, name, kWidth) || NameIs(lookup, name, kHeight))
        return true;
    if (NameIs(lookup, name, kScaleMode))
    {
        const uint32_t mode = ParseScaleMode(value.ToAtom(ctx).GetText());
        if (m_stage)
        {
            // Read before the change so that only a real switch is announced: showAll to noScale
            // broadcasts, while noScale to noScale and noScale to showAll do not.
            const uint32_t before = m_stage->GetViewScaleMode();
            m_stage->SetViewScaleMode(mode);
            // Without scaling the stage is the viewport: listeners hear of it at once.
            if (mode != before && mode == QvxMovieStage::kScaleNone)
                BroadcastResize(ctx, this);
        }
        return true;
    }
    if (NameIs(lookup, name, kAlign))
    {
        // Parsed even without a stage, and the write still counts as handled. Unlike a scale mode
        // change, a new alignment sends no onResize from here.
        const uint32_t alignment = ParseAlign(value.ToAtom(ctx).GetText());
        if (m_stage)
            m_stage->SetViewAlignment(alignment);
        return true;
    }
    return VASNativeFunction::SetMember(ctx, name, value, attributes);
}

void VASStageConstructor::BroadcastResize(VASRunContext& ctx, VASScriptable* stage)
{
    if (!stage || !ctx.GetRuntime())
        return;
    // The extension state decides the handler's signature: onResize() without arguments when off,
    // onResize(visibleRect) when on.
    if (!ExtensionsOn(ctx.GetRuntime()))
    {
        VAS_BroadcastValues(ctx, stage, "onResize", nullptr, 0);
        return;
    }
    VASRectangleInstance* rectangle = VisibleRectangle(ctx, StageOf(ctx.GetRuntime()));
    // With no memory for the rectangle the event is dropped, rather than sent without the argument
    // that handlers expect.
    if (!rectangle)
        return;
    VASVariant argument;
    argument.SetObject(rectangle);
    // The argument value now keeps the rectangle alive until the broadcast below has returned.
    rectangle->ReleaseChecked();
    VAS_BroadcastValues(ctx, stage, "onResize", &argument, 1);
}

void VASStageConstructor::OnViewportChanged(const VASCallInfo& info)
{
    VASRuntime* runtime = info.ctx.GetRuntime();
    // Stage is looked up by name in the global object at each change, so the event goes to
    // whatever that name holds now, and nothing happens when it is missing.
    VASScriptObject* global = runtime ? runtime->GetGlobal() : nullptr;
    if (!global)
        return;
    VASVariant stage;
    if (!global->GetMemberRaw(info.ctx.GetLookup(), runtime->GetBuiltin(kVASBuiltinStage), &stage))
        return;
    // A class still waiting to be built is left alone: nobody can be listening yet.
    if (stage.GetType() == kVASTypeLazyClass)
        return;
    // The member may hold a plain value, which has no listeners; only object kinds go on to the
    // broadcast.
    const VASVariantType type = stage.GetType();
    if (type != kVASTypeObject && type != kVASTypeFunction && type != kVASTypeCharacter)
        return;
    BroadcastResize(info.ctx, stage.ToScriptable(info.ctx));
}

namespace
{
// What VASClassTemplate needs to know about Stage: its built-in name, the two method tables and
// the two hooks below.
struct StageClass : VASClassTraits<VASStageConstructor, VASStagePrototype>
{
    static constexpr uint32_t kBuiltinId = kVASBuiltinStage;
    static constexpr const VASMethodEntry* kClassMethods = kStaticMethods;
    static constexpr const VASMethodEntry* kPrototypeMethods = kPrototypeNames;

    static VASStageConstructor* NewConstructor(const VASLookupContext& lookup)
    {
        // The stage is taken from the runtime's root once, when the class is built, and kept in
        // the constructor object. BroadcastResize asks the runtime again instead.
        return VASStageConstructor::Create(lookup, QvxMovieStage::Of(lookup.runtime->GetRoot()));
    }

    static void InitConstructor(const VASLookupContext& lookup, VASStageConstructor* stage)
    {
        // Makes the class object itself the broadcaster that onResize is later sent through.
        VAS_InitBroadcaster(lookup, stage);
        // Placeholders: the values are computed on read, the names enumerate.
        VASVariant unset;
        unset.SetUnset();
        // The base class is called by name on purpose: this class's own SetMemberRaw swallows
        // width and height, so those two placeholders would never be stored.
        for (const char* name : {kWidth, kHeight, kScaleMode, kAlign})
            stage->VASNativeFunction::SetMemberRaw(lookup, lookup.Intern(name), unset, 0);
        // Not a placeholder: showMenu is a plain stored member that starts as true, and setting it
        // does not reach the stage.
        stage->VASNativeFunction::SetMemberRaw(lookup, lookup.Intern(kShowMenu), VASVariant(true), 0);
    }
};
}  // namespace

// Building is left to the template's factory; until it has run, OnViewportChanged may find a lazy
// class under the name and sends nothing.
VASClosureRef VAS_StageClassFactory(VASRuntime* runtime)
{
    return VASClassTemplate<StageClass>::Factory(runtime);
}
