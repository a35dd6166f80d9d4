#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/heap/VPrefetch.h"
#include "player/QvxBuiltinMember.h"
#include "player/QvxCharacter.h"
#include "render/QvxFilterDesc.h"
#include "render/QvxRenderer.h"
#include "script/vm/VASCallInfo.h"
#include "script/vm/VASEventId.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASScriptTarget.h"

class QvxEditTextField;
class QvxEventHandlerTable;
class VASActionBlock;
class VASAtomTable;
class QvxMovieDefinition;
class VASScriptObject;
struct QvxTabRecord;
struct QvxTransformParts;

// Bits of a script character's flag word (0x5011 at construction: visible, enabled,
// follows the timeline, no instance name yet).
enum : uint32_t
{
    kQvxScriptVisible = 0x1,
    kQvxScriptInvisibleByAlpha = 0x2,
    kQvxScriptNoAdvance = 0x4,           // set by script ("noAdvance")
    kQvxScriptNoAdvanceInherited = 0x8,  // passed down from an ancestor
    kQvxScriptEnabled = 0x10,
    kQvxScriptTabEnabled = 0x20,
    kQvxScriptTabEnabledSet = 0x40,
    kQvxScriptFocusRect = 0x80,
    kQvxScriptFocusRectSet = 0x100,
    kQvxScriptHandCursor = 0x200,
    kQvxScriptHandCursorSet = 0x400,
    kQvxScriptHitTestDisabled = 0x800,
    kQvxScriptFollowsTimeline = 0x1000,
    kQvxScriptTrackAsMenu = 0x2000,
    kQvxScriptNoName = 0x4000,
    kQvxScriptUsedAsMask = 0x8000,
    kQvxScriptInheritedModeShift = 16,
    kQvxScriptInheritedModeMask = 0x30000,
    kQvxScriptAdvanceEveryTick = 0x40000,
    kQvxScriptInPlayList = 0x80000,
    kQvxScriptTimelineReclaims = 0x100000,
    kQvxScriptInPrePass = 0x200000,
    kQvxScriptInitialFlags = 0x5011,
};

// What the off-screen pass kept of a filtered character: the image of its content through
// every filter but the last (one reference), where the image lies on the stage (twips) and
// its size (pixels). The display draws it, through the last filter, in place of the
// content until the next off-screen pass or a change of filters.
struct QvxFilterCache
{
    QvxRenderTarget* image = nullptr;
    VRectF bounds;
    uint32_t width = 0;
    uint32_t height = 0;
};

// The character's kept filters: the list handed to SetFilters, whether its last entry
// was added for the renderer, whether the character is drawn with filters, the
// effective list the display applies to a kept image, and that image.
struct QvxCharacterFilters : VHeapObject
{
    QvxCharacterFilters() = default;
    QvxCharacterFilters(const QvxCharacterFilters&) = delete;
    QvxCharacterFilters& operator=(const QvxCharacterFilters&) = delete;
    ~QvxCharacterFilters() override { DropCache(); }
    void DropCache()
    {
        if (cache.image)
            cache.image->Release();
        cache = QvxFilterCache();
    }

    QvxFilterDescArray filters;
    QvxFilterDescArray effective;
    bool lastAdded = false;
    bool hasFilters = false;
    QvxFilterCache cache;
};

// A character that scripts can see: sprites, buttons and text fields derive from it. To
// the script machine it is a VASScriptTarget: members named like "_x" or "tabEnabled"
// map to built-in member numbers and become property reads and writes (GetProperty and
// SetProperty, in QvxCharacterProperties.cpp); other members live on the character's
// script object, which the sub-classes make. It keeps the script-visible switches in a
// 32-bit flag word, the focus-group mask, tab index, blend mode, filters, the transform
// parts a script set, and its path reference, whose target path ("_level0.a.b") lets
// script values find the character again after it was replaced.
//
// Characters are counted plainly and belong to their movie's thread.
class QvxScriptCharacter : public QvxCharacter, public VASScriptTarget
{
public:
    // `definition` may be null (a character made at run time).
    QvxScriptCharacter(QvxMovieDefinition* definition, QvxCharacter* parent, uint32_t id);

    // The built-in member number of a name (0 to 114), or kQvxMemberNone. Names marked
    // as built-in members are found by identity; underscore names also without regard
    // to case ("_X" finds "_x"; "TEXT" is no member).
    // Most names looked up are a script's own: a name neither marked nor starting with an
    // underscore is none, answered in line.
    static uint32_t LookupBuiltinMemberId(VASRuntime* runtime, const VASAtom& name)
    {
        if (!MayNameBuiltinMember(name.GetNode()))
            return kQvxMemberNone;
        return FindBuiltinMemberId(runtime, name);
    }
    // Whether a name may be a built-in member or another special name of a character:
    // one marked as a member, or one starting with an underscore (as __proto__ and the
    // names matched without regard to case do). A null node may be anything.
    static bool MayNameBuiltinMember(const VASAtomNode* node)
    {
        return !node || (node->hashAndFlags & VASAtomNode::kFlagCharacterMember) || node->text[0] == '_';
    }
    // The name of a built-in member number ("" past the table).
    static const char* GetBuiltinMemberName(uint32_t member) { return QvxBuiltinMemberName(member); }
    // Fills the runtime's built-in member table, marking each name's atom.
    static void InitBuiltinMemberTable(VASRuntime* runtime);

    // The QvxFilterDesc a script filter object carries; false for an object that is no
    // filter. The built-in filter classes install it; until then no object is a filter.
    using FilterDescReader = bool (*)(VASScriptObject* object, QvxFilterDesc* out);
    static void SetFilterDescReader(FilterDescReader reader);
    static bool ReadFilterDesc(VASScriptObject* object, QvxFilterDesc* out);

    // --- Character ---------------------------------------------------------------------
    QvxScriptCharacter* AsScriptCharacter() override { return this; }
    // The edit-text operations of a text field; null for every other character.
    virtual QvxEditTextField* AsEditTextField() { return nullptr; }
    // The character's movie root (GetMovieRoot) as the script machine sees it; text and
    // the script classes, which never see the root's class, take its roles from this
    // (QvxMovieFocus::Of and the like).
    VASScriptRoot* GetScriptRoot() override;
    QvxMovieDefinition* GetMovieDefinition() override;
    void ColorTransformChanged() override;
    bool IsShown() const override { return (m_scriptFlags & kQvxScriptVisible) != 0; }
    uint32_t GetBlendMode() const override { return m_blendMode; }
    void SetBlendMode(uint32_t mode) override;
    bool IsTimelineReclaimable() const override { return (m_scriptFlags & kQvxScriptTimelineReclaims) != 0; }
    bool FollowsTimeline() const override { return (m_scriptFlags & kQvxScriptFollowsTimeline) != 0; }
    void SetFollowsTimeline(bool follows) override;
    void SetFilters(const QvxFilterDesc* filters, uint32_t count) override;
    void RefreshFilters() override;
    bool IsUsedAsMask() const override { return (m_scriptFlags & kQvxScriptUsedAsMask) != 0; }
    void SetInheritedMode(uint32_t mode) override;
    uint32_t GetInheritedMode() const override;
    void OnRemoved() override;
    bool PrepareUnload() override;
    const char* GetInstanceName() const override;
    QvxTransformParts* GetKeptTransformParts() const override { return m_parts; }
    bool SetTransformParts(const QvxTransformParts& parts) override;

    uint32_t GetScriptFlags() const { return m_scriptFlags; }
    void SetScriptFlags(uint32_t flags) { m_scriptFlags = flags; }
    int16_t GetTabIndex() const { return m_tabIndex; }
    uint16_t GetFocusGroupMask() const { return m_focusGroupMask; }
    void SetFocusGroupMaskValue(uint16_t mask) { m_focusGroupMask = mask; }
    const QvxCharacterFilters* GetFilterRecord() const { return m_filters; }
    QvxCharacterFilters* GetFilterRecord() { return m_filters; }
    QvxEventHandlerTable* GetEventHandlers() const { return m_eventHandlers; }

    // --- Event handlers ----------------------------------------------------------------
    // The clip-event handlers live in a table made with the first one; an event runs them
    // and then the member function named after the event.
    virtual bool ExecuteEvent(const VASEventId& event);
    bool HasEventHandler(const VASEventId& event) const;
    bool RunEventHandlers(VASRunContext& ctx, const VASEventId& event);
    bool AddEventHandler(const VASEventId& event, const VASVariant& handler);
    // One handler per code bit of a clip-event record, lowest bit first.
    bool AddClipEventHandlers(const VASEventId& event, const VASVariant& handler);
    // Replaces the own handlers with copies of `other`'s (null: none).
    bool CopyEventHandlers(const QvxEventHandlerTable* other);
    void ClearEventHandlers();
    // Runs an action buffer for the character (sprites run it in their run context; the
    // others have no actions of their own).
    virtual void ExecuteActionBuffer(VASActionBlock* block) { (void)block; }
    // An event travelling down the display list: sprites pass it to their children
    // first; the others take it when shown.
    virtual void PropagateEvent(const VASEventId& event)
    {
        if (IsShown())
            OnEvent(event);
    }
    // A key travelling down the display list: sprites pass it to their children first;
    // the others take it as a key event. `handled` is the one flags word of the whole
    // walk (every level), so a key press taken once is not fired again further on.
    virtual void PropagateKey(const VASEventId& key, uint32_t controller, uint32_t* handled)
    {
        (void)controller;
        OnKeyEvent(key, handled);
    }
    // Calls a function with the character as `this`; false without a function.
    bool CallFunction(const VASVariant& function, const VASVariant* args, uint32_t count);
    bool CallNative(VASNativeMethod method, const VASVariant* args, uint32_t count);

    // --- Script-visible switches ---------------------------------------------------------
    void SetVisible(bool visible);
    void SetEnabledFlag(bool enabled) { SetScriptFlag(kQvxScriptEnabled, enabled); }
    void SetTrackAsMenuFlag(bool on) { SetScriptFlag(kQvxScriptTrackAsMenu, on); }
    void SetTabEnabledFlag(bool on) { SetExplicit(kQvxScriptTabEnabled, kQvxScriptTabEnabledSet, on); }
    void SetHandCursorFlag(bool on) { SetExplicit(kQvxScriptHandCursor, kQvxScriptHandCursorSet, on); }
    void SetFocusRectFlag(bool on) { SetExplicit(kQvxScriptFocusRect, kQvxScriptFocusRectSet, on); }
    void SetTopmostFlag(bool on);
    // Whether a sprite takes mouse events as a button (it has button handlers).
    virtual bool ActsAsButton() { return false; }

    // Focus groups: the mask (the parent's when 0, resolved and kept on first use) has
    // the bit of the controller's group.
    virtual bool AllowsFocusGroup(uint32_t controller);
    virtual bool ParentAllowsFocusGroup(uint32_t controller);
    virtual void OnFocusGroupMaskChanged(uint16_t mask) { (void)mask; }

    // Play-list membership: -1 leave, 0 keep, 1 join.
    virtual int GetAdvanceNeed(bool inPlayList)
    {
        (void)inPlayList;
        return 0;
    }
    // Sprites and buttons copy the no-advance flags to their children.
    virtual void PropagateNoAdvance8() {}
    virtual void PropagateNoAdvance4() {}
    // Sets or clears a no-advance `flag` handed down by a parent, passes it on to this
    // character's own children (the eight or the four form) and fixes its play-list
    // membership.
    void TakeNoAdvanceFromParent(uint32_t flag, bool on, bool eight);

    // The character's script object (sprites and buttons make one); null here.
    virtual VASScriptObject* GetScriptObject() { return nullptr; }
    virtual VASScriptObject* GetOrCreateScriptObject() { return GetScriptObject(); }
    // Takes the other's transform parts (its event handlers are copied beside this).
    virtual void CopyStateFrom(QvxScriptCharacter* other);
    // Takes the other's depth, creation frame, colour transform, matrix, transform parts
    // and clip events: a loaded movie standing in for a character, which the timeline
    // still knows as the one it placed.
    void CopyPlacementFrom(QvxScriptCharacter* other);
    // Whether the focus rectangle is drawn: the explicit "_focusrect" when set, else the
    // answer of the character's root movie, which says yes by default.
    bool GetFocusRect();
    // Reads "prototype" of the constructor in the character's environment and makes it
    // the face's prototype.
    void AssignPrototypeFromConstructor(VASScriptObject* constructor);
    // Links the character itself to a prototype without making or touching its script
    // object (a character that makes its object on first need).
    void SetCharacterPrototype(VASScriptObject* prototype);
    // The member read of a character that has no script object yet: "__proto__" answers
    // the prototype (undefined without one), other names are looked up on the prototype,
    // and "_global" answers the global object.
    bool GetMemberWithoutObject(VASRunContext& ctx, const VASAtom& name, VASVariant* out);

    // The host's callback and its user data word.
    using HostCallback = uint32_t (*)(uint32_t userData);
    void SetHostCallback(HostCallback callback, uint32_t userData)
    {
        m_hostCallback = callback;
        m_hostUserData = userData;
    }
    uint32_t CallHostCallback() { return m_hostCallback ? m_hostCallback(m_hostUserData) : 0; }

    // --- Input and focus ---------------------------------------------------------------
    // What the movie root's input processing, its keyboard focus and the mouse tracking
    // of button-like characters ask of a character. Sprites, buttons and text fields
    // override them; the defaults suit a character that takes no input.

    // Why a focus changed hands.
    static constexpr uint32_t kFocusByMouse = 1;
    static constexpr uint32_t kFocusByKeyOrScript = 2;
    // Cursor types a character asks for under the mouse.
    static constexpr uint32_t kCursorArrow = 0;
    static constexpr uint32_t kCursorHand = 1;
    static constexpr uint32_t kCursorIBeam = 2;
    // Set in OnKeyEvent's `handled` once a key press (0x20000) took the key.
    static constexpr uint32_t kKeyPressHandled = 0x10000;

    // A button transition (press, release, roll and drag events, key press) from the
    // mouse tracking or the key handling; true when handled.
    virtual bool FireEvent(const VASEventId& event) { return OnEvent(event); }
    // A key down or up (0x40, 0x80) for this character; `handled` collects
    // kKeyPressHandled across the characters one key reaches.
    virtual bool OnKeyEvent(const VASEventId& event, uint32_t* handled)
    {
        (void)handled;
        return OnEvent(event);
    }
    // A typed character for the character that holds the focus; true when taken.
    virtual bool OnCharEvent(uint32_t charCode, uint32_t controller)
    {
        (void)charCode;
        (void)controller;
        return false;
    }
    // The wheel turned over the character by `delta` (-128 to 127); true when taken.
    virtual bool OnMouseWheel(int delta)
    {
        (void)delta;
        return false;
    }
    // The cursor the character wants under the mouse.
    virtual uint32_t GetCursorType() { return UsesHandCursor() ? kCursorHand : kCursorArrow; }
    virtual bool UsesHandCursor() { return false; }

    // Whether Tab stops at the character (a text field: whether it is tabable).
    virtual bool IsTabEnabled() { return false; }
    // Whether the character may take the focus (a text field: whether it is focusable).
    virtual bool IsFocusEnabled() { return true; }
    // Whether the focused character gives the focus up when the mouse is pressed on
    // something that cannot take it.
    virtual bool ReleasesFocusOnClick() { return false; }
    // Appends the focusable characters below this one to the record.
    virtual void CollectTabStops(QvxTabRecord* record) { (void)record; }
    // The focus moved to (gained) or from this character; `other` had or takes it.
    // Runs "onSetFocus" / "onKillFocus".
    virtual void OnFocusChange(bool gained, VASScriptTarget* other, uint32_t controller,
                               uint32_t reason = kFocusByKeyOrScript);
    // The character is about to take the keyboard focus of the controller; true when it
    // raised an event for it.
    virtual bool OnKeyboardFocusIn(uint32_t controller)
    {
        (void)controller;
        return false;
    }
    // The character is to lose the focus to `newFocus` (may be null); false refuses.
    virtual bool OnKeyboardFocusOut(QvxScriptCharacter* newFocus, uint32_t controller, uint32_t reason)
    {
        (void)newFocus;
        (void)controller;
        (void)reason;
        return true;
    }
    // The focus rectangle's bounds: the content under the identity.
    virtual void GetFocusBounds(VRectF* out) { GetBounds(out, VMatrix2D()); }
    // How many mice are over or pressed on the character (the mouse tracking keeps it).
    uint8_t GetMouseOverCount() const { return m_mouseOverCount; }
    void SetMouseOverCount(uint8_t count) { m_mouseOverCount = count; }

    // --- Properties (QvxCharacterProperties.cpp) ---------------------------------------
    // Bit n: the class answers property number n (0 to 31).
    virtual uint32_t GetPropertyMask() const { return 0; }
    // Writes and reads a property by number; false when the class does not answer it.
    // With `logInvalid`, numbers outside 0 to 21 are logged. Values convert in the
    // character's run context.
    virtual bool SetProperty(int number, const VASVariant& value, bool logInvalid);
    virtual bool GetProperty(int number, VASVariant* out, bool logInvalid);
    bool SetPropertyIn(VASRunContext& ctx, int number, const VASVariant& value, bool logInvalid);
    bool GetPropertyIn(VASRunContext& ctx, int number, VASVariant* out, bool logInvalid);
    // "hitTestDisable" as clips and buttons keep it: the script flag, read and written only
    // while the script extensions are on (false otherwise).
    bool GetHitTestDisable(VASRunContext& ctx, VASVariant* out);
    bool SetHitTestDisable(VASRunContext& ctx, const VASVariant& value);
    // "scale9Grid" as clips and buttons keep it, from SWF 8 on (false below, where the name
    // is an ordinary member): read, a new flash.geom.Rectangle of the grid's corners in
    // pixels (false without a grid); written, a Rectangle sets the corners and any other
    // value drops the grid, the character then staying inside one only while an ancestor
    // has one. The caller passes the change on to what the character holds.
    bool GetScale9GridRectangle(VASRunContext& ctx, VASVariant* out);
    bool SetScale9GridFromValue(VASRunContext& ctx, const VASVariant& value);
    // The matrix of the kept parts' scales and rotation applied to the matrix the parts
    // were taken from; the special factors of zero scales are passed in.
    void RebuildMatrixFromParts(const double* factorX, const double* factorY);

    // --- Names and lists -----------------------------------------------------------------
    // The target path: the parent's, ".", the instance name; a parentless sprite gives
    // "_level{n}", any other parentless character nothing.
    void AppendTargetPath(VString* out);
    virtual int GetLevelNumber() const { return 0; }
    void AssignInstanceName(const VASAtom& name);
    void AssignPlacedName(const VASAtom& name);
    VASAtom GetPlacedName();
    void TakeOverPathRef(QvxScriptCharacter* other);
    QvxCharacterPathRef* GetExistingPathRef() const { return m_pathRef; }

    void LinkIntoMovieRoot();
    void UnlinkFromMovieRoot();
    void AddToPlayList();
    void RemoveFromPlayList();
    QvxScriptCharacter* GetNextCharacter() const { return m_nextCharacter; }
    QvxScriptCharacter* GetPreviousCharacter() const { return m_previousCharacter; }
    QvxScriptCharacter* GetNextInPlayList() const { return m_nextInPlayList; }
    // Asks the processor to fetch the records an event of the character reaches (its
    // handlers, path and kept transform) while other work runs: with thousands of clips
    // each of these is a memory wait otherwise. Changes nothing.
    void PrefetchEventRecords() const
    {
        if (m_eventHandlers)
            __builtin_prefetch(m_eventHandlers);
        if (m_pathRef)
            __builtin_prefetch(m_pathRef);
        if (m_parts)
            __builtin_prefetch(m_parts);
    }
    // Asks for the lines of the character object itself: an event reads its flags, its
    // play state, its run context and its placement, spread over the whole object. The
    // span is that of a sprite, the largest character; past a smaller one it only
    // fetches neighbouring memory. Changes nothing.
    static constexpr uint32_t kPrefetchSpan = 896;
    void PrefetchObject() const
    {
        VPrefetchSpan(static_cast<const QvxCharacter*>(this), kPrefetchSpan);
    }

    // Moves the character after the mouse while the movie root's drag record names it.
    void FollowMouseDrag();
    // MovieClip.getDepth: the depth less 16384.
    int32_t GetScriptDepth() const { return QvxCharacter::GetDepth() - 16384; }

    // --- VASScriptTarget -----------------------------------------------------------------
    void AddRef() override { VRefCountedPlain::AddRef(); }
    void Release() override { VRefCountedPlain::Release(); }
    QvxCharacterPathRef* GetPathRef() override;
    VASAtom GetName() override;
    VASAtom GetTargetPath() override;
    uint8_t GetSwfVersion() override { return GetMovieVersion(); }
    uint32_t GetCharacterFlags() override { return GetFlags(); }
    int GetDepth() override { return QvxCharacter::GetDepth(); }
    VASScriptTarget* GetParent() override;
    VASScriptTarget* GetRootMovie() override;
    // duplicateMovieClip on a button or a text field: a copy at the stored depth `depth`
    // in the parent clip (QvxSprite::DuplicateCharacter); null when the parent is no clip.
    VASScriptTarget* Clone(const VASAtom& name, int depth) override;
    QvxLogState* GetLog() override { return FindLog(); }
    VASRunContext* FindParentEnvironment() override { return GetEnvironment(); }
    VASScriptTarget* GetPathStep(const VASAtom& step) override
    {
        (void)step;
        return nullptr;
    }
    bool GetPropertyByNumber(VASRunContext& ctx, int number, VASVariant* out) override
    {
        return GetPropertyIn(ctx, number, out, true);
    }
    bool SetPropertyByNumber(VASRunContext& ctx, int number, const VASVariant& value) override
    {
        return SetPropertyIn(ctx, number, value, true);
    }
    void Remove() override { RemoveFromParent(); }
    bool GetPlacementMatrix(VMatrix2D* out) override;
    bool GetPlacementColorTransform(VColorTransform* out) override;
    bool GetPlacedBounds(VRectF* out) override;
    bool SetPlacementMatrix(const VMatrix2D& matrix) override;
    bool SetPlacementColorTransform(const VColorTransform& transform) override;

    // --- VASScriptable ---------------------------------------------------------------------
    int GetObjectType() const override { return kVASObjectScriptCharacter; }
    bool SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value, uint8_t attributes) override;
    bool GetMember(VASRunContext& ctx, const VASAtom& name, VASVariant* out) override;
    bool FindMember(const VASLookupContext& lookup, const VASAtom& name, VASVariant* out) override;
    bool DeleteMember(const VASLookupContext& lookup, const VASAtom& name) override;
    bool SetMemberFlags(const VASLookupContext& lookup, const VASAtom& name, uint8_t attributes) override;
    void VisitMembers(const VASLookupContext& lookup, VASMemberVisitor& visitor, uint32_t flags,
                      VASScriptable* owner) override;
    bool HasMember(const VASLookupContext& lookup, const VASAtom& name, bool searchPrototypes) override;
    bool SetMemberRaw(const VASLookupContext& lookup, const VASAtom& name, const VASVariant& value,
                      uint8_t attributes) override;
    bool GetMemberRaw(const VASLookupContext& lookup, const VASAtom& name, VASVariant* out) override;
    void SetProtoLink(const VASLookupContext& lookup, VASScriptObject* prototype) override;
    // Watchpoints live on the script object, which sees the member writes.
    bool Watch(const VASLookupContext& lookup, const VASAtom& name, const VASClosureRef& callback,
               const VASVariant& userData) override;
    bool Unwatch(const VASLookupContext& lookup, const VASAtom& name) override;

protected:
    ~QvxScriptCharacter() override;

    // The character's run context for one call, or a context made for the call when no
    // sprite above has one (null without a movie root).
    class ScopedContext
    {
    public:
        explicit ScopedContext(QvxScriptCharacter* character);
        ~ScopedContext();
        ScopedContext(const ScopedContext&) = delete;
        ScopedContext& operator=(const ScopedContext&) = delete;
        VASRunContext* Get() const { return m_context; }

    private:
        VASRunContext* m_context = nullptr;
        bool m_made = false;
        alignas(VASRunContext) unsigned char m_storage[sizeof(VASRunContext)];
    };

    // A member the script extensions add to every character (topmostLevel, noAdvance,
    // focusGroupMask and the 3D members _z to _perspfov) as the character keeps it; false
    // for other members. Clips answer the 3D members so; other characters answer the copy
    // SetMember stores on their object.
    bool GetExtensionMember(VASRunContext& ctx, uint32_t member, VASVariant* out);

private:
    // LookupBuiltinMemberId for a name that may be a member: the table's answer.
    static uint32_t FindBuiltinMemberId(VASRuntime* runtime, const VASAtom& name);
    void SetScriptFlag(uint32_t bit, bool on)
    {
        m_scriptFlags = on ? (m_scriptFlags | bit) : (m_scriptFlags & ~bit);
    }
    void SetExplicit(uint32_t value, uint32_t set, bool on)
    {
        m_scriptFlags = on ? (m_scriptFlags | value | set) : ((m_scriptFlags | set) & ~value);
    }
    uint16_t ResolveFocusGroupMask();
    // Tells the parent clip that the instance name changed.
    void NameChanged();
    QvxCharacterPathRef* MakePathRef(const VASAtom& name);
    // Ties the reference's path to the parent's reference (or, at the top of a chain,
    // stores it whole).
    void LinkPathRef(QvxCharacterPathRef* ref, const VASAtom& name);
    bool EnsureEventHandlers();
    // The number a property write sets; false for a value that sets nothing: undefined,
    // or one whose number is NaN.
    static bool NumberToSet(VASRunContext& ctx, const VASVariant& value, double* out);
    // Writes an extensions' member into the character; false for other members.
    bool SetExtensionMember(VASRunContext& ctx, uint32_t member, const VASVariant& value);

    QvxScriptCharacter* m_nextCharacter = nullptr;
    QvxScriptCharacter* m_previousCharacter = nullptr;
    QvxScriptCharacter* m_nextInPlayList = nullptr;
    QvxScriptCharacter* m_previousInPlayList = nullptr;
    QvxMovieDefinition* m_definition;
    QvxCharacterPathRef* m_pathRef = nullptr;
    QvxTransformParts* m_parts = nullptr;
    // The character's event handlers by event; null until the first handler.
    QvxEventHandlerTable* m_eventHandlers = nullptr;
    uint32_t m_scriptFlags = kQvxScriptInitialFlags;
    int16_t m_tabIndex = 0;
    uint16_t m_focusGroupMask = 0;
    uint8_t m_blendMode = 0;
    uint8_t m_mouseOverCount = 0;
    // Beside the small fields, where it fills what would be padding.
    uint32_t m_hostUserData = 0;
    QvxCharacterFilters* m_filters = nullptr;
    HostCallback m_hostCallback = nullptr;

    friend class QvxCharacterPropertiesAccess;
};
