// The sprite's script face: member reads and writes, the sprite's own built-in
// properties and its script object.
#include <cstdio>

#include "player/QvxEventHandlerTable.h"
#include "player/QvxMemberTable.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"
#include "player/sprite/QvxSpriteScriptObject.h"
#include "script/vm/QvxCharacterPathRef.h"
#include "script/vm/VASClassServices.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/values/VASBuiltinAtoms.h"

namespace
{
// The mouse and key events of buttons among the clip events.
constexpr uint32_t kButtonEventBits = 0xFBFC00;

bool IsProtoName(VASRunContext& ctx, const VASAtom& name)
{
    // In any case the name starts with an underscore.
    if (name.GetText()[0] != '_')
        return false;
    const VASAtom& proto = ctx.GetRuntime()->GetBuiltin(kVASBuiltinProto);
    return ctx.GetVersion() >= 7 ? name == proto : VASAtom::EqualsIgnoreCase(name, proto);
}

// A new object with one reference handed to the value (which keeps its own).
void SetNewObject(VASVariant* out, VASScriptObject* object)
{
    if (!object)
    {
        out->SetUndefined();
        return;
    }
    out->SetObject(object);
    object->ReleaseChecked();
}
} // namespace

// The clip's own built-in members, one getter and one setter each; the tables below
// answer a member id with its row.
class QvxSpriteMembersAccess
{
public:
    using Table = QvxMemberTable<QvxSprite>;

    // --- Properties: by member name, and by number through GetProperty and SetProperty ---
    // The frame counts are written through the standard properties, which refuse them as
    // read-only.
    static bool GetCurrentFrame(QvxSprite& s, VASRunContext&, VASVariant* out)
    {
        out->SetNumber(double(s.m_currentFrame) + 1.0);
        return true;
    }
    static bool GetTotalFrames(QvxSprite& s, VASRunContext&, VASVariant* out)
    {
        out->SetNumber(double(s.GetFrameCount()));
        return true;
    }
    static bool GetFramesLoaded(QvxSprite& s, VASRunContext&, VASVariant* out)
    {
        out->SetNumber(double(s.LoadedFrameCount()));
        return true;
    }
    static bool GetLockRoot(QvxSprite& s, VASRunContext&, VASVariant* out)
    {
        out->SetBool((s.m_spriteFlags & QvxSprite::kSpriteLockRoot) != 0);
        return true;
    }
    static bool SetLockRoot(QvxSprite& s, VASRunContext& ctx, const VASVariant& value)
    {
        if (value.ToBoolean(ctx))
            s.m_spriteFlags |= QvxSprite::kSpriteLockRoot;
        else
            s.m_spriteFlags &= uint8_t(~QvxSprite::kSpriteLockRoot);
        return true;
    }
    // focusEnabled and tabChildren: unset (undefined), true or false.
    template <uint8_t QvxSpriteScriptFace::*kSetting>
    static bool GetSetting(QvxSprite& s, VASRunContext&, VASVariant* out)
    {
        const uint8_t setting = s.m_face.*kSetting;
        if (setting == QvxSpriteScriptFace::kUnset)
            out->SetUndefined();
        else
            out->SetBool(setting == QvxSpriteScriptFace::kTrue);
        return true;
    }
    template <uint8_t QvxSpriteScriptFace::*kSetting>
    static bool SetSetting(QvxSprite& s, VASRunContext& ctx, const VASVariant& value)
    {
        uint8_t& setting = s.m_face.*kSetting;
        if (value.IsUndefined())
            setting = QvxSpriteScriptFace::kUnset;
        else
            setting = value.ToBoolean(ctx) ? QvxSpriteScriptFace::kTrue : QvxSpriteScriptFace::kFalse;
        return true;
    }
    static bool SetScale9Grid(QvxSprite& s, VASRunContext& ctx, const VASVariant& value)
    {
        if (!s.SetScale9GridFromValue(ctx, value))
            return false;
        s.PropagateScale9Flag();
        s.InvalidateRoot();
        return true;
    }
    // Undefined and not handled without a hit area.
    static bool GetHitArea(QvxSprite& s, VASRunContext&, VASVariant* out)
    {
        QvxCharacter* hitArea = s.GetHitArea();
        QvxScriptCharacter* script = hitArea ? hitArea->AsScriptCharacter() : nullptr;
        if (!script)
            return false;
        out->SetCharacter(script);
        return true;
    }
    // A sprite becomes the hit area; any other value clears it and is kept as a member.
    static bool SetHitArea(QvxSprite& s, VASRunContext& ctx, const VASVariant& value)
    {
        VASScriptTarget* target = ctx.FindTargetByValue(value);
        VASScriptable* face = target;
        if (target && face->GetObjectType() == kVASObjectSprite)
        {
            s.SetHitArea(static_cast<QvxSprite*>(target));
            return true;
        }
        s.SetHitArea(nullptr);
        return false;
    }

    // --- Members found by name only -------------------------------------------------------
    static bool GetTransform(QvxSprite& s, VASRunContext& ctx, VASVariant* out)
    {
        SetNewObject(out, VAS_NewTransform(ctx, &s));
        return true;
    }
    // A level's root only.
    static bool GetVersion(QvxSprite& s, VASRunContext& ctx, VASVariant* out)
    {
        if (s.m_level < 0)
            return false;
        out->SetAtom(ctx.GetLookup().Intern("WIN 8,0,0,0"));
        return true;
    }

    static constexpr Table::Row kPropertyRows[] = {
        {kQvxMemberCurrentFrame, GetCurrentFrame, nullptr},
        {kQvxMemberTotalFrames, GetTotalFrames, nullptr},
        {kQvxMemberFramesLoaded, GetFramesLoaded, nullptr},
        {kQvxMemberLockRoot, GetLockRoot, SetLockRoot},
        {kQvxMemberFocusEnabled, GetSetting<&QvxSpriteScriptFace::focusEnabled>,
         SetSetting<&QvxSpriteScriptFace::focusEnabled>},
        {kQvxMemberTabChildren, GetSetting<&QvxSpriteScriptFace::tabChildren>,
         SetSetting<&QvxSpriteScriptFace::tabChildren>},
        {kQvxMemberScale9Grid, Table::GetBy<&QvxScriptCharacter::GetScale9GridRectangle>, SetScale9Grid},
        {kQvxMemberHitArea, GetHitArea, SetHitArea},
        {kQvxMemberHitTestDisable, Table::GetBy<&QvxScriptCharacter::GetHitTestDisable>,
         Table::SetBy<&QvxScriptCharacter::SetHitTestDisable>},
    };
    static_assert(QvxMemberRowsDistinct(kPropertyRows), "one row per clip property");
    static constexpr Table kProperties{kPropertyRows};

    // Clips also answer the extensions' 3D members by name (QvxScriptCharacter).
    static constexpr Table::Row kNamedRows[] = {
        {kQvxMemberTransform, GetTransform, nullptr},
        {kQvxMemberVersion, GetVersion, nullptr},
    };
    static_assert(QvxMemberRowsDistinct(kNamedRows), "one row per clip member");
    static constexpr Table kNamed{kNamedRows};
};

namespace
{
using Access = QvxSpriteMembersAccess;

// The built-in members that the clip itself stores. Other built-in names (a text
// field's "variable", say) are kept on the clip's object, whose own member write runs
// their watch; running it here as well would call the watch twice for one write.
bool StoresOwnMember(uint32_t member)
{
    return member < 32 || Access::kProperties.Sets(member);
}
} // namespace

// --- The script object ----------------------------------------------------------------------

VASScriptObject* QvxSprite::GetScriptObject()
{
    if (m_face.object || m_face.linking)
        return m_face.object;
    VASRuntime* runtime = GetGlobalContext();
    if (!runtime)
        return nullptr;
    m_face.object = QvxSpriteScriptObject::Create(this, runtime, GetPrototype());
    return m_face.object;
}

void QvxSprite::SetProtoLink(const VASLookupContext& lookup, VASScriptObject* prototype)
{
    // Changing the link of a sprite that has no script object yet makes none: it takes the
    // sprite's prototype when it is made.
    m_face.linking = true;
    QvxScriptCharacter::SetProtoLink(lookup, prototype);
    m_face.linking = false;
}

QvxCharacter* QvxSprite::GetHitArea() const
{
    VASScriptTarget* target = m_face.hitArea ? m_face.hitArea->character : nullptr;
    if (!target && m_face.hitArea && m_root)
        target = m_root->ResolvePathRef(m_face.hitArea);
    VASScriptable* face = target;
    if (!face || face->GetObjectType() != kVASObjectSprite)
        return nullptr;
    return static_cast<QvxSprite*>(target);
}

bool QvxSprite::ActsAsButton()
{
    if (m_level >= 0 || !(GetScriptFlags() & kQvxScriptEnabled))
        return false;
    if (Qvx_HasButtonHandlers(m_face.object ? static_cast<VASScriptObject*>(m_face.object) : GetPrototype()))
        return true;
    // Button events among the clip-event handlers (on (press) and the like).
    const QvxEventHandlerTable* handlers = GetEventHandlers();
    if (!handlers)
        return false;
    for (uint32_t bit = 0x400; bit <= 0x800000; bit <<= 1)
        if ((bit & kButtonEventBits) && handlers->Has(VASEventId(bit)))
            return true;
    return false;
}

// --- Properties ------------------------------------------------------------------------------

bool QvxSprite::GetProperty(int number, VASVariant* out, bool logInvalid)
{
    ScopedContext scope(this);
    if (!scope.Get())
        return false;
    return GetPropertyByNumberIn(*scope.Get(), number, out, logInvalid);
}

bool QvxSprite::SetProperty(int number, const VASVariant& value, bool logInvalid)
{
    ScopedContext scope(this);
    if (!scope.Get())
        return false;
    return SetPropertyByNumberIn(*scope.Get(), number, value, logInvalid);
}

bool QvxSprite::GetPropertyByNumberIn(VASRunContext& ctx, int number, VASVariant* out, bool logInvalid)
{
    if (GetPropertyIn(ctx, number, out, logInvalid))
        return true;
    if (number < 0 || (logInvalid && number > 21))
        return false;
    return Access::kProperties.Get(*this, ctx, uint32_t(number), out);
}

bool QvxSprite::SetPropertyByNumberIn(VASRunContext& ctx, int number, const VASVariant& value, bool logInvalid)
{
    if (number < 0 || (logInvalid && number > 21))
        return SetPropertyIn(ctx, number, value, logInvalid);
    // A watch on the member's name may change what a property write sets.
    VASVariant watched;
    const VASVariant* setting = &value;
    if (number > 21 && StoresOwnMember(uint32_t(number)) && m_face.object && m_face.object->HasWatchpoints())
    {
        const VASAtom name = ctx.GetLookup().Intern(GetBuiltinMemberName(uint32_t(number)));
        if (m_face.object->CallWatchpoint(ctx, name, value, &watched))
            setting = &watched;
    }
    if (SetPropertyIn(ctx, number, *setting, logInvalid))
        return true;
    return Access::kProperties.Set(*this, ctx, uint32_t(number), *setting);
}

// --- Members ---------------------------------------------------------------------------------

[[gnu::always_inline]] inline bool QvxSprite::GetOwnOrInheritedMember(VASRunContext& ctx, const VASAtom& name,
                                                                      VASVariant* out)
{
    // Members set on the clip itself come before its children and its class. A name
    // that cannot be one the object answers itself (__proto__, __resolve) is read from
    // the slot found, as the object's own read would answer it (a function called by
    // name on its clip is found so at every call).
    if (m_face.object)
        if (const VASVariant* slot = m_face.object->FindOwnSlot(ctx.GetLookup(), name))
        {
            const VASLookupContext& lookup = ctx.GetLookup();
            if (!VASAtomNode::MayBeBuiltin(name.GetNode(), lookup.IsCaseSensitive()) &&
                lookup.runtime->LookupDepth() < uint32_t(kMaxPrototypeChain))
            {
                *out = *slot;
                return true;
            }
            if (m_face.object->GetMember(ctx, name, out))
                return true;
        }
    return GetChildOrInheritedMember(ctx, name, out);
}

[[gnu::noinline]] bool QvxSprite::GetChildOrInheritedMember(VASRunContext& ctx, const VASAtom& name, VASVariant* out)
{
    if (QvxCharacter* child = m_children.FindByName(name.GetText(), ctx.GetVersion()))
    {
        if (QvxScriptCharacter* script = child->AsScriptCharacter())
        {
            out->SetCharacter(script);
            return true;
        }
    }
    if (VASScriptObject* prototype = GetPrototype())
        if (prototype->GetMember(ctx, name, out))
            return true;
    return false;
}

bool QvxSprite::GetMember(VASRunContext& ctx, const VASAtom& name, VASVariant* out)
{
    if (!ctx.GetRuntime())
        return false;
    if (MayNameBuiltinMember(name.GetNode()))
        return GetSpecialMember(ctx, name, out);
    return GetOwnOrInheritedMember(ctx, name, out);
}

const VASVariant* QvxSprite::RememberCallSlot(const VASAtom& name, const VASLookupContext** lookup)
{
    // The steps of GetMemberRaw up to the own member taken as it stands: a name that is
    // no built-in member and cannot be one the object answers itself, found in the
    // object's table. The lookup depth is the caller's to test at every call.
    const VASLookupContext& own = m_context.GetLookup();
    if (!own.runtime || MayNameBuiltinMember(name.GetNode()) || !m_face.object ||
        VASAtomNode::MayBeBuiltin(name.GetNode(), own.IsCaseSensitive()))
        return nullptr;
    const VASVariant* slot = m_face.object->FindOwnSlot(own, name);
    if (!slot)
        return nullptr;
    m_face.object->MarkSlotsRemembered();
    *lookup = &own;
    return slot;
}

[[gnu::noinline]] bool QvxSprite::GetSpecialMember(VASRunContext& ctx, const VASAtom& name, VASVariant* out)
{
    VASRuntime* runtime = ctx.GetRuntime();
    const uint32_t member = LookupBuiltinMemberId(runtime, name);
    if (member != kQvxMemberNone &&
        (GetPropertyByNumberIn(ctx, int(member), out, false) || GetExtensionMember(ctx, member, out) ||
         Access::kNamed.Get(*this, ctx, member, out)))
        return true;
    if (IsProtoName(ctx, name))
    {
        if (VASScriptObject* prototype = GetPrototype())
            out->SetObject(prototype);
        else
            out->SetUndefined();
        return true;
    }
    if (GetOwnOrInheritedMember(ctx, name, out))
        return true;
    if (name.GetText()[0] == '_')
    {
        VASVariableRequest request;
        request.name = name;
        request.result = out;
        request.flags = VASVariableRequest::kQuiet;
        if (ctx.GetSpecialVariable(request) == 1)
            return true;
    }
    return false;
}

bool QvxSprite::SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value, uint8_t attributes)
{
    // A name that is no built-in name at all (no property, no __proto__, none of the
    // renderer members) goes straight to the clip's object: the variables a clip's
    // scripts keep are set so at every assignment.
    const VASAtomNode* node = name.GetNode();
    if (!MayNameBuiltinMember(node) && !(node->hashAndFlags & VASAtomNode::kFlagBuiltin))
    {
        GetScriptObject();
        return m_face.object && m_face.object->SetPlainMember(ctx, name, value, attributes);
    }
    VASRuntime* runtime = ctx.GetRuntime();
    const uint32_t member = runtime ? LookupBuiltinMemberId(runtime, name) : kQvxMemberNone;
    if (member != kQvxMemberNone && SetPropertyByNumberIn(ctx, int(member), value, false))
        return true;
    // Anything else, or a built-in member the clip does not take, lives on its object.
    return QvxScriptCharacter::SetMember(ctx, name, value, attributes);
}

void QvxSprite::VisitMembers(const VASLookupContext& lookup, VASMemberVisitor& visitor, uint32_t flags,
                             VASScriptable* owner)
{
    if (flags & kVASVisitNamedChildren)
    {
        for (uint32_t i = 0; i < m_children.Size(); ++i)
        {
            QvxScriptCharacter* child = m_children.At(i)->AsScriptCharacter();
            if (!child || child->GetDepth() < 0)
                continue;
            const VASAtom name = child->GetName();
            if (name.IsEmpty())
                continue;
            VASVariant value;
            value.SetCharacter(child);
            visitor.Visit(name, value, 0);
        }
    }
    QvxScriptCharacter::VisitMembers(lookup, visitor, flags, owner);
}
