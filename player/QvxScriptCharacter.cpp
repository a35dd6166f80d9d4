/*
 * Keeps the state that scripts see on a display-list character: its name and path, transform
 * parts, filters, clip events, prototype link and places in the movie root's lists. Member writes
 * try the built-in properties first and fall back to the script object. The path reference is a
 * separate counted record pointing back at the character; removal and destruction clear that
 * pointer, so script values holding the record find nothing afterwards. The root's play list takes
 * its order from its character list, so a character is linked into the character list before it
 * joins the play list, and removal takes it out of both.
 */
#include "player/QvxScriptCharacter.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "loader/movie/QvxMovieDefinition.h"
#include "player/QvxEventDispatch.h"
#include "player/QvxEventHandlerTable.h"
#include "player/QvxTransformParts.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"
#include "render/QvxRenderer.h"
#include "render/QvxRendererState.h"
#include "script/vm/QvxCharacterPathRef.h"
#include "script/vm/objects/VASScriptObject.h"
#include "script/vm/values/VASNumberText.h"

namespace
{
// Shared by all characters of the process. While it is null, ReadFilterDesc answers false for
// every object.
QvxScriptCharacter::FilterDescReader g_filterDescReader = nullptr;

// The heap of the movie root, else the one that owns the character.
void* AllocFor(QvxCharacter* owner, QvxMovieRoot* root, size_t size, const VAllocInfo* info)
{
    return root ? root->GetHeap()->Alloc(size, info)
                : VMemory::GlobalHeap->AllocInOwnerHeap(owner, size, info);
}
}

// Borrows the character's own environment when it has one, and otherwise builds a temporary
// context. With no environment and no root or runtime the context stays null, so users of a scope
// test Get() before they go on.
QvxScriptCharacter::ScopedContext::ScopedContext(QvxScriptCharacter* character)
{
    m_context = character->GetEnvironment();
    if (m_context)
        return;
    QvxMovieRoot* root = character->GetMovieRoot();
    if (!root || !root->GetRuntime())
        return;
    // Built in place in the member buffer, so it costs no heap block and lives exactly as long as
    // the scope. m_made records that the destructor has to run by hand.
    m_context = new (m_storage) VASRunContext();
    m_made = true;
    m_context->SetLookup(root->GetRuntime(), character->GetSwfVersion());
    m_context->Init(character);
}

QvxScriptCharacter::ScopedContext::~ScopedContext()
{
    // A borrowed environment belongs to the character and outlives the scope; only a context built
    // in m_storage is destroyed here.
    if (m_made)
        m_context->~VASRunContext();
}

QvxScriptCharacter::QvxScriptCharacter(QvxMovieDefinition* definition, QvxCharacter* parent, uint32_t id)
    : QvxCharacter(parent, id), m_definition(definition)
{
    // The definition is held by a count for the character's whole life. Null is accepted:
    // GetMovieDefinition then asks the base class.
    if (m_definition)
        m_definition->AddRef();
    SetFlags(GetFlags() | kQvxCharacterIsScript);
    SetInLineFacts(GetFlagWord(), nullptr, nullptr);
}

QvxScriptCharacter::~QvxScriptCharacter()
{
    // Script values can hold the reference longer than the character lives. The back pointer is
    // cleared before the count is given up, so they see null instead of freed memory.
    if (m_pathRef)
    {
        m_pathRef->character = nullptr;
        m_pathRef->Release();
    }
    ClearEventHandlers();
    delete m_parts;
    delete m_filters;
    if (m_definition)
        m_definition->Release();
}

// Finds the id through marks on the name's node, so an ordinary name costs a flag test and no
// table lookup. A marked name must match as spelled. A name starting with an underscore gets a
// second chance through its twin: _ALPHA finds _alpha if that row folds case.
uint32_t QvxScriptCharacter::FindBuiltinMemberId(VASRuntime* runtime, const VASAtom& name)
{
    VASAtomNode* node = name.GetNode();
    VASCharacterMemberTable* table = runtime ? runtime->GetCharacterMemberTable() : nullptr;
    if (!node || !table || name.IsEmpty())
        return kQvxMemberNone;
    // A marked name is its own key: looked up as it stands, without a counted copy.
    const int32_t* found = nullptr;
    if (node->hashAndFlags & VASAtomNode::kFlagCharacterMember)
        found = table->Find(name);
    else if (name.GetText()[0] == '_' && (node->GetTwin()->hashAndFlags & VASAtomNode::kFlagCharacterMemberNoCase))
        found = table->Find(name.GetLowercase());
    // A stored value outside the range 0 to kQvxMemberCount - 1 counts as not found, so callers
    // get a valid id or kQvxMemberNone.
    return found && *found >= 0 && *found < int32_t(kQvxMemberCount) ? uint32_t(*found) : kQvxMemberNone;
}

// Must run before built-in names can be found in this runtime, as FindBuiltinMemberId needs both
// the table entry and the mark on the name.
void QvxScriptCharacter::InitBuiltinMemberTable(VASRuntime* runtime)
{
    VASCharacterMemberTable* table = runtime ? runtime->GetCharacterMemberTable() : nullptr;
    if (!table)
        return;
    VASAtomTable* atoms = runtime->GetAtomTable();
    for (uint32_t i = 0; i < kQvxMemberCount; ++i)
    {
        const QvxBuiltinMemberRow& row = kQvxBuiltinMembers[i];
        // The marks are given as the name is interned. A name entered in the table without its
        // mark would be passed over by FindBuiltinMemberId.
        uint32_t marks = VASAtomNode::kFlagCharacterMember;
        if (row.foldsCase)
            marks |= VASAtomNode::kFlagCharacterMemberNoCase;
        VASAtom name(atoms->InternStatic(row.name, std::strlen(row.name), marks));
        // The row's index is the member id, so the order of kQvxBuiltinMembers has to agree with
        // the kQvxMember constants.
        table->Set(name, int32_t(i));
    }
}

void QvxScriptCharacter::SetFilterDescReader(FilterDescReader reader)
{
    g_filterDescReader = reader;
}

bool QvxScriptCharacter::ReadFilterDesc(VASScriptObject* object, QvxFilterDesc* out)
{
    // With a null object or no reader installed the answer is false and *out is left as it was.
    return object && g_filterDescReader && g_filterDescReader(object, out);
}

// --- Character ----------------------------------------------------------------------------

VASScriptRoot* QvxScriptCharacter::GetScriptRoot()
{
    return GetMovieRoot();
}

QvxMovieDefinition* QvxScriptCharacter::GetMovieDefinition()
{
    return m_definition ? m_definition : QvxCharacter::GetMovieDefinition();
}

void QvxScriptCharacter::ColorTransformChanged()
{
    const VColorTransform& cx = GetColorTransform();
    // Both terms must be near zero. A multiplier of 0 with 128 added still shows something, so the
    // flag stays clear; a multiplier of 0 with 0.5 added counts as invisible.
    SetScriptFlag(kQvxScriptInvisibleByAlpha, std::fabs(cx.alphaMultiply) < 0.001f && std::fabs(cx.alphaAdd) < 1.0f);
}

void QvxScriptCharacter::SetBlendMode(uint32_t mode)
{
    // Kept in eight bits, so a mode above 255 would lose its high part: 257 would be stored as 1.
    m_blendMode = uint8_t(mode);
    InvalidateRoot();
}

// False hands the placement to scripts, true gives it back to the timeline. The parts are made
// before the flag is cleared, so that script writes to single parts have values to start from.
void QvxScriptCharacter::SetFollowsTimeline(bool follows)
{
    // The parts kept are this character's own (m_parts), made once.
    if (!follows && !m_parts)
        EnsureTransformParts();
    SetScriptFlag(kQvxScriptFollowsTimeline, follows);
    // Every script move comes here: the root is found once, for the flag and the
    // invalidation alike.
    QvxMovieRoot* root = GetMovieRoot();
    // The root's setting is copied into the character's own flags each time, so it reflects the
    // root as of the last call.
    const bool reclaims = root && (root->GetFlags() & QvxMovieRoot::kFlagTimelineReclaims);
    SetScriptFlag(kQvxScriptTimelineReclaims, reclaims);
    // Parts are dropped only when the root reclaims and the timeline leads again. Without the
    // reclaim setting they are kept, even after a return to the timeline.
    if (reclaims && follows && m_parts)
    {
        delete m_parts;
        m_parts = nullptr;
    }
    if (root)
        root->SetFlags(QvxMovieRoot::kFlagDisplayChanged);
}

// Copies the values into the character's own record, allocated on first use. The result is false
// only if that allocation fails, and nothing has changed then.
bool QvxScriptCharacter::SetTransformParts(const QvxTransformParts& parts)
{
    if (!m_parts)
    {
        void* memory = AllocFor(this, GetMovieRoot(), sizeof(QvxTransformParts), &VAllocInfo::ActionScript);
        if (!memory)
            return false;
        m_parts = new (memory) QvxTransformParts();
    }
    *m_parts = parts;
    return true;
}

void QvxScriptCharacter::SetInheritedMode(uint32_t mode)
{
    // The mode shares the word with the flags. Masking after the shift keeps an oversized mode
    // from spilling into neighbouring bits.
    m_scriptFlags = (m_scriptFlags & ~kQvxScriptInheritedModeMask) |
                    ((mode << kQvxScriptInheritedModeShift) & kQvxScriptInheritedModeMask);
}

uint32_t QvxScriptCharacter::GetInheritedMode() const
{
    return (m_scriptFlags & kQvxScriptInheritedModeMask) >> kQvxScriptInheritedModeShift;
}

// Takes the character out of the root's lists ahead of its removal. The unlink below also leaves
// the play list; the second attempt returns at once because the membership flag is already clear.
bool QvxScriptCharacter::PrepareUnload()
{
    RemoveFromPlayList();
    UnlinkFromMovieRoot();
    return true;
}

void QvxScriptCharacter::OnRemoved()
{
    // Set before anything else: AddToPlayList refuses a character with this flag, so a handler run
    // by the unload event cannot bring it back onto the play list.
    SetFlags(GetFlags() | kQvxCharacterUnloading);
    UnlinkFromMovieRoot();
    QvxMovieRoot* root = GetMovieRoot();
    if (root && root->GetDragInfo().character == static_cast<VASScriptTarget*>(this))
        root->StopDrag();
    // Runs while the path reference still points here, so handlers can reach the character by its
    // path. The pointer is cut only at the end.
    FireUnloadEvent();
    // A character off the display list can hold no focus.
    if (root)
        root->DropFocusOf(this);
    // The record itself is kept until destruction, so GetInstanceName still answers for a removed
    // character.
    if (m_pathRef)
        m_pathRef->character = nullptr;
}

const char* QvxScriptCharacter::GetInstanceName() const
{
    // Reads only an existing reference and never makes a name, unlike GetName. Null means no
    // reference has been made yet.
    return m_pathRef ? m_pathRef->instanceName.GetText() : nullptr;
}

void QvxScriptCharacter::CopyStateFrom(QvxScriptCharacter* other)
{
    if (other && other->m_parts)
        SetTransformParts(*other->m_parts);
}

// Puts this character where the other one stands: depth, create frame, colour, matrix, parts and
// clip events. The name is not part of it; TakeOverPathRef moves that. The handler table is copied
// only when it has entries, because CopyEventHandlers with an empty one would clear the handlers
// already here.
void QvxScriptCharacter::CopyPlacementFrom(QvxScriptCharacter* other)
{
    if (!other || other == this)
        return;
    SetDepth(other->QvxCharacter::GetDepth());
    SetCreateFrame(other->GetCreateFrame());
    SetColorTransformNotify(other->GetColorTransform());
    AssignMatrix(other->GetMatrix());
    if (other->m_parts)
        SetTransformParts(*other->m_parts);
    // The clip events came with the placement: they hear the new content (its load event
    // first of all, before its first frame runs).
    if (other->m_eventHandlers && other->m_eventHandlers->Size() != 0)
        CopyEventHandlers(other->m_eventHandlers);
}

// A setting on the character itself wins, then the one on its root movie, and with neither the
// answer is true. The test against this ends the search at the root instead of asking it again.
bool QvxScriptCharacter::GetFocusRect()
{
    if (m_scriptFlags & kQvxScriptFocusRectSet)
        return (m_scriptFlags & kQvxScriptFocusRect) != 0;
    QvxCharacter* rootMovie = GetRootMovieCharacter(true);
    QvxScriptCharacter* scriptRoot = rootMovie ? rootMovie->AsScriptCharacter() : nullptr;
    if (!scriptRoot || scriptRoot == this)
        return true;
    return scriptRoot->GetFocusRect();
}

void QvxScriptCharacter::AssignPrototypeFromConstructor(VASScriptObject* constructor)
{
    ScopedContext scope(this);
    if (!constructor || !scope.Get())
        return;
    VASRunContext& ctx = *scope.Get();
    VASVariant prototype;
    // A constructor without such a member, or with a value that holds no object, leaves the
    // present prototype link alone.
    if (constructor->GetMember(ctx, ctx.GetRuntime()->GetBuiltin(kVASBuiltinPrototype), &prototype))
        if (VASScriptObject* object = prototype.GetObject())
            SetProtoLink(ctx.GetLookup(), object);
}

// --- Switches --------------------------------------------------------------------------------

void QvxScriptCharacter::SetVisible(bool visible)
{
    SetScriptFlag(kQvxScriptVisible, visible);
    InvalidateRoot();
}

void QvxScriptCharacter::SetTopmostFlag(bool on)
{
    SetFlags(on ? (GetFlags() | kQvxCharacterTopmost) : (GetFlags() & ~kQvxCharacterTopmost));
}

// Zero means not set. The mask is then taken from the nearest script ancestor that has one and is
// kept here and in the characters between, so a later change to the ancestor's mask does not reach
// them through this call. If no ancestor has one, zero is returned and the next call searches
// again.
uint16_t QvxScriptCharacter::ResolveFocusGroupMask()
{
    if (m_focusGroupMask == 0)
    {
        QvxCharacter* parent = QvxCharacter::GetParent();
        QvxScriptCharacter* scriptParent = parent ? parent->AsScriptCharacter() : nullptr;
        if (scriptParent)
            m_focusGroupMask = scriptParent->ResolveFocusGroupMask();
    }
    return m_focusGroupMask;
}

bool QvxScriptCharacter::AllowsFocusGroup(uint32_t controller)
{
    QvxMovieRoot* root = GetMovieRoot();
    const uint32_t group = root ? root->GetControllerFocusGroup(controller) : 0;
    // Bit n of the mask allows group n: a mask of 5 allows groups 0 and 2. The mask holds 16 bits,
    // so groups 16 to 31 read as not allowed. The & 31 keeps the shift in range, and a missing
    // root counts as group 0.
    return (ResolveFocusGroupMask() >> (group & 31)) & 1;
}

// Looks for the nearest mask that is set, this character's own first, but does not store it on the
// way as ResolveFocusGroupMask does. If none is set up to the top, the answer is false.
bool QvxScriptCharacter::ParentAllowsFocusGroup(uint32_t controller)
{
    if (m_focusGroupMask != 0)
        return AllowsFocusGroup(controller);
    QvxCharacter* parent = QvxCharacter::GetParent();
    QvxScriptCharacter* scriptParent = parent ? parent->AsScriptCharacter() : nullptr;
    return scriptParent && scriptParent->ParentAllowsFocusGroup(controller);
}

// --- Filters -------------------------------------------------------------------------------

void QvxScriptCharacter::SetFilters(const QvxFilterDesc* filters, uint32_t count)
{
    if (!filters)
        count = 0;
    // Setting no filters on a character that never had any makes no record. Once made, the record
    // is kept and only emptied.
    if (!m_filters)
    {
        if (count == 0)
            return;
        void* memory = AllocFor(this, GetMovieRoot(), sizeof(QvxCharacterFilters), &VAllocInfo::MV_Other);
        if (!memory)
            return;
        m_filters = new (memory) QvxCharacterFilters();
    }
    QvxCharacterFilters& record = *m_filters;
    // An image kept for the old filters shows them no longer.
    record.DropCache();
    // The old list is emptied before the new one is read, so the filters passed in must not lie in
    // this record's own array.
    record.filters.Resize(0);
    // If memory runs out the list is cut short. The count is then read back from the array, so
    // that count - 1 below names a stored filter.
    for (uint32_t i = 0; i < count; ++i)
        if (!record.filters.PushBack(filters[i]))
            break;
    count = record.filters.Size();

    QvxMovieRoot* root = GetMovieRoot();
    QvxRendererState* state = root ? root->GetRendererState() : nullptr;
    QvxRenderer* renderer = state ? state->GetRenderer() : nullptr;
    const bool supportsFilters = renderer && renderer->SupportsFilters();
    record.lastAdded = false;
    // With no renderer state yet, filters are taken as supported and the count alone decides. With
    // a state, its renderer has to support them.
    record.hasFilters = (!state || supportsFilters) && count > 0;

    if (supportsFilters && count > 0)
    {
        record.hasFilters = true;
        // Holds at most one entry: the last filter, or the added copying pass that stands in for
        // it.
        record.effective.Resize(0);
        const QvxFilterDesc last = record.filters[count - 1];
        // A blur size of 1 or less in both directions does not count. Sizes 4 and 0 do, as one
        // direction is enough.
        const bool blurs = last.Kind() <= kQvxFilterGradientGlow && (last.blurX > 1.0f || last.blurY > 1.0f);
        if (blurs && renderer->NeedsExtraFilterPass(last))
        {
            // A pass that only copies the blurred result, so the renderer can cache it.
            QvxFilterDesc copy;
            copy.kindFlags = kQvxFilterColorMatrix;
            copy.SetIdentityMatrix();
            // lastAdded marks the final filter as not the caller's. RefreshFilters takes it off by
            // that mark; otherwise it would pass for one of the caller's own.
            if (record.filters.PushBack(copy) && record.effective.PushBack(copy))
                record.lastAdded = true;
        }
        else
            record.effective.PushBack(last);
        // The flag follows the root's pre-pass list: it is set only when the root accepted the
        // character, and it stops a second entry.
        if (root && !(m_scriptFlags & kQvxScriptInPrePass) && root->AddToPrePass(this))
            m_scriptFlags |= kQvxScriptInPrePass;
    }
    else if (m_scriptFlags & kQvxScriptInPrePass)
    {
        // Reached when a character in the pre-pass has lost its filters or its renderer cannot do
        // them. One that was never in the pre-pass keeps its list, so a later RefreshFilters can
        // still apply it.
        record.filters.Resize(0);
        record.effective.Resize(0);
        if (root)
            root->RemoveFromPrePass(this);
        m_scriptFlags &= ~kQvxScriptInPrePass;
    }
}

// Puts the same filters through SetFilters again, so that what depends on the renderer is worked
// out anew.
void QvxScriptCharacter::RefreshFilters()
{
    if (!m_filters)
        return;
    // A separate array is needed because SetFilters empties the stored one before it reads its
    // input.
    QvxFilterDescArray copy;
    for (uint32_t i = 0; i < m_filters->filters.Size(); ++i)
        copy.PushBack(m_filters->filters[i]);
    // A stored blur plus the added pass goes back in as the blur alone; SetFilters decides again
    // whether the pass is needed.
    if (m_filters->lastAdded && copy.Size() > 0)
        copy.Resize(copy.Size() - 1);
    SetFilters(copy.Data(), copy.Size());
}

// --- Names ---------------------------------------------------------------------------------

namespace
{
QvxScriptCharacter* ScriptParentOf(QvxScriptCharacter* character)
{
    QvxCharacter* parent = character->QvxCharacter::GetParent();
    return parent ? parent->AsScriptCharacter() : nullptr;
}
} // namespace

// Replaces the text in out with the path from the top of the chain down to this character, for
// example _level0.menu.ok. If the chain cannot be stored, out keeps its old text.
void QvxScriptCharacter::AppendTargetPath(VString* out)
{
    // The chain is walked up and the names written top down: nesting costs no stack.
    VArray<QvxScriptCharacter*> chain;
    // For c inside b inside the top a, the chain becomes c, b and top ends at a. The top is left
    // out because its part of the path comes from its kind and level, not from a name.
    QvxScriptCharacter* top = this;
    for (QvxScriptCharacter* up = ScriptParentOf(this); up; up = ScriptParentOf(up))
    {
        if (!chain.PushBack(top))
            return;
        top = up;
    }
    out->Clear();
    if (top->GetObjectType() == kVASObjectSprite)
    {
        char level[32];
        std::snprintf(level, sizeof(level), "_level%d", top->GetLevelNumber());
        out->Append(level);
    }
    // Names are given on the way (generated ones included) from the top down, as a walk
    // from the top would give them; the path is then written in one piece.
    size_t size = out->GetSize();
    for (uint32_t i = chain.Size(); i-- > 0;)
    {
        // This call may generate a name, so it has to come before the sizes are added up. The
        // second loop only reads the references made here, so the lengths it copies agree with the
        // size.
        QvxCharacterPathRef* ref = chain[i]->GetPathRef();
        // One more for the dot: _level0 takes 7, .menu 5 and .ok 3, so the buffer gets 15
        // characters.
        size += 1 + (ref ? ref->instanceName.GetSize() : 0);
    }
    // The character is itself the top, and the level name already written is its whole path.
    if (chain.IsEmpty())
        return;
    VArray<char> path;
    // Array sizes are 32-bit, so a longer path is given up. Here, and when memory runs out, out is
    // left with the top's part only.
    if (size > UINT32_MAX || !path.Resize(uint32_t(size)))
        return;
    char* at = path.Data();
    std::memcpy(at, out->ToCStr(), out->GetSize());
    at += out->GetSize();
    for (uint32_t i = chain.Size(); i-- > 0;)
    {
        QvxCharacterPathRef* ref = chain[i]->GetExistingPathRef();
        *at++ = '.';
        const size_t length = ref ? ref->instanceName.GetSize() : 0;
        if (length)
            std::memcpy(at, ref->instanceName.GetText(), length);
        at += length;
    }
    // The buffer has no terminating zero; the length has to be passed along.
    out->Assign(path.Data(), ptrdiff_t(size));
}

// Sets how the path is found later. A top character's path is its bare name; one directly under
// the top stores its path whole; a deeper one links to its parent's reference. Under _level0, b
// stores _level0.b while c inside b only points at b's record, so renaming b also changes the path
// of c without touching it.
void QvxScriptCharacter::LinkPathRef(QvxCharacterPathRef* ref, const VASAtom& name)
{
    // Both forms are cleared first, so a rename leaves no trace of the old path. Without a root or
    // its atom table the reference stays with neither.
    ref->SetParent(nullptr);
    ref->rootPath = VASAtom();
    QvxMovieRoot* root = GetMovieRoot();
    if (!root || !root->GetAtomTable())
        return;
    QvxScriptCharacter* scriptParent = ScriptParentOf(this);
    if (!scriptParent)
    {
        ref->rootPath = name;
        return;
    }
    if (ScriptParentOf(scriptParent))
    {
        // The path goes on from the parent's reference: nothing is put together now.
        ref->SetParent(scriptParent->GetPathRef());
        // No parent reference could be made, so the path is stored whole, as for a child of the
        // top.
        if (ref->GetParent())
            return;
    }
    // Below the top of a chain (a level's root) the path is kept whole: the top's own
    // path is short and depends on the top's kind, not on a name.
    VString path;
    scriptParent->AppendTargetPath(&path);
    path.Append(".");
    path.Append(name.GetText(), ptrdiff_t(name.GetSize()));
    ref->rootPath = VASAtom(root->GetAtomTable()->Intern(path.ToCStr(), path.GetSize()));
}

// Makes a reference and returns it without storing it; the caller puts it in m_pathRef. Null means
// memory ran out.
QvxCharacterPathRef* QvxScriptCharacter::MakePathRef(const VASAtom& name)
{
    // Ancestors without a reference get theirs first, from the top down, so that making
    // one never recurses up a deep chain. The top of the chain needs none: its path is
    // its kind's.
    VArray<QvxScriptCharacter*> missing;
    // Stops at the first ancestor that has a reference, since those above it were served when that
    // one was made, and leaves out the top.
    for (QvxScriptCharacter* up = ScriptParentOf(this); up && !up->m_pathRef && ScriptParentOf(up);
         up = ScriptParentOf(up))
        if (!missing.PushBack(up))
            return nullptr;
    // Last found is highest up. Going from there, each ancestor finds its parent's reference ready
    // and has nothing to collect itself.
    for (uint32_t i = missing.Size(); i-- > 0;)
        missing[i]->GetPathRef();
    void* memory = AllocFor(this, GetMovieRoot(), sizeof(QvxCharacterPathRef), &VAllocInfo::ActionScript);
    if (!memory)
        return nullptr;
    QvxCharacterPathRef* ref = new (memory) QvxCharacterPathRef();
    ref->character = this;
    // Both names start out equal. A later AssignInstanceName changes only the first,
    // AssignPlacedName both.
    ref->instanceName = name;
    ref->placedName = name;
    LinkPathRef(ref, name);
    return ref;
}

// Makes the reference on first need, with a generated name, so asking for a character's name or
// path can give it one. The result can be null when memory runs out, and callers test for it.
QvxCharacterPathRef* QvxScriptCharacter::GetPathRef()
{
    if (m_pathRef)
        return m_pathRef;
    QvxMovieRoot* root = GetMovieRoot();
    if (GetObjectType() == kVASObjectSprite && (GetFlags() & kQvxCharacterUnloaded))
    {
        // A dead sprite: values made from it find nothing.
        void* memory = AllocFor(this, root, sizeof(QvxCharacterPathRef), &VAllocInfo::ActionScript);
        if (!memory)
            return nullptr;
        m_pathRef = new (memory) QvxCharacterPathRef();
        if (root && root->GetRuntime())
            m_pathRef->instanceName = root->GetRuntime()->GetBuiltin(kVASBuiltinEmpty);
        return m_pathRef;
    }
    // Without a root no name can be generated and the reference gets an empty one.
    const VASAtom name = root ? root->GenerateInstanceName() : VASAtom();
    m_pathRef = MakePathRef(name);
    return m_pathRef;
}

VASAtom QvxScriptCharacter::GetName()
{
    QvxCharacterPathRef* ref = GetPathRef();
    return ref ? ref->instanceName : VASAtom();
}

VASAtom QvxScriptCharacter::GetTargetPath()
{
    QvxCharacterPathRef* ref = GetPathRef();
    return ref ? ref->MakeTargetPath() : VASAtom();
}

// The first name makes the reference; a later one changes it in place. An empty name does not
// clear kQvxScriptNoName.
void QvxScriptCharacter::AssignInstanceName(const VASAtom& name)
{
    if (!name.IsEmpty())
        m_scriptFlags &= ~kQvxScriptNoName;
    if (m_pathRef)
    {
        // A rename: values that hold the reference follow the new path; the name the
        // character was placed with stays.
        m_pathRef->instanceName = name;
        LinkPathRef(m_pathRef, name);
        NameChanged();
        return;
    }
    m_pathRef = MakePathRef(name);
}

void QvxScriptCharacter::AssignPlacedName(const VASAtom& name)
{
    // Comes first because it makes the reference, if there is none, that the placed name is stored
    // in.
    AssignInstanceName(name);
    if (m_pathRef)
        m_pathRef->placedName = name;
}

VASAtom QvxScriptCharacter::GetPlacedName()
{
    QvxCharacterPathRef* ref = GetPathRef();
    return ref ? ref->placedName : VASAtom();
}

// Script values that pointed at the other character find this one afterwards. The other is left
// with no reference and gets a newly generated name when one is next asked for.
void QvxScriptCharacter::TakeOverPathRef(QvxScriptCharacter* other)
{
    if (!other || other == this)
        return;
    if (m_pathRef)
    {
        // Values holding this character's former reference lose their target; they do not move on
        // to the new one.
        m_pathRef->character = nullptr;
        m_pathRef->Release();
    }
    // The count moves along with the pointer, so it is neither raised nor dropped.
    m_pathRef = other->m_pathRef;
    other->m_pathRef = nullptr;
    if (m_pathRef)
        m_pathRef->character = this;
    // The two may have different parents, and each parent's index of names has to be told.
    NameChanged();
    other->NameChanged();
}

void QvxScriptCharacter::NameChanged()
{
    // The parent clip finds its children by name through an index of their names. Renames
    // are rare; the cast asks the object itself, as other characters may answer the clip
    // type codes without being clips.
    if (QvxSprite* clip = dynamic_cast<QvxSprite*>(QvxCharacter::GetParent()))
        clip->GetChildren().ForgetNames();
}

VASScriptTarget* QvxScriptCharacter::GetParent()
{
    QvxCharacter* parent = QvxCharacter::GetParent();
    return parent ? parent->AsScriptCharacter() : nullptr;
}

VASScriptTarget* QvxScriptCharacter::GetRootMovie()
{
    QvxCharacter* root = GetRootMovieCharacter(false);
    return root ? root->AsScriptCharacter() : nullptr;
}

// --- Lists of the movie root ----------------------------------------------------------------

void QvxScriptCharacter::LinkIntoMovieRoot()
{
    QvxMovieRoot* root = GetMovieRoot();
    if (!root)
        return;
    // New characters go in at the head, so the list runs from the latest linked to the earliest. A
    // character must not be in it already: linking the head again would make it its own neighbour.
    QvxScriptCharacter* head = root->GetCharacterListHead();
    m_previousCharacter = nullptr;
    m_nextCharacter = head;
    if (head)
        head->m_previousCharacter = this;
    root->SetCharacterListHead(this);
    root->SetFlags(QvxMovieRoot::kFlagDisplayChanged);
}

void QvxScriptCharacter::AddToPlayList()
{
    QvxMovieRoot* root = GetMovieRoot();
    // While the root has a rebuild of the play list pending, nothing is linked here, and
    // RemoveFromPlayList leaves the neighbours alone in the same way.
    if (!root || (m_scriptFlags & kQvxScriptInPlayList) || (root->GetFlags() & QvxMovieRoot::kFlagRebuildPlayList))
        return;
    if ((GetFlags() & (kQvxCharacterUnloaded | kQvxCharacterUnloading)) || QvxCharacter::GetDepth() < kQvxNoDepth)
        return;
    // The play list keeps the order of the character list: after the nearest earlier
    // member.
    QvxScriptCharacter* before = m_previousCharacter;
    // With A, B, C, D in the character list and only A and D playing, adding C skips B, stops at A
    // and goes in between A and D. If no earlier one plays, it becomes the head.
    while (before && !(before->m_scriptFlags & kQvxScriptInPlayList))
        before = before->m_previousCharacter;
    if (before)
    {
        m_nextInPlayList = before->m_nextInPlayList;
        before->m_nextInPlayList = this;
    }
    else
    {
        m_nextInPlayList = root->GetPlayListHead();
        root->SetPlayListHead(this);
    }
    m_previousInPlayList = before;
    if (m_nextInPlayList)
        m_nextInPlayList->m_previousInPlayList = this;
    m_scriptFlags |= kQvxScriptInPlayList;
    root->SetFlags(QvxMovieRoot::kFlagDisplayChanged);
}

void QvxScriptCharacter::RemoveFromPlayList()
{
    // Makes repeated calls harmless; several removal paths come through here.
    if (!(m_scriptFlags & kQvxScriptInPlayList))
        return;
    QvxMovieRoot* root = GetMovieRoot();
    if (root && !(root->GetFlags() & QvxMovieRoot::kFlagRebuildPlayList))
    {
        // The list is linked both ways: a clip that stops among thousands of idle ones
        // does not search the character list for the member before it.
        QvxScriptCharacter* before = m_previousInPlayList;
        if (before)
            before->m_nextInPlayList = m_nextInPlayList;
        else
            root->SetPlayListHead(m_nextInPlayList);
        if (m_nextInPlayList)
            m_nextInPlayList->m_previousInPlayList = before;
    }
    // The character's own flag and links are cleared even during a pending rebuild, so none of
    // them point into the old list.
    m_scriptFlags &= ~kQvxScriptInPlayList;
    m_nextInPlayList = nullptr;
    m_previousInPlayList = nullptr;
    if (root)
        root->SetFlags(QvxMovieRoot::kFlagDisplayChanged);
}

// Takes the character off the pre-pass, the play list and the character list. It can be called
// twice, as PrepareUnload and then OnRemoved do.
void QvxScriptCharacter::UnlinkFromMovieRoot()
{
    QvxMovieRoot* root = GetMovieRoot();
    if (m_scriptFlags & kQvxScriptInPrePass)
    {
        if (root)
            root->RemoveFromPrePass(this);
        m_scriptFlags &= ~kQvxScriptInPrePass;
    }
    RemoveFromPlayList();
    // The head is moved on before the links are cleared below, as the next member is read from
    // them.
    if (root && root->GetCharacterListHead() == this)
        root->SetCharacterListHead(m_nextCharacter);
    if (m_previousCharacter)
        m_previousCharacter->m_nextCharacter = m_nextCharacter;
    if (m_nextCharacter)
        m_nextCharacter->m_previousCharacter = m_previousCharacter;
    // With both links null and the head elsewhere, a second call finds nothing left to unhook.
    m_nextCharacter = nullptr;
    m_previousCharacter = nullptr;
    if (root)
        root->SetFlags(QvxMovieRoot::kFlagDisplayChanged);
}

// --- Dragging ----------------------------------------------------------------------------------

void QvxScriptCharacter::FollowMouseDrag()
{
    QvxMovieRoot* root = GetMovieRoot();
    if (!root)
        return;
    const QvxDragInfo drag = root->GetDragInfo();
    if (drag.character != static_cast<VASScriptTarget*>(this))
        return;
    VPointF mouse = root->GetMousePosition(0);
    VPointF local = mouse;
    // The position is relative to the parent, so the mouse point is brought from the root's space
    // into the parent's. Without a parent it is used as it is.
    if (QvxCharacter* parent = QvxCharacter::GetParent())
    {
        VMatrix2D world;
        parent->ComputeWorldMatrix(&world);
        world.InverseTransformPoint(local, mouse);
    }
    float x = local.x + drag.offsetX;
    float y = local.y + drag.offsetY;
    if (drag.constrain)
    {
        // With limits 0 and 2000, an x of 2500 becomes 2000 and one of -50 becomes 0. If the
        // limits are crossed, left and top win.
        x = std::fmax(drag.left, std::fmin(drag.right, x));
        y = std::fmax(drag.top, std::fmin(drag.bottom, y));
    }
    // Given up before the writes, so the parts exist when the two properties are set and the
    // timeline no longer leads.
    SetFollowsTimeline(false);
    // Twips become pixels, 20 to one: an x of 2000 is written as 100.
    SetProperty(kQvxMemberX, VASVariant(double(x) / 20.0), false);
    SetProperty(kQvxMemberY, VASVariant(double(y) / 20.0), false);
}

// --- Script face --------------------------------------------------------------------------

bool QvxScriptCharacter::SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value,
                                   uint8_t attributes)
{
    // The order matters: a built-in property that takes the value ends the call and is not stored
    // on the object. Extension members and the prototype name are acted on and then stored as
    // well.
    VASRuntime* runtime = ctx.GetRuntime();
    const uint32_t member = LookupBuiltinMemberId(runtime, name);
    if (member != kQvxMemberNone)
    {
        // Ids below 32 are the properties that have a bit in the property mask. If the write is
        // refused, the value goes on to the steps below.
        if (member < 32 && SetPropertyIn(ctx, int(member), value, false))
            return true;
        // The extensions' members are kept by the character and also stored as members.
        if (runtime && runtime->GetExtensionState() == 1)
            SetExtensionMember(ctx, member, value);
    }
    if (runtime && value.GetType() != kVASTypeUnset)
    {
        const VASAtom& proto = runtime->GetBuiltin(kVASBuiltinProto);
        // From version 7 on, names are case-sensitive; for older movies the prototype name counts
        // in any mix of case.
        const bool isProto = ctx.GetVersion() >= 7 ? name == proto : VASAtom::EqualsIgnoreCase(name, proto);
        if (isProto)
            SetProtoLink(ctx.GetLookup(), value.GetObject());
    }
    VASScriptObject* object = GetScriptObject();
    return object && object->SetMember(ctx, name, value, attributes);
}

bool QvxScriptCharacter::GetMember(VASRunContext& ctx, const VASAtom& name, VASVariant* out)
{
    (void)ctx;
    (void)name;
    (void)out;
    return false;
}

bool QvxScriptCharacter::FindMember(const VASLookupContext& lookup, const VASAtom& name, VASVariant* out)
{
    VASScriptObject* object = GetScriptObject();
    return object && object->FindMember(lookup, name, out);
}

bool QvxScriptCharacter::DeleteMember(const VASLookupContext& lookup, const VASAtom& name)
{
    const uint32_t member = LookupBuiltinMemberId(lookup.runtime, name);
    // The range test comes before the shift, which would be undefined for 32 or more.
    if (member < 32 && (GetPropertyMask() >> member) & 1)
    {
        // An explicit hand-cursor setting may be dropped; the other properties stay.
        if (member != kQvxMemberUseHandCursor)
            return false;
        // Both bits go: the value and the mark that it was set, so the character is again one
        // without a setting of its own.
        m_scriptFlags &= ~(kQvxScriptHandCursor | kQvxScriptHandCursorSet);
        return true;
    }
    VASScriptObject* object = GetScriptObject();
    return object && object->DeleteMember(lookup, name);
}

bool QvxScriptCharacter::SetMemberFlags(const VASLookupContext& lookup, const VASAtom& name, uint8_t attributes)
{
    VASScriptObject* object = GetScriptObject();
    return object && object->SetMemberFlags(lookup, name, attributes);
}

bool QvxScriptCharacter::Watch(const VASLookupContext& lookup, const VASAtom& name, const VASClosureRef& callback,
                               const VASVariant& userData)
{
    VASScriptObject* object = GetScriptObject();
    return object && object->Watch(lookup, name, callback, userData);
}

bool QvxScriptCharacter::Unwatch(const VASLookupContext& lookup, const VASAtom& name)
{
    VASScriptObject* object = GetScriptObject();
    return object && object->Unwatch(lookup, name);
}

void QvxScriptCharacter::VisitMembers(const VASLookupContext& lookup, VASMemberVisitor& visitor, uint32_t flags,
                                      VASScriptable* owner)
{
    if (VASScriptObject* object = GetOrCreateScriptObject())
        object->VisitMembers(lookup, visitor, flags, owner ? owner : this);
}

bool QvxScriptCharacter::HasMember(const VASLookupContext& lookup, const VASAtom& name, bool searchPrototypes)
{
    const uint32_t member = LookupBuiltinMemberId(lookup.runtime, name);
    // Answered from the mask alone, so a built-in property is found even when there is no script
    // object.
    if (member < 32 && (GetPropertyMask() >> member) & 1)
        return true;
    VASScriptObject* object = GetScriptObject();
    return object && object->HasMember(lookup, name, searchPrototypes);
}

bool QvxScriptCharacter::SetMemberRaw(const VASLookupContext& lookup, const VASAtom& name, const VASVariant& value,
                                      uint8_t attributes)
{
    // Character properties and the prototype link are the character's own; every other
    // name is stored on the object as it stands, so addProperty keeps its getter and
    // setter instead of passing the property through a setter or a watch callback.
    VASRuntime* runtime = lookup.runtime;
    // Ids of 32 and up count as the character's own only while the extensions are on, the same
    // condition SetMember uses.
    const uint32_t member = LookupBuiltinMemberId(runtime, name);
    const bool property = member < 32 ? ((GetPropertyMask() >> member) & 1) != 0
                                      : member != kQvxMemberNone && runtime && runtime->GetExtensionState() == 1;
    const bool isProto = runtime && VASAtom::EqualsIgnoreCase(name, runtime->GetBuiltin(kVASBuiltinProto));
    if (property || isProto)
    {
        // SetMember needs a full run context, and only a lookup is at hand. If none can be had,
        // the write fails.
        ScopedContext scope(this);
        return scope.Get() && SetMember(*scope.Get(), name, value, attributes);
    }
    VASScriptObject* object = GetOrCreateScriptObject();
    return object && object->SetMemberRaw(lookup, name, value, attributes);
}

bool QvxScriptCharacter::GetMemberRaw(const VASLookupContext& lookup, const VASAtom& name, VASVariant* out)
{
    (void)lookup;
    ScopedContext scope(this);
    return scope.Get() && GetMember(*scope.Get(), name, out);
}

// Kept in two places: on the script object, if there is one, and on the character, where
// GetMemberWithoutObject can read it when there is no object.
void QvxScriptCharacter::SetProtoLink(const VASLookupContext& lookup, VASScriptObject* prototype)
{
    if (VASScriptObject* object = GetScriptObject())
        object->SetProtoLink(lookup, prototype);
    SetCharacterPrototype(prototype);
}

// Answers reads for a character that has no script object: the prototype name first, then the
// prototype's members, then the global object. A prototype member that shares the global's name
// therefore wins.
bool QvxScriptCharacter::GetMemberWithoutObject(VASRunContext& ctx, const VASAtom& name, VASVariant* out)
{
    VASRuntime* runtime = ctx.GetRuntime();
    if (!runtime)
        return false;
    const bool caseSensitive = ctx.GetVersion() >= 7;
    if (name.EqualsVersioned(runtime->GetBuiltin(kVASBuiltinProto), caseSensitive))
    {
        if (VASScriptObject* prototype = GetPrototype())
            out->SetObject(prototype);
        else
            out->SetUndefined();
        // The name counts as found even without a prototype, and the value is then undefined.
        return true;
    }
    if (VASScriptObject* prototype = GetPrototype())
        if (prototype->GetMember(ctx, name, out))
            return true;
    if (name.EqualsVersioned(runtime->GetBuiltin(kVASBuiltinGlobal), caseSensitive) && runtime->GetGlobal())
    {
        out->SetObject(runtime->GetGlobal());
        return true;
    }
    return false;
}

void QvxScriptCharacter::SetCharacterPrototype(VASScriptObject* prototype)
{
    // The new object is counted before the old one is released, so setting the same prototype
    // again cannot free it in between.
    if (prototype)
        prototype->AddRef();
    VASScriptObject* old = m_prototype;
    // Replaced before the release, so anything the release sets off already sees the new link.
    m_prototype = prototype;
    if (old)
        old->ReleaseChecked();
}

bool QvxScriptCharacter::ExecuteEvent(const VASEventId& event)
{
    QvxMovieRoot* root = GetMovieRoot();
    // The key trackers belong to the root; without one the event is still dispatched, with none.
    return QvxEventDispatch::ExecuteEvent(this, m_eventHandlers, event, root ? &root->GetKeyTrackers() : nullptr);
}

bool QvxScriptCharacter::HasEventHandler(const VASEventId& event) const
{
    return m_eventHandlers && m_eventHandlers->Has(event);
}

bool QvxScriptCharacter::RunEventHandlers(VASRunContext& ctx, const VASEventId& event)
{
    return QvxEventDispatch::RunEventHandlers(ctx, this, m_eventHandlers, event);
}

bool QvxScriptCharacter::AddEventHandler(const VASEventId& event, const VASVariant& handler)
{
    return EnsureEventHandlers() && m_eventHandlers->Add(event, handler);
}

bool QvxScriptCharacter::AddClipEventHandlers(const VASEventId& event, const VASVariant& handler)
{
    return EnsureEventHandlers() && m_eventHandlers->AddClipEventHandlers(event, handler);
}

// A null or empty source clears the handlers here and counts as success.
bool QvxScriptCharacter::CopyEventHandlers(const QvxEventHandlerTable* other)
{
    if (!other || other->Size() == 0)
    {
        ClearEventHandlers();
        return true;
    }
    return EnsureEventHandlers() && m_eventHandlers->Copy(*other);
}

void QvxScriptCharacter::ClearEventHandlers()
{
    if (!m_eventHandlers)
        return;
    // The table was built in place on a heap block, so destroying it and freeing the block are two
    // steps.
    m_eventHandlers->~QvxEventHandlerTable();
    VMemory::GlobalHeap->Free(m_eventHandlers);
    m_eventHandlers = nullptr;
}

// Makes the table when the first handler is added. After a failed allocation the pointer stays
// null, so the next call tries again.
bool QvxScriptCharacter::EnsureEventHandlers()
{
    if (m_eventHandlers)
        return true;
    QvxMovieRoot* root = GetMovieRoot();
    void* place = AllocFor(this, root, sizeof(QvxEventHandlerTable), &VAllocInfo::ActionScript);
    m_eventHandlers = place ? new (place) QvxEventHandlerTable(root ? root->GetHeap() : nullptr) : nullptr;
    return m_eventHandlers != nullptr;
}

void QvxScriptCharacter::OnFocusChange(bool gained, VASScriptTarget* other, uint32_t controller, uint32_t reason)
{
    (void)reason;
    QvxEventDispatch::OnFocusChange(this, gained, other, controller);
}

bool QvxScriptCharacter::CallFunction(const VASVariant& function, const VASVariant* args, uint32_t count)
{
    return QvxEventDispatch::CallFunction(this, function, args, count);
}

bool QvxScriptCharacter::CallNative(VASNativeMethod method, const VASVariant* args, uint32_t count)
{
    return QvxEventDispatch::CallNative(this, method, args, count);
}

// --- Placement for the geometry classes --------------------------------------------------

bool QvxScriptCharacter::GetPlacementMatrix(VMatrix2D* out)
{
    *out = GetMatrix();
    return true;
}

bool QvxScriptCharacter::GetPlacementColorTransform(VColorTransform* out)
{
    *out = GetColorTransform();
    return true;
}

bool QvxScriptCharacter::GetPlacedBounds(VRectF* out)
{
    GetBounds(out, GetMatrix());
    return true;
}

bool QvxScriptCharacter::SetPlacementMatrix(const VMatrix2D& matrix)
{
    AssignMatrix(matrix);
    // The parts scripts read (_x, _xscale, _rotation ...) are taken from the new matrix,
    // which later part writes start from.
    QvxTransformParts parts;
    // Starting from the present parts keeps the fields that a matrix does not supply.
    GetTransformParts(&parts);
    // Positions are cut to whole twips towards zero: 101.7 becomes 101 and -101.7 becomes -101.
    parts.x = VAS_TruncateToInt32(double(matrix.tx));
    parts.y = VAS_TruncateToInt32(double(matrix.ty));
    // atan2 copes with an sx of 0: sx 0 and shy 1 give 90 degrees.
    parts.rotation = std::atan2(double(matrix.shy), double(matrix.sx)) * 180.0 / 3.141592653589793;
    // The length of the transformed x axis, in percent: sx 1.5 and shy 2 give 2.5, so 250.
    parts.xScale = std::sqrt(double(matrix.sx) * matrix.sx + double(matrix.shy) * matrix.shy) * 100.0;
    parts.yScale = std::sqrt(double(matrix.shx) * matrix.shx + double(matrix.sy) * matrix.sy) * 100.0;
    parts.matrix = matrix;
    SetTransformParts(parts);
    return true;
}

bool QvxScriptCharacter::SetPlacementColorTransform(const VColorTransform& transform)
{
    SetColorTransformNotify(transform);
    // The colour now comes from a script, so the timeline gives up its lead. The call also makes
    // the parts if there are none and marks the display as changed.
    SetFollowsTimeline(false);
    return true;
}

// Stores the parent's setting in the given flag, passes it further down by one of two routes
// chosen by eight, and then corrects this character's place on the play list.
void QvxScriptCharacter::TakeNoAdvanceFromParent(uint32_t flag, bool on, bool eight)
{
    const uint32_t flags = GetScriptFlags();
    SetScriptFlags(on ? (flags | flag) : (flags & ~flag));
    if (eight)
        PropagateNoAdvance8();
    else
        PropagateNoAdvance4();
    // Negative means it should leave the play list, positive that it should join, and zero that it
    // stays as it is. Asked only after the flag is stored, so the answer can take it into account.
    const int need = GetAdvanceNeed((GetScriptFlags() & kQvxScriptInPlayList) != 0);
    if (need < 0)
        RemoveFromPlayList();
    else if (need > 0)
        AddToPlayList();
}
