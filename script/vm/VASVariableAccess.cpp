// Variable access and target paths of the run context: the scope chain (with scopes,
// function locals, the target, the special names, _global), dotted and slashed paths,
// target lookup for tellTarget and the timeline actions, reading through getters and
// __resolve handlers, writing, enumerating, wrapping primitives and `new`.

#include <cstring>

#include "kernel/containers/VArray.h"
#include "script/vm/VASActivation.h"
#include "script/vm/VASClassServices.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASScriptRoot.h"
#include "script/vm/VASScriptTarget.h"
#include "script/vm/actions/VASTimelineActions.h"
#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASScriptObject.h"
#include "script/vm/objects/VASSuperProxy.h"
#include "script/vm/values/VASVariantObjects.h"

namespace
{
class NameCollector : public VASMemberVisitor
{
public:
    // Gathers names and leaves values and attributes aside. Enumerate fills this list during the
    // member walk and pushes afterwards, so the operand stack is not touched while the object is
    // still being visited.
    void Visit(const VASAtom& name, const VASVariant& value, uint8_t attributes) override
    {
        (void)value, (void)attributes;
        names.PushBack(name);
    }
    VArray<VASAtom> names;
};

// Tells the values that can own a member here (object, character, function) from plain ones.
// ResolveVariablePath turns an owner that fails this test into undefined, and Enumerate lists no
// names for a value that fails it.
bool IsFaceValue(const VASVariant& value)
{
    VASVariantType type = value.GetType();
    return type == kVASTypeObject || type == kVASTypeCharacter || type == kVASTypeFunction;
}

// The constructor _global holds now under the name of the class whose objects wrap a
// primitive of the value's type (Boolean, Number, String); empty for other values or when
// _global holds no function there.
VASClosureRef WrapperConstructor(VASRunContext& ctx, const VASVariant& value)
{
    VASRuntime* runtime = ctx.GetRuntime();
    VASScriptObject* global = runtime ? runtime->GetGlobal() : nullptr;
    // An empty reference is the answer for "nothing to wrap with"; WrapPrimitive tests for it
    // before it pushes anything.
    if (!global)
        return VASClosureRef();
    VASBuiltin className;
    switch (value.GetType())
    {
    case kVASTypeBoolean: className = kVASBuiltinBoolean; break;
    case kVASTypeNumber:
    case kVASTypeInteger: className = kVASBuiltinNumber; break;
    case kVASTypeString: className = kVASBuiltinString; break;
    default: return VASClosureRef();
    }
    VASVariant member;
    if (!global->GetMember(ctx, runtime->GetBuiltin(className), &member))
        return VASClosureRef();
    return member.ToClosure(ctx);
}

// Where a plain name's value was found, as a face or as a value.
void FoundOn(const VASVariableRequest& request, VASScriptable* face, VASScriptTarget* character)
{
    if (!request.owner)
        return;
    // When ownerFace is given, it takes the answer and owner keeps the 0 that GetVariableRaw put
    // there. Otherwise owner takes it as a value: a character value for the target, a scriptable
    // one for a `with` scope or _global.
    if (request.ownerFace)
        *request.ownerFace = face;
    else if (character)
        request.owner->SetCharacter(character);
    else
        request.owner->SetScriptable(face);
}

// The end of every plain name's chain: the target's members, the special names, _global.
[[gnu::always_inline]] inline bool ReadOnTarget(VASRunContext& ctx, const VASVariableRequest& request, VASVariant* out)
{
    VASScriptTarget* target = ctx.GetTarget();
    // Without a target the chain ends here, before the special names and _global are tried.
    if (!target)
        return false;
    const VASAtom& name = request.name;
    // kTargetAsked skips the target's own members and goes straight on to the names below. The
    // read is a raw one, so a property can land in out as it is; FinishRead is where its getter
    // runs.
    if (!(request.flags & VASVariableRequest::kTargetAsked) && target->GetMemberRaw(ctx.GetLookup(), name, out))
    {
        FoundOn(request, target, target);
        return true;
    }
    // The first character is tested so that ordinary names skip the comparisons and the level
    // parse in GetSpecialVariable.
    if (!(request.flags & VASVariableRequest::kSkipSpecial) && !name.IsEmpty() && name.GetText()[0] == '_')
    {
        // Three answers come back: 1 means out is filled, 2 means the name is a level that holds
        // no clip, and 0 means the name is not special or has nothing to stand for. Only 0 lets
        // the search go on to _global; 2 ends it without the log line.
        int special = ctx.GetSpecialVariable(request);
        if (special == 1)
            return true;
        if (special == 2)
            return false;
    }
    if (VASScriptObject* global = ctx.GetRuntime()->GetGlobal())
        if (global->GetMember(ctx, name, out))
        {
            FoundOn(request, global, nullptr);
            return true;
        }
    if (!(request.flags & VASVariableRequest::kQuiet))
        ctx.LogAction("GetVariableRaw(\"%s\") failed, returning UNDEFINED.\n", name.GetText());
    return false;
}
}

// Walks the scope chain for a name taken as plain, and the first hit wins: `with` scopes, function
// locals, `arguments`, `super`, `this`, then the target, special names and _global. The value is
// stored as found, so a getter, a __resolve handler or an unbuilt class may be in the result;
// ReadVariable passes it to FinishRead, while direct callers get it raw.
bool VASRunContext::GetVariableRaw(const VASVariableRequest& request)
{
    VASRuntime* runtime = GetRuntime();
    // The integer 0 and the null face mean "no owner". They stay that way for locals, `arguments`,
    // `super`, `this` and the special names, because FoundOn is called just for `with` scopes, the
    // target and _global.
    if (request.owner)
        request.owner->SetInt(0);
    if (request.ownerFace)
        *request.ownerFace = nullptr;
    if (!runtime)
        return false;
    VASVariant scratch;
    VASVariant* out = request.result ? request.result : &scratch;
    // This shortcut skips the `with` scopes, the locals, `arguments`, `super` and `this`, so it is
    // right just for names and `with` stacks where none of those could answer.
    if (ReadsTargetAndGlobalOnly(request.name.GetNode(), request.withStack))
        return ReadOnTarget(*this, request, out);
    const VASAtom& name = request.name;
    // The last entry is the innermost `with`, so counting down lets an inner scope hide an outer
    // one. The i-- > 0 form also ends properly for an unsigned index. An entry without a
    // scriptable is passed over.
    if (request.withStack && !request.withStack->IsEmpty())
        for (uint32_t i = request.withStack->Size(); i-- > 0;)
        {
            VASScriptable* face = (*request.withStack)[i].GetScriptable();
            if (face && face->GetMember(*this, name, out))
            {
                FoundOn(request, face, nullptr);
                return true;
            }
        }

    // kSkipLocals leaves out more than the locals: `arguments`, `super` and the `this` fallback
    // below depend on it too.
    const bool locals = !(request.flags & VASVariableRequest::kSkipLocals);
    // Code outside functions has no scope: no locals, no arguments, no super.
    if (locals && GetActivationCount() != 0)
    {
        VASActivation* activation = GetMadeActivation(0);
        // A body that keeps everything in registers has no locals and, defined at the top
        // level, no enclosing scope: nothing for FindLocal to search.
        if (activation && (!activation->locals.IsEmpty() || activation->GetParent()))
            if (VASVariant* slot = FindLocal(name))
            {
                *out = *slot;
                return true;
            }
        // A scope not made yet is an empty one: `arguments` makes it to keep its local
        // there; its this is undefined, so it has no super to find.
        const bool unmade = !activation && IsInnermostActivationUnmade();
        // The order of the tests matters: GetActivation, which makes a missing scope, is reached
        // after the version and the name have matched, so reading any other name does not make
        // one. Below version 5 `arguments` is looked up like an ordinary name.
        if ((activation || unmade) && m_lookup.version >= 5 &&
            SameName(name, runtime->GetBuiltin(kVASBuiltinArguments)) && (activation || (activation = GetActivation(0))))
        {
            // Slots above the caller's stack top (a body that popped below its
            // arguments) read undefined: Arg never reaches past the top.
            VASRunContext& callContext = activation->callContext ? *activation->callContext : *this;
            {
                // The array is built from the stack of the context that made the call, which may
                // differ from the one running the body; the activation remembers that context, the
                // argument count and the index of the first argument.
                VASCallInfo make(out, nullptr, callContext, activation->argCount, activation->firstArg);
                VAS_NewArrayFromArgs(make);
            }
            // Keeping the array as a local makes the next read of `arguments` end at FindLocal
            // above, so the script gets the same array again, with its own changes, and not a
            // fresh one.
            SetLocal(runtime->GetBuiltin(kVASBuiltinArguments), *out);
            if (VASScriptObject* array = out->GetObject())
            {
                VASVariant callee;
                if (activation->callee)
                    callee.SetObject(activation->callee);
                // The caller has three states: the calling function when there is one, null when
                // it is known that there was none, and undefined when nothing is known about it.
                VASVariant caller;
                if (activation->caller)
                    caller.SetObject(activation->caller);
                else if (activation->callerKnown)
                    caller.SetNull();
                array->SetMemberRaw(m_lookup, runtime->GetBuiltin(kVASBuiltinCallee), callee, 7);
                array->SetMemberRaw(m_lookup, runtime->GetBuiltin(kVASBuiltinCaller), caller, 7);
            }
            return true;
        }
        // Needs a made activation, since `this` is taken from it. When no prototype is found
        // below, the name is not settled here and falls through to the target and _global like any
        // other.
        if (activation && m_lookup.version >= 6 && SameName(name, runtime->GetBuiltin(kVASBuiltinSuper)))
        {
            VASScriptable* self = activation->thisValue.ToScriptable(*this);
            VASScriptObject* prototype = self ? self->GetPrototype() : nullptr;
            // A method or constructor called through super: the level it runs at is the
            // proxy's, so its own super stands one level higher, not at the object's
            // most derived prototype (which would call the same method again).
            if (self && self->IsSuper())
            {
                // The cast relies on the IsSuper test just above. From here self is the real
                // object, so the new proxy is bound to that object and not to another proxy.
                VASSuperProxy* caller = static_cast<VASSuperProxy*>(self->ToScriptObject());
                prototype = caller->GetSuperPrototype();
                self = caller->GetRealThis();
            }
            if (prototype)
            {
                VASClosureRef constructor;
                prototype->GetConstructorMember(&constructor, m_lookup);
                // The constructor comes from the current level, while the prototype handed over is
                // the next one up. With C extending B extending A, a method called directly on a C
                // object starts at C's prototype, and the proxy is made with B's.
                VASSuperProxy* proxy = VASSuperProxy::Create(m_lookup, prototype->GetPrototype(), self, constructor);
                out->SetUndefined();
                if (proxy)
                {
                    // The value takes hold of the proxy before the creation reference is dropped
                    // on the next line; the other way round the proxy could be destroyed first.
                    out->SetObject(proxy);
                    proxy->ReleaseChecked();
                }
                // Stored as a local, so later reads of `super` in this call are answered by
                // FindLocal without making another proxy. If no proxy could be made, undefined is
                // stored and still counts as found.
                AssignLocal(runtime->GetBuiltin(kVASBuiltinSuper), *out);
                return true;
            }
        }
    }
    // Reached when FindLocal had no `this` to give, as in code outside functions; the current
    // target then stands in for it.
    if (locals && m_target && SameName(name, runtime->GetBuiltin(kVASBuiltinThis)))
    {
        out->SetCharacter(m_target);
        return true;
    }

    return ReadOnTarget(*this, request, out);
}

// Answers _root, _global and level names. It returns 1 with the result filled, 0 to let the caller
// search on, and 2 to stop the search. The result may be left out when just the answer matters.
int VASRunContext::GetSpecialVariable(const VASVariableRequest& request)
{
    VASRuntime* runtime = GetRuntime();
    if (!runtime)
        return 0;
    VASVariant scratch;
    VASVariant* out = request.result ? request.result : &scratch;
    const VASAtom& name = request.name;
    const bool exact = m_lookup.IsCaseSensitive();
    if (name.EqualsVersioned(runtime->GetBuiltin(kVASBuiltinRoot), exact))
    {
        VASScriptTarget* rootMovie = m_target ? m_target->GetRootMovie() : nullptr;
        if (!rootMovie)
            return 0;
        out->SetCharacter(rootMovie);
        return 1;
    }
    if (name.EqualsVersioned(runtime->GetBuiltin(kVASBuiltinGlobal), exact))
    {
        if (!runtime->GetGlobal())
            return 0;
        out->SetObject(runtime->GetGlobal());
        return 1;
    }
    int level = 0;
    if (!VAS_ParseLevelDesignator(name.GetText(), m_lookup.version >= 7, false, &level))
        return 0;
    VASScriptRoot* root = GetMovieRoot();
    VASScriptTarget* sprite = root ? root->GetLevel(level) : nullptr;
    // A well-formed level name with no clip there is final: with nothing at level 5, _level5 reads
    // as not found even if _global has a member of that name.
    if (!sprite)
        return 2;
    out->SetCharacter(sprite);
    return 1;
}

bool VASRunContext::GetVariable(const VASVariableRequest& request)
{
    if (!request.name.IsPath())
        return GetVariableRaw(request);
    VASVariant owner;
    owner.SetUndefined();
    VASVariableRequest walk = request;
    // The walk needs an owner of its own even if the caller wants none, because an undefined owner
    // afterwards is how a broken path shows. ownerFace is not written on this route; a path
    // reports its owner as a value.
    walk.owner = &owner;
    walk.ownerFace = nullptr;
    bool found = ResolveVariablePath(walk, false, nullptr);
    // Two misses are kept apart. For "a.b" with no a, the owner is undefined and an error is
    // logged. With a present but no b, the owner is a, and the call returns false without a
    // message.
    if (owner.IsUndefined())
    {
        if (!(request.flags & VASVariableRequest::kQuiet))
            LogScriptError("Error: GetVariable failed: can't resolve the path \"%s\"\n", request.name.GetText());
        return false;
    }
    if (request.owner)
        *request.owner = owner;
    return found;
}

bool VASRunContext::ReadVariable(const VASVariableRequest& request)
{
    // A caller with its own result slot is read as it stands: copying the request would
    // take and drop a count of the name on every read.
    if (!request.result)
    {
        // The copy has a result slot, so the call goes one level deeper and no further. FinishRead
        // needs that slot because it looks at the type of what was read. The owner pointers are
        // copied too and still reach the caller's variables.
        VASVariant scratch;
        VASVariableRequest copy = request;
        copy.result = &scratch;
        return ReadVariable(copy);
    }
    // A name the atom already knows to be plain goes to the scope chain in line.
    const VASAtomNode* node = request.name.GetNode();
    const bool plain = VASAtomNode::IsKnownPlain(node);
    bool found = false;
    if (plain && ReadsTargetAndGlobalOnly(node, request.withStack))
    {
        // These are the resets GetVariableRaw makes at its start, repeated because this route goes
        // around it.
        if (request.owner)
            request.owner->SetInt(0);
        if (request.ownerFace)
            *request.ownerFace = nullptr;
        found = ReadOnTarget(*this, request, request.result);
    }
    else
        found = plain || !request.name.IsPath() ? GetVariableRaw(request) : GetVariable(request);
    return FinishRead(request, found);
}

// Turns what the lookup stored into a value a script can use: it builds a lazy class, runs a
// getter, or calls a __resolve handler. request.result must be set. Its type is looked at even
// when found is false, so old contents left in the slot would be acted on.
bool VASRunContext::FinishRead(const VASVariableRequest& request, bool found)
{
    VASVariant* value = request.result;
    VASVariantType type = value->GetType();
    if (type == kVASTypeLazyClass)
    {
        // A declared built-in class is built the first time a script reads it.
        ResolveLazyClassValue(value);
        return found;
    }
    if (type != kVASTypeProperty && type != kVASTypeResolveHandler)
        return found;
    // Getters and handlers run with the `this` the code sees, or the target.
    VASVariant thisValue;
    VASVariableRequest thisRequest;
    thisRequest.name = GetRuntime()->GetBuiltin(kVASBuiltinThis);
    thisRequest.result = &thisValue;
    thisRequest.withStack = request.withStack;
    thisRequest.flags = VASVariableRequest::kQuiet;
    // GetVariableRaw does not come back into FinishRead, so looking up `this` cannot start another
    // round of getters. The quiet flag keeps a missing `this` out of the log.
    VASScriptable* self = GetVariableRaw(thisRequest) ? thisValue.ToScriptable(*this) : nullptr;
    if (!self)
        self = m_target;
    if (type == kVASTypeProperty)
    {
        // The property is copied out because the getter's result goes into the same slot. Clearing
        // the slot first leaves undefined there if the getter stores nothing.
        VASVariant property(*value);
        value->SetUndefined();
        property.GetPropertyValue(*this, self, value);
        return found;
    }
    VASClosureRef handler = value->GetResolveHandler();
    value->SetUndefined();
    VASVariant name(request.name);
    // The missing name is the handler's one argument, passed on the operand stack. When the push
    // is refused the handler is not run, the value stays undefined and found is returned as it
    // came in.
    if (!m_stack.Push(name))
        return found;
    VASVariant produced;
    VAS_InvokeClosure(*this, handler, self, 1, &produced);
    m_stack.Pop();
    *value = produced;
    // Once the handler has run the name counts as found, even if the handler produced undefined.
    return true;
}

namespace
{
// One step of a path from `base`: a character's child or member, a primitive's wrapper's
// member, or an object's member.
bool GetPathComponent(VASRunContext& ctx, const VASVariant& base, const VASAtom& component, VASVariant* next)
{
    // For a character, GetPathStep is asked before the members, so a clip it finds hides a member
    // with the same name.
    if (VASScriptTarget* character = base.ToCharacter(ctx))
    {
        if (VASScriptTarget* step = character->GetPathStep(component))
        {
            next->SetCharacter(step);
            return true;
        }
        return character->GetMember(ctx, component, next);
    }
    // A primitive has no members of its own, so a temporary wrapper object is made to read one.
    // Null is left out and the step fails. If no wrapper can be made, the face test below fails
    // the step as well.
    if (base.IsPrimitive() && !base.IsNull())
    {
        VASVariant wrapper;
        ctx.WrapPrimitive(base, &wrapper);
        VASScriptable* face = wrapper.ToScriptable(ctx);
        return face && face->GetMember(ctx, component, next);
    }
    if (VASScriptable* face = IsFaceValue(base) ? base.ToScriptable(ctx) : nullptr)
        return face->GetMember(ctx, component, next);
    return false;
}
} // namespace

// Walks a dotted or slashed path one component at a time. It gives back the value, the object that
// holds the last component (owner), the last clip reached (character) and the last component's
// name. SetVariable uses owner and name to write, so a path that fails at its very last component
// still reports both. With wantCharacter each step must lead to a clip.
bool VASRunContext::ResolveVariablePath(const VASVariableRequest& request, bool wantCharacter, VASAtom* lastName)
{
    VASRuntime* runtime = GetRuntime();
    VASVariant scratch;
    VASVariant* out = request.result ? request.result : &scratch;
    const char* text = request.name.GetText();
    const size_t length = request.name.GetSize();
    if (lastName)
        *lastName = runtime ? runtime->GetBuiltin(kVASBuiltinEmpty) : VASAtom();
    // An empty path stands for the current target itself and succeeds when there is one. The owner
    // is not written on this route.
    if (length == 0 || !runtime)
    {
        out->SetUndefined();
        if (m_target)
            out->SetCharacter(m_target);
        return m_target != nullptr;
    }
    if (request.owner)
        request.owner->SetUndefined();
    if (request.character)
        *request.character = nullptr;

    VASVariant current;
    VASVariant owner;
    bool haveStart = false;
    bool slash = false;
    size_t i = 0;
    // A leading slash starts at the root movie and a leading dot starts in slash mode, where dots
    // belong to names. That is what keeps the ".." of "../a:x" in one piece.
    if (text[0] == '/')
    {
        VASScriptTarget* rootMovie = m_target ? m_target->GetRootMovie() : nullptr;
        if (rootMovie)
        {
            current.SetCharacter(rootMovie);
            owner = current;
            haveStart = true;
        }
        slash = true;
        i = 1;
    }
    else if (text[0] == '.')
        slash = true;

    bool first = !haveStart;
    bool found = haveStart;
    const bool exact = m_lookup.IsCaseSensitive();
    while (i < length)
    {
        size_t start = i;
        while (i < length)
        {
            char c = text[i];
            // A dot separates outside slash mode and is an ordinary character within it; colon and
            // slash separate in both.
            if (c == ':' || c == '/' || (!slash && c == '.'))
                break;
            ++i;
        }
        size_t end = i;
        char separator = i < length ? text[i] : 0;
        if (i < length)
            ++i;
        // A colon switches to dotted names and a slash back to slash mode; a dot leaves the mode
        // alone. So "/a/b:c.d" goes from the root through a, b, c and d, the last dot separating
        // because of the colon before it.
        if (separator == ':')
            slash = false;
        else if (separator == '/')
            slash = true;
        // Empty components are skipped, but only after the mode was set: in "/:x.y" the colon
        // names nothing and still makes the later dot a separator.
        if (end == start)
            continue;

        VASAtom component(runtime->GetAtomTable()->Intern(text + start, end - start));
        if (lastName)
            *lastName = component;
        const bool parentStep = component.EqualsVersioned(runtime->GetBuiltin(kVASBuiltinDotDot), true) ||
                                component.EqualsVersioned(runtime->GetBuiltin(kVASBuiltinParent), exact);
        VASVariant next;
        VASVariant stepOwner;
        bool ok = false;
        // The first name goes through the whole scope chain, so a path may start at a `with`
        // member, a local or a global. Later names, and a parent step in first place, are looked
        // up on one base. The lookup is quiet because the callers report failure for the path as a
        // whole.
        if (first && !parentStep)
        {
            VASVariableRequest lookup;
            lookup.name = component;
            lookup.result = &next;
            lookup.withStack = request.withStack;
            lookup.owner = &stepOwner;
            lookup.flags = request.flags | VASVariableRequest::kQuiet;
            ok = GetVariableRaw(lookup);
        }
        else
        {
            // A path's first component that is a parent step starts from the innermost
            // `with` clip, or else from the current target.
            VASVariant base = current;
            if (first)
            {
                VASScriptTarget* start = m_target;
                if (request.withStack && !request.withStack->IsEmpty() && request.withStack->Back().GetCharacter())
                    start = request.withStack->Back().GetCharacter();
                base.SetUndefined();
                if (start)
                    base.SetCharacter(start);
            }
            stepOwner = base;
            ok = GetPathComponent(*this, base, component, &next);
        }
        first = false;
        owner = stepOwner;
        bool remain = i < length;
        if (!ok || (wantCharacter && !next.ToCharacter(*this)))
        {
            found = false;
            current.SetUndefined();
            // If more text follows, the failure lies inside the path and there is nothing to write
            // to, so owner, character and name are cleared. For "a.b" with just b missing they are
            // kept: owner a and name b let SetVariable create the member.
            if (remain)
            {
                owner.SetUndefined();
                if (request.character)
                    *request.character = nullptr;
                if (lastName)
                    *lastName = runtime->GetBuiltin(kVASBuiltinEmpty);
            }
            break;
        }
        found = true;
        // A getter runs before the walk goes on, because the next step needs its result and not
        // the property. This holds for the last component too, with the step's owner as `this`.
        if (next.GetType() == kVASTypeProperty)
        {
            VASVariant property(next);
            next.SetUndefined();
            property.GetPropertyValue(*this, stepOwner.ToScriptable(*this), &next);
        }
        // Remembers the clip before a variable part. For "a/b:x" the colon after b records b, and
        // a plain value in x does not replace it; a path that ends on a clip is recorded after the
        // loop.
        if ((separator == ':' || separator == '.') && request.character)
            if (VASScriptTarget* character = next.ToCharacter(*this))
                *request.character = character;
        current = next;
    }
    if (request.character)
        if (VASScriptTarget* character = current.ToCharacter(*this))
            *request.character = character;
    // The 0 that marks a value without an owner becomes undefined here, the one sign for "no
    // owner" that GetVariable and SetVariable test.
    if (!IsFaceValue(owner))
        owner.SetUndefined();
    if (request.owner)
        *request.owner = owner;
    *out = current;
    return found;
}

bool VASRunContext::SetVariable(const VASAtom& name, const VASVariant& value, const VASWithStack* withStack,
                                bool report)
{
    if (IsActionLogOn())
        LogAction("-------------- %s = %s\n", name.GetText(), value.ToDebugAtom(*this).GetText());
    if (!name.IsPath())
    {
        SetVariableLocal(name, value, withStack);
        return true;
    }
    VASVariant owner;
    VASVariant found;
    VASAtom last;
    VASVariableRequest walk;
    walk.name = name;
    walk.result = &found;
    walk.withStack = withStack;
    walk.owner = &owner;
    walk.flags = VASVariableRequest::kQuiet;
    // The returned flag is ignored on purpose: a missing last component is the normal case when a
    // variable is created. What counts is the owner and the last name. The walk also reads the
    // last component, so a getter there runs before the write.
    ResolveVariablePath(walk, false, &last);
    VASScriptable* face = owner.IsUndefined() ? nullptr : owner.ToScriptable(*this);
    if (face && !last.IsEmpty())
    {
        face->SetMember(*this, last, value, 0);
        return true;
    }
    if (report)
        LogScriptError("Error: SetVariable failed: can't resolve the path \"%s\"\n", name.GetText());
    return false;
}

// Writes to the innermost `with` scope that already has the name, then to an existing local, and
// otherwise to the target. The order follows GetVariableRaw, so an assignment changes the variable
// a read would find in those scopes.
void VASRunContext::SetVariableLocal(const VASAtom& name, const VASVariant& value, const VASWithStack* withStack)
{
    if (withStack)
        for (uint32_t i = withStack->Size(); i-- > 0;)
        {
            VASScriptable* face = (*withStack)[i].GetScriptable();
            VASVariant existing;
            if (face && face->GetMember(*this, name, &existing))
            {
                face->SetMember(*this, name, value, 0);
                return;
            }
        }
    if (VASVariant* slot = FindLocal(name))
    {
        *slot = value;
        return;
    }
    // A new variable lives on the target, never on _global.
    if (m_target)
        m_target->SetMember(*this, name, value, 0);
}

// Splits at the first colon, or at the last dot when there is no colon: "/a/b:x" gives "/a/b" and
// "x", and "a.b.c" gives "a.b" and "c". With slashes alone the whole text is the path and the
// variable is empty. False means a plain name, and the outputs are then left untouched.
bool VAS_SplitVariablePath(const VASLookupContext& lookup, const VASAtom& name, VASAtom* path, VASAtom* variable)
{
    const char* text = name.GetText();
    const size_t length = name.GetSize();
    const char* colon = static_cast<const char*>(memchr(text, ':', length));
    const char* split = colon;
    if (!split)
        for (size_t i = length; i-- > 0;)
            if (text[i] == '.')
            {
                split = text + i;
                break;
            }
    VASAtomTable* atoms = lookup.runtime->GetAtomTable();
    if (!split)
    {
        if (!memchr(text, '/', length))
            return false;
        *path = name;
        *variable = lookup.runtime->GetBuiltin(kVASBuiltinEmpty);
        return true;
    }
    size_t pathLength = size_t(split - text);
    *variable = VASAtom(atoms->Intern(split + 1, length - pathLength - 1));
    // The slash before the colon is dropped after the variable was cut out, because the variable's
    // length is counted from the untrimmed path. In "a/:x" the lengths are 4 - 2 - 1 = 1 for x,
    // and then the path shrinks from 2 to 1.
    if (pathLength > 0 && text[pathLength - 1] == '/')
        --pathLength;
    *path = VASAtom(atoms->Intern(text, pathLength));
    return true;
}

bool VASRunContext::HasVariable(const VASAtom& name, const VASWithStack* withStack)
{
    VASRuntime* runtime = GetRuntime();
    if (name.IsEmpty() || !runtime)
        return false;
    VASVariant value;
    VASVariableRequest request;
    request.name = name;
    request.result = &value;
    request.withStack = withStack;
    request.flags = VASVariableRequest::kQuiet;
    if (GetVariable(request))
        return true;
    // A path that could not be read as a value gets a second try as a clip path plus a variable
    // name, which FindTarget walks by its own rules. Paths end here, so the tests below see plain
    // names.
    if (name.IsPath())
    {
        VASAtom path, variable;
        if (!VAS_SplitVariablePath(m_lookup, name, &path, &variable))
            return false;
        VASScriptTarget* target = FindTarget(path, VASVariableRequest::kQuiet);
        return target && target->GetMemberRaw(m_lookup, variable, &value);
    }
    // Direction does not matter here, unlike in the reading and writing loops, since any scope
    // that has the name gives the same answer.
    if (withStack)
        for (const VASWithEntry& entry : *withStack)
            if (VASScriptable* face = entry.GetScriptable())
                if (face->HasMember(m_lookup, name, true))
                    return true;
    if (FindLocal(name))
        return true;
    if (m_target && m_target->HasMember(m_lookup, name, true))
        return true;
    const bool exact = m_lookup.IsCaseSensitive();
    if (name.EqualsVersioned(runtime->GetBuiltin(kVASBuiltinThis), exact) ||
        name.EqualsVersioned(runtime->GetBuiltin(kVASBuiltinRoot), exact) ||
        name.EqualsVersioned(runtime->GetBuiltin(kVASBuiltinGlobal), exact))
        return true;
    int level = 0;
    // A level name exists just when a clip is loaded at that level; _global is not asked about it.
    if (VAS_ParseLevelDesignator(name.GetText(), m_lookup.version >= 7, false, &level))
        return GetMovieRoot() && GetMovieRoot()->GetLevel(level);
    VASScriptObject* global = runtime->GetGlobal();
    return global && global->HasMember(m_lookup, name, true);
}

// Finds the object that holds a name, innermost `with` scope first, then the target, then _global.
// Function locals are not searched, since they have no owner object to report. On failure the
// owner is undefined.
bool VASRunContext::FindOwner(const VASAtom& name, VASVariant* owner, const VASWithStack* withStack)
{
    owner->SetUndefined();
    if (withStack)
        for (uint32_t i = withStack->Size(); i-- > 0;)
        {
            VASScriptable* face = (*withStack)[i].GetScriptable();
            if (face && face->HasMember(m_lookup, name, true))
            {
                owner->SetScriptable(face);
                return true;
            }
        }
    if (m_target && m_target->HasMember(m_lookup, name, true))
    {
        owner->SetCharacter(m_target);
        return true;
    }
    VASScriptObject* global = GetRuntime() ? GetRuntime()->GetGlobal() : nullptr;
    if (global && global->HasMember(m_lookup, name, true))
    {
        owner->SetObject(global);
        return true;
    }
    return false;
}

// Follows a path of clips, with slash or single dot between names, and returns null as soon as a
// step leads nowhere. Unlike ResolveVariablePath it looks at neither scopes nor members, and a
// colon has no special meaning.
VASScriptTarget* VASRunContext::FindTarget(const VASAtom& path, uint32_t flags)
{
    CountTextWork(path.GetNode());
    const char* text = path.GetText();
    const size_t length = path.GetSize();
    if (length == 0)
        return IsTargetInvalid() ? nullptr : m_target;
    VASScriptTarget* current = m_target;
    size_t i = 0;
    if (text[0] == '/')
    {
        current = m_target ? m_target->GetRootMovie() : nullptr;
        i = 1;
    }
    VASRuntime* runtime = GetRuntime();
    while (current && runtime && i < length)
    {
        size_t start = i;
        while (i < length)
        {
            if (text[i] == '/')
                break;
            if (text[i] == '.')
            {
                // Two dots in a row belong to the component, so "../b" splits into ".." and "b"
                // and not into empty pieces, while the single dot in "a.b" separates.
                if (i + 1 < length && text[i + 1] == '.')
                {
                    i += 2;
                    continue;
                }
                break;
            }
            ++i;
        }
        size_t end = i;
        if (i < length)
            ++i;
        // An empty component stops the walk at the clip reached so far: "a//b" logs an error and
        // answers a, not null. A single trailing separator, as in "a/", ends the loop first and is
        // no error.
        if (end == start)
        {
            if (!(flags & VASVariableRequest::kQuiet))
                LogScriptError("Error: invalid path '%s'\n", text);
            return current;
        }
        VASAtom component(runtime->GetAtomTable()->Intern(text + start, end - start));
        current = current->GetPathStep(component);
    }
    return current;
}

VASScriptTarget* VASRunContext::FindTargetByValue(const VASVariant& value)
{
    if (value.GetType() == kVASTypeCharacter)
        return value.ToCharacter(*this);
    // Only texts are paths: undefined would read as "" (the target itself) before SWF 7.
    return value.IsString() ? FindTarget(value.GetAtom(), 0) : nullptr;
}

// Does for a member of a known object what FinishRead does for a variable, with that object as
// `this` for getters and handlers. With a null face, out is not touched. If the name cannot be
// pushed for a handler, out is undefined and the answer is false.
bool VASRunContext::GetMemberResolved(VASScriptable* face, const VASAtom& name, VASVariant* out)
{
    if (!face)
        return false;
    bool found = face->GetMember(*this, name, out);
    if (out->GetType() == kVASTypeLazyClass)
    {
        ResolveLazyClassValue(out);
        return found;
    }
    if (out->GetType() == kVASTypeProperty)
    {
        VASVariant property(*out);
        out->SetUndefined();
        property.GetPropertyValue(*this, face, out);
        return found;
    }
    if (out->GetType() != kVASTypeResolveHandler)
        return found;
    VASClosureRef handler = out->GetResolveHandler();
    out->SetUndefined();
    if (!m_stack.Push(VASVariant(name)))
        return false;
    VASVariant produced;
    VAS_InvokeClosure(*this, handler, face, 1, &produced);
    m_stack.Pop();
    *out = produced;
    return true;
}

void VASRunContext::ResolveLazyClassValue(VASVariant* value)
{
    // A class that cannot be built keeps its placeholder (typeof then says undefined).
    VASVariant constructor;
    if (VASVariantObjects::ResolveLazyClass(*value, *this, &constructor))
        *value = constructor;
}

// Makes the wrapper by running the class's constructor with the value as its one argument; -1
// tells ConstructObject that the argument is on top of the stack. out stays undefined when there
// is no such class or the push is refused. The push must be matched by the Pop after the call.
void VASRunContext::WrapPrimitive(const VASVariant& value, VASVariant* out)
{
    out->SetUndefined();
    VASClosureRef constructor = WrapperConstructor(*this, value);
    if (constructor.IsEmpty() || !m_stack.Push(value))
        return;
    ConstructObject(constructor, 1, -1, out);
    m_stack.Pop();
}

void VASRunContext::Enumerate(const VASVariant& value)
{
    // The null goes first and so lies under the names: a script that pops names until it meets
    // null knows where they end. It is pushed for values without members too, which makes such a
    // loop end at once.
    VASVariant marker;
    marker.SetNull();
    m_stack.Push(marker);
    if (IsActionLogOn())
        LogAction("---enumerate - Push: NULL\n");
    VASScriptable* face = IsFaceValue(value) ? value.ToScriptable(*this) : nullptr;
    if (!face)
        return;
    NameCollector names;
    face->VisitMembers(m_lookup, names, kVASVisitPrototypes | kVASVisitNamedChildren | kVASVisitNoPlaceholders,
                       nullptr);
    // The names come off the stack in the reverse of the order in which the members were visited.
    for (const VASAtom& name : names.names)
    {
        m_stack.Push(VASVariant(name));
        if (IsActionLogOn())
            LogAction("---enumerate - Push: %s\n", name.GetText());
    }
}

// Carries out `new`: chooses the function that makes the instance, links it to its prototype, then
// runs the constructor's body on it. The arguments stay on the stack, and removing them is the
// caller's task, as WrapPrimitive does. False means no object was made, and out is then undefined.
bool VASRunContext::ConstructObject(const VASClosureRef& constructor, uint32_t argCount, int64_t firstArg,
                                    VASVariant* out)
{
    out->SetUndefined();
    VASRuntime* runtime = GetRuntime();
    VASCallable* function = static_cast<VASCallable*>(constructor.GetFunction());
    if (!runtime || !function)
        return false;
    uint32_t first = firstArg < 0 ? m_stack.GetTopIndex() : uint32_t(firstArg);
    // Arguments lie from index first downwards and index 0 is the bottom value, so no more than
    // first of them can exist: with first at 3, a count of 5 is cut to 3.
    if (argCount > first)
        argCount = first;
    const VASLookupContext& lookup = m_lookup;

    VASVariant objectFunction = GetGlobalFunction(runtime->GetBuiltin(kVASBuiltinObject));
    // Object is whatever function _global holds under that name now. The special handling applies
    // to exactly one argument; with none or several, Object constructs like any other function.
    if (argCount == 1 && objectFunction.GetClosure().GetFunction() == function)
    {
        VASVariant argument;
        if (VASVariant* slot = m_stack.At(first))
            argument = *slot;
        // new Object(primitive) wraps the primitive. When the wrapping class is this very
        // function (a script put String under Object's name), wrapping would come back
        // here without end: the function then makes its own object as any other does.
        if (argument.IsPrimitive() && !argument.IsNull() &&
            WrapperConstructor(*this, argument).GetFunction() != function)
        {
            WrapPrimitive(argument, out);
            return !out->IsUndefined();
        }
        // `new Object(x)` with an object or a clip answers x itself and makes nothing new. A
        // function as argument is not covered and goes on to ordinary construction.
        if (argument.GetType() == kVASTypeObject || argument.GetType() == kVASTypeCharacter)
        {
            *out = argument;
            return true;
        }
    }

    // The prototype's "constructor" decides what kind of object is made, so a class
    // extending a native class gets that class's instance; the body run is always F's
    // own. Running the inherited constructor instead skipped the body of every derived
    // class (its super() call is what reaches the base).
    VASCallable* calledFunction = function;
    VASCallable* maker = function;
    VASScriptObject* prototype = VASVariantObjects::ConstructionPrototype(function, *this, &maker);
    VASScriptObject* instance = maker->CreateNewObject(*this);
    if (!instance)
    {
        VASAtom functionName = runtime->FindClassName(maker);
        VASAtom className = runtime->FindClassName(constructor.GetFunction() ? static_cast<VASScriptObject*>(
                                                                                   constructor.GetFunction())
                                                                             : nullptr);
        LogScriptError("Error: %s::CreateNewObject returned NULL during creation of %s class instance.\n",
                       functionName.GetText(), className.GetText());
        return false;
    }
    // The prototype link and the constructor member are in place before the body runs, so the body
    // can already use inherited methods and `super`.
    instance->SetProtoLink(lookup, prototype);
    VASVariant constructorValue;
    constructorValue.SetClosure(constructor);
    instance->SetMemberRaw(lookup, runtime->GetBuiltin(kVASBuiltinConstructorInternal), constructorValue,
                           kVASAttrDontEnum | kVASAttrDontDelete);
    // out holds the instance while the body runs, and the creation reference is dropped only after
    // Invoke, so the instance outlives its own constructor call.
    out->SetObject(instance);
    {
        // Whatever the body returns is dropped; the result of `new` stays the instance set above.
        VASVariant ignored;
        VASCallInfo info(&ignored, instance, *this, argCount, first);
        calledFunction->Invoke(info, constructor.GetFrame(), nullptr);
    }
    instance->ReleaseChecked();
    return true;
}

// Serves `new owner.name(...)`. A missing owner, a missing member or a member that is no function
// gives false with out undefined, and the arguments on the stack are left for the caller in every
// case.
bool VASRunContext::NewObjectFromMember(VASScriptable* owner, const VASAtom& name, uint32_t argCount,
                                        int64_t firstArg, VASVariant* out)
{
    out->SetUndefined();
    VASVariant member;
    if (!owner || !owner->GetMember(*this, name, &member))
        return false;
    VASClosureRef constructor = member.ToClosure(*this);
    if (constructor.IsEmpty())
        return false;
    return ConstructObject(constructor, argCount, firstArg, out);
}
