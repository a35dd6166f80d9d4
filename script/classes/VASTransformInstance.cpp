/*
 * Reads and writes the placement of a character through a path reference that is resolved again
 * for each operation. GetMember and SetMember map the name to a Member value, look the character
 * up, and hold a reference to it until the operation ends. Reads of matrix, colorTransform and
 * pixelBounds refresh objects made once in Create, while the concatenated names walk the parent
 * chain into a new object. The character's coordinates are in twips, 20 to a pixel. Finalize and
 * Traverse drop the references when the object is collected.
 */
#include "script/classes/VASTransformInstance.h"

#include <cmath>
#include <cstring>

#include "kernel/math/VColorTransform.h"
#include "kernel/math/VMatrix2D.h"
#include "kernel/math/VRectF.h"
#include "script/classes/VASColorTransformInstance.h"
#include "script/classes/VASMatrixInstance.h"
#include "script/classes/VASPointInstance.h"
#include "script/classes/VASRectangleInstance.h"
#include "script/vm/QvxCharacterPathRef.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/VASScriptRoot.h"
#include "script/vm/VASScriptTarget.h"
#include "script/vm/objects/VASCycleCollector.h"
#include "script/vm/values/VASBuiltinAtoms.h"

namespace
{
enum Member
{
    kNone,
    kPixelBounds,
    kColorTransform,
    kMatrix,
    kConcatenatedColorTransform,
    kConcatenatedMatrix,
};

Member FindPlacementName(const VASAtom& name)
{
    static const struct
    {
        const char* text;
        Member which;
    } kNames[] = {
        {"pixelBounds", kPixelBounds},
        {"colorTransform", kColorTransform},
        {"matrix", kMatrix},
        {"concatenatedColorTransform", kConcatenatedColorTransform},
        {"concatenatedMatrix", kConcatenatedMatrix},
    };
    const char* text = name.IsEmpty() ? "" : name.GetText();
    for (const auto& entry : kNames)
        if (std::strcmp(text, entry.text) == 0)
            return entry.which;
    return kNone;
}

// Holds a character for the duration of one operation.
class CharacterHold
{
public:
    // Takes over a reference the caller already owns, as FindCharacter returns it, and adds none;
    // null is allowed and releases nothing.
    explicit CharacterHold(VASScriptTarget* character) : m_character(character) {}
    ~CharacterHold()
    {
        if (m_character)
            m_character->Release();
    }
    CharacterHold(const CharacterHold&) = delete;
    CharacterHold& operator=(const CharacterHold&) = delete;
    VASScriptTarget* Get() const { return m_character; }

private:
    VASScriptTarget* m_character;
};

// A new object from the constructor of that name on flash.geom, with one reference; null
// when the constructor gives no object.
VASScriptObject* Construct(VASRunContext& ctx, const char* name)
{
    VASScriptObject* package = VAS_GeomPackage(ctx.GetRuntime());
    VASVariant made;
    if (!package || !ctx.NewObjectFromMember(package, ctx.GetLookup().Intern(name), 0, -1, &made))
        return nullptr;
    VASScriptObject* object = made.GetType() == kVASTypeObject ? made.GetObject() : nullptr;
    // The caller's own reference has to be taken while the local variant still refers to the
    // object.
    if (object)
        object->AddRef();
    return object;
}

// Pixel values of a twips coordinate: rounded half up in single precision, then cut
// toward zero (so -1 pixel becomes 0, -1.5 pixels -1).
float PixelRound(float twips)
{
    return std::trunc(twips / 20.0f + 0.5f);
}
}  // namespace

VASTransformInstance::VASTransformInstance(VASRunContext& ctx)
    : VASScriptObject(ctx.GetRuntime()->GetCollector(), ctx.GetRuntime()->GetPrototype(kVASBuiltinTransform))
{
}

VASTransformInstance::~VASTransformInstance()
{
    // Finalize sets m_ref to null after releasing it, so the reference is not released twice when
    // both run.
    if (m_ref)
        m_ref->Release();
}

VASTransformInstance* VASTransformInstance::Create(VASRunContext& ctx, VASScriptTarget* character)
{
    VASTransformInstance* transform = new (ctx.GetRuntime()->GetHeap()) VASTransformInstance(ctx);
    if (!transform)
        return nullptr;
    // The objects are made before the binding, so constructors that run here work while this
    // instance has no character yet.
    transform->MakeObjects(ctx);
    transform->SetCharacter(character);
    return transform;
}

void VASTransformInstance::MakeObjects(VASRunContext& ctx)
{
    m_matrix = Construct(ctx, "Matrix");
    // An object of another kind from a replaced constructor is kept here, unlike for the colour
    // object; the native Matrix is only the fallback when no object came back.
    if (!m_matrix)
        m_matrix = VASMatrixInstance::Create(ctx);
    m_color = Construct(ctx, "ColorTransform");
    // A script may have published another constructor: the character's colour transform
    // is written natively, so only a ColorTransform can hold it.
    if (!VAS_GetColorTransformOf(m_color))
    {
        if (m_color)
            m_color->ReleaseChecked();
        m_color = VASColorTransformInstance::Create(ctx);
    }
    m_bounds = Construct(ctx, "Rectangle");
    if (!m_bounds)
        m_bounds = VASRectangleInstance::Create(ctx);
}

void VASTransformInstance::SetCharacter(VASScriptTarget* character)
{
    // The new reference is taken before the old one is released: when both are the same path
    // reference, releasing first could destroy it while it is still needed.
    QvxCharacterPathRef* ref = character ? character->GetPathRef() : nullptr;
    if (ref)
        ref->AddRef();
    if (m_ref)
        m_ref->Release();
    m_ref = ref;
    // Root and reference are set or cleared together, so an instance without a character has
    // neither.
    m_root = ref ? character->GetScriptRoot() : nullptr;
}

VASScriptTarget* VASTransformInstance::FindCharacter()
{
    if (!m_root || !m_ref)
        return nullptr;
    // Resolving on each call is what lets a replacement under the same path be found. The added
    // reference belongs to the caller, who passes it to CharacterHold.
    VASScriptTarget* character = m_root->ResolvePathRef(m_ref);
    if (character)
        character->AddRef();
    return character;
}

bool VASTransformInstance::GetMember(VASRunContext& ctx, const VASAtom& name, VASVariant* out)
{
    Member which = FindPlacementName(name);
    if (which == kNone)
        return VASScriptObject::GetMember(ctx, name, out);
    CharacterHold hold(FindCharacter());
    VASScriptTarget* character = hold.Get();

    if (which == kConcatenatedMatrix)
    {
        // The world matrix: the character's own first, then each parent's.
        VMatrix2D world;
        // Without a character the loop does not run, and the read still gives an object, made from
        // the default matrix. A level that has no placement matrix is skipped.
        for (VASScriptTarget* c = character; c; c = c->GetParent())
        {
            VMatrix2D own;
            if (c->GetPlacementMatrix(&own))
                world.MultiplyLeft(own);
        }
        VASMatrixInstance* matrix = VASMatrixInstance::Create(ctx);
        if (!matrix)
        {
            out->SetUndefined();
            return true;
        }
        VASMatrixInstance::SetFromDisplayMatrix(matrix, ctx.GetLookup(), world);
        out->SetObject(matrix);
        matrix->ReleaseChecked();
        return true;
    }
    if (which == kConcatenatedColorTransform)
    {
        // As the display pass composes them: the character's own applies first.
        VColorTransform world;
        for (VASScriptTarget* c = character; c; c = c->GetParent())
        {
            VColorTransform own;
            if (!c->GetPlacementColorTransform(&own))
                continue;
            // For a clip A inside B, the first pass combines A with the default transform, and the
            // second calls B.Combine on that result. Swapping receiver and argument would change
            // the order in which the transforms apply.
            own.Combine(world);
            world = own;
        }
        VASColorTransformInstance* color = VASColorTransformInstance::Create(ctx);
        if (!color)
        {
            out->SetUndefined();
            return true;
        }
        color->Transform() = world;
        out->SetObject(color);
        color->ReleaseChecked();
        return true;
    }

    // From here on a character is required. Each failure below returns false with the result
    // already undefined, whereas the concatenated names above return true in every case.
    out->SetUndefined();
    if (!character)
        return false;
    if (which == kPixelBounds)
    {
        VRectF bounds;
        if (!m_bounds || !character->GetPlacedBounds(&bounds))
            return false;
        // The size is rounded from the unrounded edges, not from the rounded ones. With left 10
        // and right 29 twips, the width is 19 / 20 + 0.5 = 1.45, cut to 1, and x is 1, so the far
        // edge becomes 2, although 29 twips alone would round to 1.
        float width = PixelRound(bounds.right - bounds.left);
        float height = PixelRound(bounds.bottom - bounds.top);
        float x = PixelRound(bounds.left);
        float y = PixelRound(bounds.top);
        // The far edges in double precision, so that the stored width and height are
        // exactly the rounded ones.
        VASRectangleInstance::SetRect(m_bounds, ctx,
                                      VASRectEdges{x, y, double(x) + double(width), double(y) + double(height)});
        out->SetObject(m_bounds);
        return true;
    }
    if (which == kColorTransform)
    {
        // The placement is written straight into the transform inside m_color. A script that kept
        // the object from an earlier read therefore sees its values change with this one.
        VColorTransform* target = VAS_GetColorTransformOf(m_color);
        if (!target || !character->GetPlacementColorTransform(target))
            return false;
        out->SetObject(m_color);
        return true;
    }
    VMatrix2D matrix;
    if (!m_matrix || !character->GetPlacementMatrix(&matrix))
        return false;
    // The same matrix object is refilled on each read, so changes a script made to it are lost
    // unless it assigned the object back to matrix.
    VASMatrixInstance::SetFromDisplayMatrix(m_matrix, ctx.GetLookup(), matrix);
    out->SetObject(m_matrix);
    return true;
}

bool VASTransformInstance::SetPlacementMember(VASRunContext& ctx, VASScriptTarget* character, const VASAtom& name,
                                              const VASVariant& value)
{
    Member which = FindPlacementName(name);
    // The concatenated names are not taken here; SetMember passes them on to the ordinary object
    // assignment.
    if (which != kPixelBounds && which != kColorTransform && which != kMatrix)
        return false;
    // The value is converted only when there is a character to change. True means that the name
    // was taken, not that anything was written: a value that gives no object is dropped silently.
    VASScriptObject* object = character ? value.ToObject(ctx) : nullptr;
    if (!object)
        return true;
    if (which == kColorTransform)
    {
        if (VColorTransform* transform = VAS_GetColorTransformOf(object))
            character->SetPlacementColorTransform(*transform);
    }
    else if (which == kMatrix && object->GetObjectType() == kVASObjectMatrix)
    {
        // A script matrix has its translation in pixels and the placement has it in twips, so a tx
        // of 3 is written as 60. The other matrix entries have no unit and stay as they are.
        VMatrix2D matrix = VASMatrixInstance::GetMatrix(object, ctx);
        matrix.tx *= 20.0f;
        matrix.ty *= 20.0f;
        character->SetPlacementMatrix(matrix);
    }
    return true;
}

bool VASTransformInstance::SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value,
                                     uint8_t attributes)
{
    if (FindPlacementName(name) != kNone)
    {
        // A write to pixelBounds needs no lookup: with a null character SetPlacementMember takes
        // the name and changes nothing.
        CharacterHold hold(FindPlacementName(name) == kPixelBounds ? nullptr : FindCharacter());
        if (SetPlacementMember(ctx, hold.Get(), name, value))
            return true;
    }
    return VASScriptObject::SetMember(ctx, name, value, attributes);
}

void VASTransformInstance::Traverse(VASCycleCollector* collector, CollectOp op)
{
    VASScriptObject::Traverse(collector, op);
    collector->Apply(m_matrix, op);
    collector->Apply(m_color, op);
    collector->Apply(m_bounds, op);
    if (op == kCollectRelease)
    {
        // The release pass has given up these references, so the pointers are cleared to keep
        // later code from using or releasing them again.
        m_matrix = nullptr;
        m_color = nullptr;
        m_bounds = nullptr;
    }
}

void VASTransformInstance::Finalize()
{
    // With the root gone, FindCharacter returns null, so a read or write after this point reaches
    // no character.
    m_root = nullptr;
    if (m_ref)
        m_ref->Release();
    m_ref = nullptr;
    VASScriptObject::Finalize();
}
