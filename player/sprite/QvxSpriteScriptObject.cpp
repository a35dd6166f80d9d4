/*
 * Stores the members a clip's scripts assign and, on the way in, picks out two kinds of name:
 * button handlers, kept as bits in a mask, and renderer members, converted into a side record. The
 * three store methods call NoteAssignment before the base class stores, because only then does a
 * missing slot show that the name is new. Handlers that come from a class prototype go through
 * ScanPrototypeForButtonHandlers and raise a flag instead of a bit. Qvx_HasButtonHandlers reads
 * both along the prototype chain. QvxSpriteScriptFace holds the sprite's counted references to
 * such an object and to its hit area.
 */
#include "player/sprite/QvxSpriteScriptObject.h"

#include <cstdio>

#include "player/sprite/VASMovieClipPrototype.h"
#include "script/vm/QvxCharacterPathRef.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/VASScriptTarget.h"
#include "script/vm/objects/VASObjectMembers.h"
#include "script/vm/values/VASBuiltinAtoms.h"

namespace
{
struct HandlerName
{
    const char* name;
    uint16_t bit;
};

const HandlerName kButtonHandlers[] = {
    {"onPress", QvxSpriteScriptObject::kOnPress},
    {"onRelease", QvxSpriteScriptObject::kOnRelease},
    {"onReleaseOutside", QvxSpriteScriptObject::kOnReleaseOutside},
    {"onRollOver", QvxSpriteScriptObject::kOnRollOver},
    {"onRollOut", QvxSpriteScriptObject::kOnRollOut},
    {"onDragOver", QvxSpriteScriptObject::kOnDragOver},
    {"onDragOut", QvxSpriteScriptObject::kOnDragOut},
    {"onPressAux", QvxSpriteScriptObject::kOnPressAux},
    {"onReleaseAux", QvxSpriteScriptObject::kOnReleaseAux},
    {"onReleaseOutsideAux", QvxSpriteScriptObject::kOnReleaseOutsideAux},
    {"onDragOverAux", QvxSpriteScriptObject::kOnDragOverAux},
    {"onDragOutAux", QvxSpriteScriptObject::kOnDragOutAux},
};

// Stops at the first difference or at the end of `a`. "onPress" against "onPressAux" stops with
// the terminator facing 'A' and fails, so a prefix is no match. Neither pointer may be null.
bool SameText(const char* a, const char* b)
{
    while (*a && *a == *b)
    {
        ++a;
        ++b;
    }
    return *a == *b;
}

// A name that may install a handler: "on" and at least one more character.
bool LooksLikeHandler(const VASAtom& name)
{
    const char* text = name.GetText();
    // The tests run left to right and stop at the first failure, so an empty or one-character name
    // is not read beyond its terminator.
    return text[0] == 'o' && text[1] == 'n' && text[2] != 0;
}

// Any member of the visited chain named like a button handler.
class ButtonHandlerFinder : public VASMemberVisitor
{
public:
    void Visit(const VASAtom& name, const VASVariant& value, uint8_t attributes) override
    {
        (void)value;
        (void)attributes;
        // Once a handler is found, the remaining members skip the name search.
        if (!found && QvxSpriteScriptObject::ButtonHandlerBit(name.GetText()) != 0)
            found = true;
    }
    bool found = false;
};
} // namespace

uint16_t QvxSpriteScriptObject::ButtonHandlerBit(const char* name)
{
    if (!name)
        return 0;
    // Matches are exact and case-sensitive: "onRollOut" gives 0x10, while "onLoad" or "onpress"
    // falls through to 0.
    for (const HandlerName& handler : kButtonHandlers)
        if (SameText(handler.name, name))
            return handler.bit;
    return 0;
}

QvxSpriteScriptObject::QvxSpriteScriptObject(VASCycleCollector* collector, VASScriptObject* prototype,
                                             QvxCharacterPathRef* pathRef)
    : VASScriptObject(collector, prototype), m_pathRef(pathRef)
{
    if (m_pathRef)
        m_pathRef->AddRef();
}

QvxSpriteScriptObject::~QvxSpriteScriptObject()
{
    delete m_rendererData;
    if (m_pathRef)
        m_pathRef->Release();
}

QvxSpriteScriptObject* QvxSpriteScriptObject::Create(VASScriptTarget* sprite, VASRuntime* runtime,
                                                     VASScriptObject* prototype)
{
    if (!runtime)
        return nullptr;
    QvxCharacterPathRef* ref = sprite ? sprite->GetPathRef() : nullptr;
    QvxSpriteScriptObject* object =
        new (runtime->GetHeap()) QvxSpriteScriptObject(runtime->GetCollector(), prototype, ref);
    if (object && prototype)
    {
        // The constructor linked the prototype without this class's scan.
        const VASLookupContext lookup{runtime, sprite ? sprite->GetSwfVersion() : uint8_t(7)};
        object->ScanPrototypeForButtonHandlers(lookup, prototype);
    }
    return object;
}

QvxSpriteScriptObject* QvxSpriteScriptObject::Create(VASRunContext& ctx)
{
    VASRuntime* runtime = ctx.GetRuntime();
    if (!runtime)
        return nullptr;
    VASScriptObject* prototype = runtime->GetCurrentPrototype(ctx, kVASBuiltinMovieClip);
    // The null path reference makes GetOwnerCharacter return null, so the level-root test in
    // NoteAssignment does not apply to this object.
    QvxSpriteScriptObject* object =
        new (runtime->GetHeap()) QvxSpriteScriptObject(runtime->GetCollector(), prototype, nullptr);
    if (object && prototype)
        object->ScanPrototypeForButtonHandlers(ctx.GetLookup(), prototype);
    return object;
}

VASScriptTarget* QvxSpriteScriptObject::GetOwnerCharacter()
{
    return m_pathRef ? m_pathRef->character : nullptr;
}

void QvxSpriteScriptObject::NoteAssignment(const VASLookupContext& lookup, const VASAtom& name)
{
    // A handler that already has an own slot is left alone, since its first assignment settled the
    // bit. The prefix test comes first, so ordinary variables skip the slot lookup.
    if (!LooksLikeHandler(name) || FindOwnSlot(lookup, name))
        return;
    const uint16_t bit = ButtonHandlerBit(name.GetText());
    if (!bit)
        return;
    // A level root (the one clip without a parent) never acts as a button. A loaded clip
    // with _lockroot is its own root movie but no level root: it may.
    VASScriptTarget* owner = GetOwnerCharacter();
    // Without an owner (no sprite, or one off the display list) this test is passed over and the
    // bit is set.
    if (owner && !owner->GetParent())
        return;
    m_buttonMask |= bit;
}

bool QvxSpriteScriptObject::SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value,
                                      uint8_t attributes)
{
    NoteAssignment(ctx.GetLookup(), name);
    // The result does not stop the store: a renderer member also lands in the ordinary member
    // table below.
    SetRendererMember(ctx, name, value);
    return VASScriptObject::SetMember(ctx, name, value, attributes);
}

bool QvxSpriteScriptObject::SetPlainMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value,
                                           uint8_t attributes)
{
    // Handler names still have to be noted on this path, or a clip given its first handler here
    // would not count as a button.
    NoteAssignment(ctx.GetLookup(), name);
    return VASScriptObject::SetMember(ctx, name, value, attributes);
}

bool QvxSpriteScriptObject::SetMemberRaw(const VASLookupContext& lookup, const VASAtom& name,
                                         const VASVariant& value, uint8_t attributes)
{
    // Renderer members are stored here as ordinary members only: converting them takes a run
    // context, and this path has just a lookup context.
    NoteAssignment(lookup, name);
    return VASScriptObject::SetMemberRaw(lookup, name, value, attributes);
}

bool QvxSpriteScriptObject::DeleteMember(const VASLookupContext& lookup, const VASAtom& name)
{
    // Looked up before the base class removes the slot; afterwards there would be nothing to find.
    const bool existed = LooksLikeHandler(name) && FindOwnSlot(lookup, name);
    const bool deleted = VASScriptObject::DeleteMember(lookup, name);
    // With onPress and onRelease set the mask is 0x3; deleting onPress ANDs it with 0xFFFE and
    // leaves 0x2. A name such as "onLoad" has bit 0, so the AND with 0xFFFF changes nothing.
    if (existed && deleted)
        m_buttonMask &= uint16_t(~ButtonHandlerBit(name.GetText()));
    return deleted;
}

void QvxSpriteScriptObject::SetProtoLink(const VASLookupContext& lookup, VASScriptObject* prototype)
{
    VASScriptObject::SetProtoLink(lookup, prototype);
    ScanPrototypeForButtonHandlers(lookup, prototype);
}

void QvxSpriteScriptObject::ScanPrototypeForButtonHandlers(const VASLookupContext& lookup, VASScriptObject* prototype)
{
    // MovieClip.prototype and clips' own objects define no handlers of a class; a
    // registered class's prototype (an ordinary object) may, anywhere along its chain.
    if (!prototype || prototype->GetObjectType() == kVASObjectMovieClip)
        return;
    ButtonHandlerFinder finder;
    prototype->VisitMembers(lookup, finder, kVASVisitPrototypes | kVASVisitDontEnum | kVASVisitNoPlaceholders,
                            nullptr);
    // A scan that finds nothing leaves an earlier mark as it is, since SetHasButtonHandlers may
    // have set it.
    if (finder.found)
        m_hasButtonHandlers = true;
}

// Made on the first renderer assignment and then reused, so string, number and matrix gather in
// one record that the destructor deletes. Without a heap it returns what already exists, which may
// be null.
QvxSpriteRendererData* QvxSpriteScriptObject::EnsureRendererData(VMemoryHeap* heap)
{
    if (!m_rendererData && heap)
        m_rendererData = new (heap) QvxSpriteRendererData();
    return m_rendererData;
}

// Tests the name against three built-in names in turn. A match returns true even where nothing
// could be stored (no memory, or a matrix value that is no array), so the result says that the
// name was recognised, not that data changed.
bool QvxSpriteScriptObject::SetRendererMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value)
{
    VASRuntime* runtime = ctx.GetRuntime();
    if (!runtime)
        return false;
    if (name == runtime->GetBuiltin(kVASBuiltinRendererString))
    {
        if (QvxSpriteRendererData* data = EnsureRendererData(runtime->GetHeap()))
        {
            data->string = value.ToAtom(ctx);
            data->flags |= QvxSpriteRendererData::kHasString;
        }
        return true;
    }
    if (name == runtime->GetBuiltin(kVASBuiltinRendererFloat))
    {
        if (QvxSpriteRendererData* data = EnsureRendererData(runtime->GetHeap()))
        {
            data->number = float(value.ToNumber(ctx));
            data->flags |= QvxSpriteRendererData::kHasFloat;
        }
        return true;
    }
    if (name != runtime->GetBuiltin(kVASBuiltinRendererMatrix))
        return false;
    VASScriptObject* array = value.GetType() == kVASTypeObject ? value.GetObject() : nullptr;
    // A value that is no array leaves the matrix of an earlier assignment in place.
    if (!array || array->GetObjectType() != kVASObjectArray)
        return true;
    QvxSpriteRendererData* data = EnsureRendererData(runtime->GetHeap());
    if (!data)
        return true;
    VASVariant length;
    uint32_t count = 0;
    if (array->GetMember(ctx, runtime->GetBuiltin(kVASBuiltinLength), &length))
        count = length.ToUInt32(ctx);
    // The matrix has 16 slots: an array of length 20 is read up to index 15, while one of length 6
    // writes slots 0 to 5, leaves the others as they were and sets matrixCount to 6.
    if (count > 16)
        count = 16;
    for (uint32_t i = 0; i < count; ++i)
    {
        char index[16];
        // Elements are reached as members named by their decimal index. A missing one is stored as
        // 0.
        std::snprintf(index, sizeof(index), "%u", i);
        VASVariant element;
        data->matrix[i] = array->GetMember(ctx, ctx.GetLookup().Intern(index), &element)
                              ? float(element.ToNumber(ctx))
                              : 0.0f;
    }
    data->matrixCount = count;
    data->flags |= QvxSpriteRendererData::kHasMatrix;
    return true;
}

void QvxSpriteScriptFace::SetHitArea(QvxCharacterPathRef* ref)
{
    // The new reference is taken before the old one is released, so setting the same path again
    // cannot drop its last reference in between.
    if (ref)
        ref->AddRef();
    QvxCharacterPathRef* old = hitArea;
    hitArea = ref;
    if (old)
        old->Release();
}

void QvxSpriteScriptFace::Clear()
{
    SetHitArea(nullptr);
    if (object)
    {
        // The sprite no longer answers from this object's table, which may live on: a
        // slot of it remembered for a call on the sprite must be forgotten.
        VAS_NewRememberedSlotsEpoch();
        // The field is emptied before the release, so code run by the release does not find the
        // outgoing object here.
        QvxSpriteScriptObject* old = object;
        object = nullptr;
        old->ReleaseChecked();
    }
    focusEnabled = kUnset;
    tabChildren = kUnset;
}

bool Qvx_HasButtonHandlers(VASScriptObject* object)
{
    // Prototype chains are bounded elsewhere; the count only guards against a loop.
    for (uint32_t steps = 0; object && steps < 256; ++steps)
    {
        if (object->GetObjectType() != kVASObjectMovieClip)
            return false;
        // Two classes are asked for handlers: a clip's own object by mask and flag, the MovieClip
        // prototype by mask alone. Another class that reports the movie-clip type adds nothing,
        // and the walk goes on to its prototype.
        if (auto* face = dynamic_cast<QvxSpriteScriptObject*>(object))
        {
            if (face->GetButtonHandlerMask() != 0 || face->HasButtonHandlers())
                return true;
        }
        else if (auto* prototype = dynamic_cast<VASMovieClipPrototype*>(object))
        {
            if (prototype->GetButtonHandlerMask() != 0)
                return true;
        }
        object = object->GetPrototype();
    }
    return false;
}
