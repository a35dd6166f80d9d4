#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/math/VMatrix2D.h"
#include "loader/movie/QvxMovieLoadData.h"
#include "loader/sound/QvxStreamSoundHead.h"
#include "player/QvxDepthList.h"
#include "player/QvxFrameCommands.h"
#include "player/QvxGotoState.h"
#include "player/QvxScriptCharacter.h"
#include "player/sprite/QvxSpriteScriptObject.h"
#include "player/sprite/QvxSpriteSoundState.h"
#include "script/vm/VASRunContext.h"

class QvxCharacterDefinition;
class QvxClipEventList;
class QvxFontResolver;
class QvxDrawingCanvas;
class QvxResource;
class QvxSoundChannel;
class QvxSoundSample;
class QvxClipEventList;
class QvxFontResource;
class QvxResolvedFont;
class QvxMovieDefEntry;
class QvxMovieDefinition;
class QvxMovieRoot;
class VASActionBlock;
class VASScriptObject;

// Flags of PointTest.
enum : uint32_t
{
    kQvxPointTestShape = 0x1,       // the shapes exactly, not their bounds
    kQvxPointTestVisibleOnly = 0x2, // hidden characters are not hit
};

// What the focus code collects the tab stops in: the characters (one reference each), whether
// every focusable character counts, the tabChildren state a prototype supplied (0 open, 1
// true, 2 false; it stays for the rest of the collection) and whether a positive tab index
// was seen (then only characters with one are listed).
struct QvxTabRecord
{
    QvxTabRecord() = default;
    QvxTabRecord(const QvxTabRecord&) = delete;
    QvxTabRecord& operator=(const QvxTabRecord&) = delete;
    ~QvxTabRecord() { Clear(); }
    bool Append(QvxScriptCharacter* character);
    void Clear();

    VArray<QvxScriptCharacter*> list;
    bool includeAll = false;
    uint8_t tabChildrenState = 0;
    bool tabIndexMode = false;
};

// How the IME candidate list movie finds its font: the resolver of its level.
class QvxImeFontResolver
{
public:
    virtual ~QvxImeFontResolver() = default;
    // A font for the name and font flags, with one reference for the caller, or null.
    virtual QvxResolvedFont* FindFont(const char* name, uint32_t flags) = 0;
    // Keeps the font (adds its own reference); false when it could not.
    virtual bool AddFont(QvxResolvedFont* font) = 0;
};

// A movie clip instance: the root movie of a level, a DefineSprite placed by a timeline,
// or a clip a script made. It owns its children (a depth list), plays the timeline of its
// definition (a sprite definition, or the movie data of a level's movie) frame by frame,
// executes each frame's commands on itself, raises the clip events and embeds the run
// context in which its frame actions and handlers run. Nothing here runs script code
// directly: frame actions and events go through the movie root's action queue, which the
// root drains after each frame.
//
// Every operation that may run scripts holds a reference on the sprite while it works,
// because a handler may remove it. Only the thread that advances the movie touches it.
class QvxSprite : public QvxScriptCharacter,
                  public QvxFrameCommandTarget,
                  public QvxGotoTarget,
                  public QvxStreamSoundHolder
{
public:
    // Sprite flags.
    enum : uint8_t
    {
        kSpriteLooped = 0x02,          // the timeline wrapped to frame 0 at least once
        kSpriteLoadQueued = 0x08,      // a level root's load event was queued
        kSpriteLoadedMovieRoot = 0x10, // roots a movie loaded into a clip or level
        kSpriteLockRoot = 0x20,        // _lockroot
        kSpriteHasButtonLabels = 0x40, // made from a sprite definition: its "_up"/"_down"/"_over" apply
        kSpriteLoadEventRan = 0x80,    // the load event may run (or ran)
    };
    // Play states.
    enum : uint32_t
    {
        kPlaying = 0,
        kStopped = 1,
    };
    // Flags of AddDisplayObject.
    enum : uint32_t
    {
        kPlaceReplace = 0x1,  // whatever is at the depth goes
        kPlaceTimeline = 0x4, // placed by the timeline (else by a script)
    };
    static constexpr int32_t kNotALevel = -1;

    // `definition` is a sprite definition or a movie data (a level's movie);
    // `movieDefinition` the binding its characters are resolved through.
    QvxSprite(QvxCharacterDefinition* definition, QvxMovieDefinition* movieDefinition, QvxMovieRoot* root,
              QvxCharacter* parent, uint32_t id, bool loadedMovieRoot);

    // --- Levels ---------------------------------------------------------------------------
    // Makes the sprite the root of a level, named "_level{n}".
    void MakeLevelRoot(int32_t level);
    // When the root installs it: level 0 shows the focus rectangle, other levels follow
    // level 0; the sprite joins the root's character list (and its play list as needed)
    // and accepts every focus group.
    void ApplyLevelSettings(int32_t value);
    int32_t GetLevel() const { return m_level; }
    int GetLevelNumber() const override { return m_level; }

    // --- Timeline -------------------------------------------------------------------------
    uint32_t GetFrameCount() override;
    // The frames loaded so far (a movie still loading), else the frame count.
    uint32_t LoadedFrameCount();
    uint32_t GetLoadedFrameCount() override { return LoadedFrameCount(); }
    uint32_t GetCurrentFrame() override { return m_currentFrame; }
    uint32_t GetPlayState() const { return m_playState; }
    bool IsPlaying() override { return m_playState == kPlaying; }
    void SetPlayState(bool playing) override;
    bool HasLooped() const { return (m_spriteFlags & kSpriteLooped) != 0; }
    uint8_t GetSpriteFlags() const { return m_spriteFlags; }

    // Runs the frame's init actions (once per frame), then every command of the frame.
    void ExecuteFrame(uint32_t frame);
    // The first frame a placed clip shows (the movie root decides when it runs); one
    // that waited shows nothing when the clip was removed meanwhile.
    void RunFirstFrame();
    void RunWaitingFirstFrame()
    {
        if (!IsGone())
            RunFirstFrame();
    }
    // The init actions of a frame of a level's movie, the first time the frame shows.
    void RunInitActions(uint32_t frame);
    // The init actions of every loaded frame of another movie (bound imports).
    void ExecuteLoadedFrameTags(QvxMovieDefinition* movieDefinition) override;
    QvxMovieDefinition* GetFrameMovieDefinition() override { return GetMovieDefinition(); }
    // Lets every command of frames [first, last] record itself in the goto state.
    void CollectGotoState(QvxGotoState* state, uint32_t first, uint32_t last);
    // One frame on: wraps to frame 0 (or stops a one-frame clip), waits at the last
    // loaded frame of a movie still loading.
    void AdvanceToNextFrame();
    // Goes to the frame (clamped to what exists) and stops. The target is signed: callers
    // pass a 1-based number less one, so 0 and below reach frame 0.
    void GotoFrame(uint32_t frame) override;
    // The frame of a label or a frame-number text.
    bool GetLabeledFrame(const char* text, uint32_t* frame, bool numbersAllowed);
    bool FindFrame(const char* text, uint32_t* frame) override { return GetLabeledFrame(text, frame, true); }
    // Goes to the labelled frame + offset; logs and keeps the frame for an unknown label.
    bool GotoLabeledFrame(const char* label, int32_t offset);
    // Runs the frame's actions now, without changing the frame (call()).
    void CallFrame(uint32_t frame) override;

    // The movie root's per-frame call: a new frame plays the next frame of a playing clip
    // and raises enterFrame.
    void Advance(bool newFrame, float fraction) override;
    // Back to frame 0 as if new: later children go, frame 0 runs again, playing.
    void Restart() override;
    // A level root's first frame and its load event (once).
    void QueueLoadEvent();
    void SetLoadProgress(uint64_t bytes, uint32_t frames);

    // Empties the display list (the root going away).
    void ClearDisplayList();
    void UnlinkFromRoot() { UnlinkFromMovieRoot(); }

    // --- Placement ------------------------------------------------------------------------
    // A new child from a placement. `frame` is the creation frame (-1: the current one);
    // `flags` kPlaceTimeline and kPlaceReplace. `definition` (else the placement's id
    // resolved through the movie) and `source` (duplicateMovieClip: its handlers are
    // copied) may be null. The new child, or null when nothing was made (an unknown id,
    // a timeline placement that only moved the child at its depth).
    QvxCharacter* AddDisplayObject(const QvxPlaceParams& placement, const VASAtom& name,
                                   const QvxClipEventList* clipEvents, VASScriptObject* initObject, int32_t frame,
                                   uint32_t flags, QvxCharacterDefinition* definition, QvxScriptCharacter* source);
    // The child at the placement's depth replaced by a new instance of its id.
    void ReplaceDisplayObject(const QvxPlaceParams& placement, const VASAtom& name);
    // Puts the character in place of the child at the placement's depth.
    void PlaceCharacter(const QvxPlaceParams& placement, QvxCharacter* character, const VASAtom& name);
    void RemoveFromDepthList(int32_t depth, uint32_t characterId) override;
    bool RemoveDisplayObject(int32_t depth, uint32_t id) override;
    void RemoveChildCharacter(QvxCharacter* child) override;
    // A loaded movie takes the place of a child; false when `old` is not at its depth.
    bool ReplaceChild(QvxScriptCharacter* old, QvxScriptCharacter* replacement);
    bool SwapChild(QvxScriptCharacter* old, QvxScriptCharacter* replacement);

    QvxDepthList& GetChildren() { return m_children; }
    const QvxDepthList& GetChildren() const { return m_children; }

    // --- Frame commands -------------------------------------------------------------------
    void AddDisplayObject(const QvxPlaceCommandData& data) override;
    void MoveDisplayObject(const QvxPlaceParams& params) override;
    void ReplaceDisplayObject(const QvxPlaceCommandData& data) override;
    void SetBackgroundColorCommand(VColor color) override;
    VASScriptTarget* GetFrameScriptTarget() override { return this; }
    int GetFrameActionLevel(int ownLevel) override;

    // --- Goto replay ----------------------------------------------------------------------
    void GotoAddDisplayObject(const QvxPlaceParams& placement, const char* name, const QvxClipEventList* clipEvents,
                              int32_t creationFrame, uint32_t placeFlags) override;
    void GotoUpdatePlacement(const QvxPlaceParams& placement) override;
    void GotoReplaceDisplayObject(const QvxPlaceParams& placement, const char* name) override;
    void GotoRemoveAtDepth(int32_t depth, uint32_t characterId) override;
    void GotoDisplayChanged() override { InvalidateRoot(); }

    // --- Events ---------------------------------------------------------------------------
    // Queues the event's handlers (button-state labels first); false when the sprite has
    // no handler for it.
    bool OnEvent(const VASEventId& event) override;
    bool ExecuteEvent(const VASEventId& event) override;
    // Answers for "onEnterFrame" alone: false while the clip has no own member and no
    // child of that name and its class chain is one the movie root knows to lack one.
    bool MayHaveMember(VASRunContext& ctx, const VASAtom& name) override;
    void OnAdded() override;
    bool PrepareUnload() override;
    // PrepareUnload in two halves, around the removal of the children (which the depth
    // list does for a whole tree at once): Begin holds the clip, Finish lets it go and
    // answers whether the clip may leave now.
    void BeginUnload();
    bool FinishUnload(bool allLeft);
    void OnRemoved() override;
    void PropagateEvent(const VASEventId& event) override;
    void PropagateKey(const VASEventId& key, uint32_t controller, uint32_t* handled) override;
    // A clip-event handler for the event, or a member named after it.
    bool HasEventHandler(const VASEventId& event);
    // Runs an action buffer in the sprite's run context (not after its unload ran).
    void ExecuteActionBuffer(VASActionBlock* block) override;
    void QueueActionBlock(VASActionBlock* block, int level) override;

    // --- Names and roots ------------------------------------------------------------------
    // "this", "_parent", "_root", "_levelN" or a child's name.
    VASScriptTarget* ResolveRelativeName(const VASAtom& name, bool allowLevels);
    VASScriptTarget* GetPathStep(const VASAtom& step) override { return ResolveRelativeName(step, true); }
    QvxCharacter* GetRootMovieCharacter(bool lockRoot) override;
    QvxSprite* GetRootMovie(bool force);
    VASScriptTarget* GetRootMovie() override { return GetRootMovie(false); }
    VASScriptTarget* GetLevelMovie(int level);

    // --- Play list ------------------------------------------------------------------------
    int GetAdvanceNeed(bool inPlayList) override;
    void PropagateNoAdvance8() override;
    void PropagateNoAdvance4() override;
    // Applies GetAdvanceNeed to the root's play list.
    void UpdatePlayListMembership();

    // --- Character ------------------------------------------------------------------------
    uint32_t GetCharacterType() const override { return kQvxCharacterSprite; }
    int GetObjectType() const override { return kVASObjectSprite; }
    QvxMovieRoot* GetMovieRoot() override { return m_root; }
    QvxCharacterDefinition* GetDefinition() const override { return m_definition; }
    VASRunContext* GetOwnRunContext() override { return &m_context; }
    VASRunContext* GetEnvironment() override { return &m_context; }
    void SetInheritedMode(uint32_t mode) override;
    // The sprite's own, then every child's.
    void UpdateViewAndPerspective() override;
    QvxMovieDefEntry* GetMovieDefEntry() const { return m_entry; }

    // --- Script face (QvxSpriteMembers.cpp) --------------------------------------------------
    // The clip's script object, made on first use with the clip's prototype.
    VASScriptObject* GetScriptObject() override;
    VASScriptObject* GetOrCreateScriptObject() override { return GetScriptObject(); }
    // The script object when one was made, else null (makes none).
    QvxSpriteScriptObject* GetSpriteScriptObject() const { return m_face.object; }
    // Changing the link makes no script object; one made later takes the new prototype.
    void SetProtoLink(const VASLookupContext& lookup, VASScriptObject* prototype) override;
    // Every built-in member applies to a clip.
    uint32_t GetPropertyMask() const override { return 0xFFFFFFFFu; }
    bool GetProperty(int number, VASVariant* out, bool logInvalid) override;
    bool SetProperty(int number, const VASVariant& value, bool logInvalid) override;
    bool GetPropertyByNumber(VASRunContext& ctx, int number, VASVariant* out) override
    {
        return GetPropertyByNumberIn(ctx, number, out, true);
    }
    bool SetPropertyByNumber(VASRunContext& ctx, int number, const VASVariant& value) override
    {
        return SetPropertyByNumberIn(ctx, number, value, true);
    }
    // Built-in members, then the clip's own members, its children by name, its prototype
    // and the special names.
    bool GetMember(VASRunContext& ctx, const VASAtom& name, VASVariant* out) final;
    bool SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value, uint8_t attributes) override;
    // A sprite always has its own context: read as GetMember on it, without asking for
    // it (a function called by name on its clip is found so at every call).
    bool GetMemberRaw(const VASLookupContext& lookup, const VASAtom& name, VASVariant* out) final
    {
        (void)lookup;
        return QvxSprite::GetMember(m_context, name, out);
    }
    const VASVariant* RememberCallSlot(const VASAtom& name, const VASLookupContext** lookup) final;
    // With kVASVisitNamedChildren the named children come first.
    void VisitMembers(const VASLookupContext& lookup, VASMemberVisitor& visitor, uint32_t flags,
                      VASScriptable* owner) override;
    // The sprite used as hit area, or null.
    QvxCharacter* GetHitArea() const;
    // A clip that is no level root, is enabled and has button handlers (on its script
    // object, its movie-clip prototypes or as button clip events) takes mouse events as a
    // button.
    bool ActsAsButton() override;
    uint8_t GetFocusEnabledSetting() const { return m_face.focusEnabled; }
    uint8_t GetTabChildrenSetting() const { return m_face.tabChildren; }

    // === Definition hooks, scale-9 grids, key events, event raisers, fonts =================
    // (QvxSprite.cpp; the events in QvxSpriteEvents.cpp)
    // Calls the definition's frame hook with the current frame; a hook that answers
    // false is taken off the definition.
    void CallFrameHook();
    // Gives every child the inside-a-grid flag when this clip or an ancestor has a
    // scale-9 grid (clears it otherwise), and lets child clips pass it on.
    void PropagateScale9Flag();
    // Transform parts as the script character takes them; a clip copied from one that
    // acts as a button takes mouse events as a button too.
    void CopyStateFrom(QvxScriptCharacter* other) override;
    // Raise "onSockXML" and "onLoadProgress" on the clip like any other event; nothing in
    // the player calls them, a host or an extension may.
    bool RaiseSockXmlEvent();
    bool RaiseLoadProgressEvent();
    // The font resolver of the clip's movie: its own movie entry's, else the nearest
    // ancestor clip's; null when none was made.
    QvxFontResolver* GetFontResolver();
    // --- MovieClip methods (VASMovieClipMethods.cpp) -----------------------------------------
    // A copy of this clip at the stored depth of its parent sprite, named `name`, with this
    // clip's placement and handlers; null when the parent is no sprite or the depth is out
    // of the script range.
    QvxScriptCharacter* DuplicateAtDepth(const VASAtom& name, int64_t storedDepth, VASScriptObject* initObject);
    // The same for any script character `source` (a clip, a button or a text field).
    static QvxScriptCharacter* DuplicateCharacter(QvxScriptCharacter* source, const VASAtom& name,
                                                  int64_t storedDepth, VASScriptObject* initObject);
    VASScriptTarget* Clone(const VASAtom& name, int depth) override;
    // Appends every static-text child (and static texts further down) to `out`, in display
    // order; the text instances answer through QvxCharacter::CollectStaticText.
    void CollectStaticText(VArray<QvxCharacter*>* out);

    // --- Drawing (VASMovieClipDrawing.cpp) ---------------------------------------------------
    // Packs the pending path (closed when filled); `close` also starts a new style group.
    // Answers whether a path was pending.
    bool FinishDrawingPath(bool close);
    // Coordinates in pixels.
    void DrawMoveTo(float x, float y);
    void DrawLineTo(float x, float y);
    void DrawCurveTo(float cx, float cy, float ax, float ay);
    // Width in pixels; scale, caps and joints as line-style flag codes (scale 2/4/6,
    // caps 64 none / 128 square, joints 16 bevel / 32 miter).
    void SetDrawingLineStyle(float width, uint32_t argb, bool pixelHinting, uint32_t scaleCode, uint32_t capsCode,
                             uint32_t jointsCode, float miterLimit);
    void ClearDrawingLineStyle();
    void BeginDrawingBitmapFill(uint8_t fillType, QvxResource* image, const VMatrix2D& matrix);
    void ClearDrawing();

    // --- Sound (QvxSpriteSoundState.cpp) -----------------------------------------------------
    void AttachSound(QvxSoundChannel* channel, VASScriptObject* soundObject, QvxSoundSample* sound);
    QvxSoundChannel* GetStreamSound() override;
    void SetStreamSound(QvxSoundChannel* channel) override;
    void RegisterSoundObject(VASScriptObject* soundObject);
    void UnregisterSoundObject(VASScriptObject* soundObject);
    int32_t GetSoundVolume() const;
    int32_t GetSoundPan() const;
    // Own percent / 100 times that of every enclosing sprite.
    float GetSoundVolumeScale() const;
    float GetSoundPanScale() const;
    void SetSoundVolume(int32_t percent);
    void SetSoundPan(int32_t percent);
    void ApplySoundVolume();
    void ApplySoundPan();
    bool IsSoundActive(QvxSoundChannel* channel) const;
    float GetSoundPosition(VASScriptObject* soundObject) const;
    void StopActiveSounds();
    void StopSound(QvxSoundSample* sound);
    // Drops the channels that finished, telling their Sound objects (once per new frame).
    void DropFinishedSounds();
    void NotifySoundState(bool paused);
    // Whether a channel of the clip still plays (keeps the clip on the play list).
    bool HasPlayingSounds() const;
    // The stream sound of the clip's timeline follows the frame (on every new frame).
    void SyncTimelineStreamSound();
    // The state is let go (the clip removed).
    void ReleaseSoundState();
    QvxSpriteSoundState* GetSoundState() const { return m_sound.state; }

    // === Display, bounds, hit tests and interaction (QvxSpriteDisplay.cpp) =================
    // Rectangles are twips; one with left >= right or top >= bottom is empty and adds
    // nothing to a union.

    // The union of the children's bounds under matrix x child matrix, then the drawing
    // canvas's bounds under the matrix.
    void GetBounds(VRectF* out, const VMatrix2D& matrix) const override;
    // The same with the children's rectangle bounds (shapes without strokes); the canvas
    // does not count.
    void GetRectBounds(VRectF* out, const VMatrix2D& matrix) const override;
    // The children's 3D bounds under matrix x child's local 3D matrix, and the canvas's
    // bounds projected through the matrix.
    void GetBounds3D(VRectF* out, const VMatrix4x4& matrix, bool perspective) const override;
    void GetCorners3D(VPointF (&out)[4], const VMatrix4x4& matrix, bool perspective) const override;
    // Whether the point (the sprite's coordinates) hits: kQvxPointTestShape tests shapes
    // exactly, kQvxPointTestVisibleOnly skips hidden characters. Masks set by script
    // and clip-depth masks limit where children are hit.
    bool PointTest(const VPointF& point, uint32_t flags) override;
    // The mouse target under the point (parent's coordinates): a clip acting as a button
    // takes the hits of its children; see QvxMouseSearch for the deepest search.
    QvxCharacter* FindTopMostMouseTarget(const VPointF& point, const QvxMouseSearch& search) override;
    // Draws the sprite: its mask, filters or cached filter image, drawing canvas,
    // renderer data around its children, and the children.
    void Display(QvxDisplayPass* pass) override;
    // For each child in depth order: whether no clip-depth mask below it leaves the point
    // uncovered (`point` in the sprite's coordinates). False, with `covered` untouched,
    // when no child has a clip depth (every child is then a candidate).
    bool ComputeChildMaskCoverage(const VPointF& point, VArray<uint8_t>* covered) const;

    // The drawing canvas of the MovieClip drawing methods; null until made.
    QvxDrawingCanvas* GetDrawingCanvas() const { return m_canvas; }
    // Made on first use; null without memory.
    QvxDrawingCanvas* AcquireDrawingCanvas();

    // Masks set by script. The partner of a masked sprite is its mask; the partner of a
    // mask (script flag 0x8000) is the sprite it masks. Null removes the mask.
    void SetMask(QvxSprite* mask);
    void SetAsMaskOf(QvxSprite* masked);
    // The mask of a masked sprite, else null.
    QvxSprite* GetMask() const { return IsUsedAsMask() ? nullptr : m_maskPartner; }
    // The sprite a mask masks, else null.
    QvxSprite* GetMaskOwner() const { return IsUsedAsMask() ? m_maskPartner : nullptr; }
    // The mask when it still acts as one (still marked and its unload not run), else null.
    QvxSprite* GetMaskInForce() const;

    // The hit area stands in for its owner in mouse searches. Null removes it. The owner
    // joins the movie root's list of sprites with a hit area.
    void SetHitArea(QvxCharacter* character);
    // A child placed with the instance name "hitArea" becomes this sprite's hit area.
    void AdoptNamedHitArea(QvxCharacter* child);
    // Sprites whose hit area resolves to this one (it was placed again) link it back.
    void ReattachHitAreaOwners();
    QvxSprite* GetHitAreaOwner() const { return m_hitAreaOwner; }
    void SetHitAreaOwner(QvxSprite* owner) { m_hitAreaOwner = owner; }

    // The focus rectangle: the hit area's bounds in the sprite's coordinates, else the
    // content's bounds.
    void GetFocusBounds(VRectF* out) override;
    bool IsTabEnabled() override;
    bool IsFocusEnabled() override;
    // Appends the focusable children (and theirs) to the record.
    void CollectTabStops(QvxTabRecord* record) override;
    // Roll-over and roll-out for a focused clip that acts as a button; the roll-out only
    // while the controller's focus group shows its rectangle. The clip never refuses to
    // lose the focus.
    bool OnKeyboardFocusIn(uint32_t controller) override;
    bool OnKeyboardFocusOut(QvxScriptCharacter* newFocus, uint32_t controller, uint32_t reason) override;
    bool UsesHandCursor() override;
    // The clip's own key handling once its children had the key. A key-down (0x40) also
    // raises keyPress for a button key code (kKeyPressHandled set in `handled` when
    // taken) and, for Enter or space on a focused clip, press and release.
    bool OnKeyEvent(const VASEventId& event, uint32_t* handled) override;
    // Visibility with the movie root's noInvisibleAdvance option.
    void SetVisibleAndAdvance(bool visible);

    // The font of the IME candidate list movie (level 9999) through the level's resolver.
    bool SetImeCandidateListFont(QvxFontResource* font);
    void SetImeFontResolver(QvxImeFontResolver* resolver) { m_imeFontResolver = resolver; }

    // startDrag: the record with the constraint in pixels (ordered, made twips), stored
    // by the root, which computes the mouse offset; stopDrag clears it.
    void StartDrag(bool lockCenter, const float* constraintPixels);
    void StopDrag();

private:
    QvxDrawingCanvas* m_canvas = nullptr;         // counted
    QvxSprite* m_maskPartner = nullptr;           // counted
    QvxSprite* m_hitAreaOwner = nullptr;          // not counted
    QvxImeFontResolver* m_imeFontResolver = nullptr; // not owned
    void ReleaseDisplayState();
    // Draws the image the off-screen pass kept, through the last filter.
    void DisplayCachedFilterImage(QvxDisplayPass* pass, const QvxCharacterFilters& filters);

public:
protected:
    ~QvxSprite() override;

private:
    // The script character's property handling, then the clip's own properties (its
    // member table).
    bool GetPropertyByNumberIn(VASRunContext& ctx, int number, VASVariant* out, bool logInvalid);
    // GetMember's steps: a name that may be a built-in member or __proto__ (which then
    // takes the other steps too); the clip's own members, which come before its
    // children and its class; the children and the class.
    bool GetSpecialMember(VASRunContext& ctx, const VASAtom& name, VASVariant* out);
    bool GetOwnOrInheritedMember(VASRunContext& ctx, const VASAtom& name, VASVariant* out);
    bool GetChildOrInheritedMember(VASRunContext& ctx, const VASAtom& name, VASVariant* out);
    bool SetPropertyByNumberIn(VASRunContext& ctx, int number, const VASVariant& value, bool logInvalid);
    // The definition's timeline, whichever kind it is.
    QvxFrameTagList FrameCommands(uint32_t frame) const;
    bool InitActionCommands(uint32_t frame, QvxFrameTagList* out) const;
    uint32_t DefinitionFrameCount() const;
    uint8_t ButtonStateLabels() const;
    // The frame count that gotos and call() clamp to.
    uint32_t PlayableFrameCount();
    bool IsGone() const;
    void SetCurrentFrame(uint32_t frame);
    bool QueueEvent(const VASEventId& event, uint32_t level);
    void InstallClipEvents(QvxScriptCharacter* child, const QvxClipEventList* clipEvents, bool timeline);
    void QueueClassBinding(QvxScriptCharacter* child, QvxCharacterDefinition* definition, QvxMovieDefinition* movie,
                           VASScriptObject* initObject, bool timeline);
    bool AncestorHasScale9Grid() const;

    QvxCharacterDefinition* m_definition; // counted
    QvxMovieRoot* m_root;                 // not counted
    QvxDepthList m_children;
    uint32_t m_playState = kPlaying;
    uint32_t m_currentFrame = 0;
    VArray<uint8_t> m_initActionsDone;
    VASRunContext m_context;
    QvxMovieDefEntry* m_entry = nullptr; // counted
    // The small fields side by side: thousands of clips pay for any padding between them.
    int32_t m_level = kNotALevel;
    // The level the frame being executed queues its actions at (-1: the command's own).
    int m_frameActionLevel = -1;
    uint8_t m_spriteFlags = 0;
    // While call() runs a frame, only its action commands act.
    bool m_actionsOnly = false;
    bool m_spriteDefinition = false; // else a movie data
    // The script object, focus settings and hit area.
    QvxSpriteScriptFace m_face;
    // The sound state, made on first use.
    QvxSpriteSoundHold m_sound;

    // The clip's member table (QvxSpriteMembers.cpp).
    friend class QvxSpriteMembersAccess;
};
