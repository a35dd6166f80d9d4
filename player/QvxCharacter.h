#pragma once

#include <cstdint>

#include "kernel/VRefCounted.h"
#include "kernel/math/VColorTransform.h"
#include "kernel/math/VMatrix2D.h"
#include "kernel/math/VMatrix4x4.h"
#include "kernel/math/VRectF.h"
#include "loader/states/QvxLogState.h"
#include "render/QvxDisplayCharacter.h"
#include "script/vm/VASEventId.h"

class QvxCharacter;
class QvxCharacterDefinition;
class QvxDisplayPass;
class QvxMovieDefinition;
class QvxMovieRoot;
class QvxScale9Mapping;
class QvxScriptCharacter;
class VASRunContext;
class VASRuntime;
struct QvxFilterDesc;
struct QvxTransformParts;

// Bits of the flag word that the display list keeps (the base's 16 bits; the display
// character's bits 0x1, 0x4 and 0x8 share it).
enum : uint32_t
{
    kQvxCharacterTopmost = 0x2,         // drawn by the movie root above all levels
    kQvxCharacterHidden = kQvxCharacterTopmost,  // so its parent's display pass skips it
    kQvxCharacterUnloaded = 0x10,       // the unload event was delivered
    kQvxCharacterLoaded = 0x20,         // the load event was delivered
    kQvxCharacterLaterTimeline = 0x40,  // placed by a later frame; a backward goto removes it
    kQvxCharacterIsScript = 0x80,       // a QvxScriptCharacter
    kQvxCharacterUnloading = 0x100,     // removed, its unload still to come; never cleared
};

// What a search for the mouse target asks: the controller (mouse) it is for, the character
// that may not be the target, nor anything inside it (the clip whose drop target is
// sought), and whether the deepest character under the point is wanted instead of the one
// that acts as a button.
struct QvxMouseSearch
{
    uint32_t controller = 0;
    QvxCharacter* excluded = nullptr;
    uint32_t controllerMask = 0;
    bool findDeepest = false;
};

// Depth of a character on no display list; depths below it mark removed characters
// waiting for their unload event.
constexpr int32_t kQvxNoDepth = -1;

// How far below its level a character may stand and still be reached by the walks over
// the display list that go down one call per level: drawing, hit tests, bounds,
// propagated mouse and key events, tab order, sounds and the inherited text mode. A
// deeper character is placed, advanced, named and removed like any other, but those
// walks stop above it, so a hostile chain of thousands of nested clips cannot run the
// stack out.
constexpr uint32_t kQvxDeepestWalkedNesting = 1000;

// Character type codes.
enum QvxCharacterType : uint32_t
{
    kQvxCharacterPlain = 1,
    kQvxCharacterSprite = 2,
    kQvxCharacterButton = 3,
    kQvxCharacterEditText = 4,
};

// A character instance on a display list: its placement (parent, 2D matrix, colour
// transform, optional 3D matrices, morph ratio, blend mode, scale-9 grid) and what the
// display pass, shapes and morph shapes ask of it (QvxDisplayCharacter). Plain
// characters (QvxPlainCharacter) draw a definition; script characters
// (QvxScriptCharacter) add what scripts see. Matrices and colour transforms of the world
// and of the level are computed on demand up the parent chain, never cached.
//
// A character belongs to the one thread that advances and displays its movie; its
// reference count is plain.
class QvxCharacter : public VRefCountedPlain, public QvxDisplayCharacter
{
public:
    // 0x40000: no definition made the character (a level's root sprite).
    explicit QvxCharacter(QvxCharacter* parent = nullptr, uint32_t id = 0x40000)
        : m_parent(parent), m_id(id), m_nesting(parent ? parent->m_nesting + 1 : 0)
    {
    }
    QvxCharacter(const QvxCharacter&) = delete;
    QvxCharacter& operator=(const QvxCharacter&) = delete;

    virtual uint32_t GetCharacterType() const { return kQvxCharacterPlain; }
    // The script face of a script character, else null.
    virtual QvxScriptCharacter* AsScriptCharacter() { return nullptr; }
    bool IsScriptCharacter() const { return (m_flags & kQvxCharacterIsScript) != 0; }

    // Draws the character with the pass (a mask character draws its mask this way).
    void Display(QvxDisplayPass* pass) override { (void)pass; }
    // The character's own blend mode.
    uint32_t GetBlendMode() const override { return m_blendMode; }
    virtual void SetBlendMode(uint32_t mode) { m_blendMode = mode; }
    // The bounds of the character's content mapped by `matrix` (twips); an empty
    // rectangle when it has none.
    void GetBounds(VRectF* out, const VMatrix2D& matrix) const override;
    // The same for the rectangle the character occupies (a text field's box).
    virtual void GetRectBounds(VRectF* out, const VMatrix2D& matrix) const;
    // Whether the point (character coordinates, twips) hits the content; flag bit 0
    // asks for an exact test of the shapes instead of their bounds.
    virtual bool PointTest(const VPointF& point, uint32_t flags);
    // The visible rectangle of the character's movie (twips, left/top/right/bottom as
    // xMin/yMin/xMax/yMax); false when the character belongs to no movie that has one.
    bool GetVisibleRect(VRectF* out) const override;

    QvxCharacter* GetParent() const { return m_parent; }
    QvxDisplayCharacter* GetDisplayParent() const override { return m_parent; }
    void SetParent(QvxCharacter* parent)
    {
        m_parent = parent;
        if (parent)
            m_nesting = parent->m_nesting + 1;
    }
    // Levels of parents above the character (0 for a level's root).
    uint32_t GetNesting() const { return m_nesting; }
    // Whether the walks down the display list stop at this character: its children are
    // not walked (see kQvxDeepestWalkedNesting).
    bool EndsWalks() const { return m_nesting >= kQvxDeepestWalkedNesting; }

    // --- Where the character belongs -------------------------------------------------
    // The movie root, the movie definition and the definition of the character; the
    // base asks the parent (a level's sprite answers for itself). The root's class is for
    // the player's own sources; the layers above take its roles from a script character's
    // GetScriptRoot.
    virtual QvxMovieRoot* GetMovieRoot() { return m_parent ? m_parent->GetMovieRoot() : nullptr; }
    virtual QvxMovieDefinition* GetMovieDefinition() { return m_parent ? m_parent->GetMovieDefinition() : nullptr; }
    virtual QvxCharacterDefinition* GetDefinition() const { return nullptr; }
    // The root sprite of the character's level (with `lockRoot`, honouring _lockroot).
    virtual QvxCharacter* GetRootMovieCharacter(bool lockRoot = false)
    {
        return m_parent ? m_parent->GetRootMovieCharacter(lockRoot) : nullptr;
    }
    // The SWF version of the character's movie; 0 without one.
    uint8_t GetMovieVersion();
    // A sprite's own run context; null for other characters.
    virtual VASRunContext* GetOwnRunContext() { return nullptr; }
    // The run context scripts of this character run in: the nearest sprite's from this
    // character up; null when there is none.
    virtual VASRunContext* GetEnvironment() { return FindEnvironment(); }
    VASRunContext* FindEnvironment();
    // The movie root's script runtime; null without a root.
    VASRuntime* GetGlobalContext();

    // --- Placement ---------------------------------------------------------------------
    const VMatrix2D& GetMatrix() const override { return m_matrix; }
    void SetMatrix(const VMatrix2D& matrix) { m_matrix = matrix; }
    // Copies the matrix without telling anyone.
    void AssignMatrix(const VMatrix2D& matrix) { m_matrix = matrix; }
    const VColorTransform& GetColorTransform() const override { return m_colorTransform; }
    // Copies the transform only; callers that change what is drawn follow with
    // ColorTransformChanged (SetColorTransformNotify does both).
    void SetColorTransform(const VColorTransform& transform) { m_colorTransform = transform; }
    void SetColorTransformNotify(const VColorTransform& transform)
    {
        m_colorTransform = transform;
        ColorTransformChanged();
    }
    // Morph ratio: 0 shows the start shape, 1 the end shape.
    float GetRatio() const override { return m_ratio; }
    void SetRatio(float ratio) { m_ratio = ratio; }
    uint32_t GetFlags() const override { return m_flags; }
    void SetFlags(uint32_t flags) { m_flags = flags; }
    // Where GetFlags reads, for a reader that keeps the address (the script face).
    const uint32_t* GetFlagWord() const { return &m_flags; }
    // Whether the character asks to be drawn without edge anti-aliasing.
    bool WantsNoEdgeAntialias() const override { return m_noEdgeAntialias; }
    void SetNoEdgeAntialias(bool on) { m_noEdgeAntialias = on; }

    // The product of the matrices from the character up to the root (the character's
    // applied first).
    void ComputeWorldMatrix(VMatrix2D* out) const override;
    void MakeWorldMatrix(VMatrix2D* out) const { ComputeWorldMatrix(out); }
    // The same up to the character's level: the top of the chain adds nothing.
    void ComputeLevelMatrix(VMatrix2D* out) const;
    // The colour transforms from the character up, the character's applied first.
    void ComputeWorldColorTransform(VColorTransform* out) const;
    // The first blend mode above 2 from the character up its parents, or the last one
    // read (the root's).
    uint32_t GetEffectiveBlendMode() const override;

    // --- 3D --------------------------------------------------------------------------
    // The character's own 3D matrices (null when it has none). Setting copies.
    const VMatrix4x4* GetMatrix3D() const override { return m_3d ? (m_3d->has[0] ? &m_3d->matrix[0] : nullptr) : nullptr; }
    const VMatrix4x4* GetPerspective() const override { return m_3d ? (m_3d->has[1] ? &m_3d->matrix[1] : nullptr) : nullptr; }
    const VMatrix4x4* GetView() const override { return m_3d ? (m_3d->has[2] ? &m_3d->matrix[2] : nullptr) : nullptr; }
    // False when memory could not be had; null clears.
    bool SetMatrix3D(const VMatrix4x4* matrix) { return Set3D(kOwn3D, matrix); }
    bool SetPerspective(const VMatrix4x4* matrix) { return Set3D(kPerspective3D, matrix); }
    bool SetView(const VMatrix4x4* matrix) { return Set3D(kView3D, matrix); }
    bool SetPerspectiveMatrix3D(const VMatrix4x4& matrix) { return Set3D(kPerspective3D, &matrix); }
    bool SetViewMatrix3D(const VMatrix4x4& matrix) { return Set3D(kView3D, &matrix); }
    // Which of the three 3D matrices.
    enum Matrix3DSlot : int
    {
        kOwn3D = 0,
        kPerspective3D = 1,
        kView3D = 2,
    };
    // The slot's matrix, made the identity when it was absent; null when memory ran out.
    VMatrix4x4* EnsureMatrix3D(Matrix3DSlot slot = kOwn3D);

    // Whether the character (with `withAncestors` also one of its parents) has a 3D
    // matrix of its own.
    bool Has3DTransform(bool withAncestors) const override;
    virtual bool HasOwn3DTransform() const { return GetMatrix3D() != nullptr; }
    // The own 3D matrix (identity without one) followed by the 2D matrix.
    void ComposeLocalMatrix3D(VMatrix4x4* out) const;
    // The local matrices from the character up to the root, the character's first.
    void ComputeWorldMatrix3D(VMatrix4x4* out) const override;
    void MakeWorldMatrix3D(VMatrix4x4* out) const { ComputeWorldMatrix3D(out); }
    // The nearest perspective or view matrix from the character up; null when none.
    const VMatrix4x4* FindPerspectiveMatrix3D() const;
    const VMatrix4x4* FindViewMatrix3D() const;
    // The own matrix; with `inherit` and none of its own, the nearest ancestor's; when the
    // chain has none, the movie root's (null without a root).
    const VMatrix4x4* FindPerspectiveMatrix3D(bool inherit);
    const VMatrix4x4* FindViewMatrix3D(bool inherit);
    // The own field of view (degrees; 0 = inherited); with `inherit`, the first non-zero
    // one up the chain, else the movie root's.
    float GetFieldOfView(bool inherit);
    void SetFieldOfView(float degrees);
    // The corners (left/top, right/top, right/bottom, left/bottom) and the bounds of the
    // content under the identity, transformed by the 4x4 matrix (divided by w with
    // `perspective`).
    virtual void GetCorners3D(VPointF (&out)[4], const VMatrix4x4& matrix, bool perspective) const;
    virtual void GetBounds3D(VRectF* out, const VMatrix4x4& matrix, bool perspective) const;
    // The content's corners on the screen (pixels of the movie root's visible frame):
    // the world 3D matrix (or `world`), the view and the perspective applied.
    void GetScreenCorners3D(VPointF (&out)[4], const VMatrix4x4* world = nullptr);
    // Recomputes the own view and perspective from the stored field of view when the
    // character has both (the movie root's visible frame changed, say).
    virtual void UpdateViewAndPerspective();

    // --- Transform parts -------------------------------------------------------------
    // The parts the character keeps (script characters), else null.
    virtual QvxTransformParts* GetKeptTransformParts() const { return nullptr; }
    // Stores a copy of the parts (made on first use); false when the character keeps
    // none or memory ran out.
    virtual bool SetTransformParts(const QvxTransformParts& parts);
    // The kept parts, or the parts read from the matrices.
    void GetTransformParts(QvxTransformParts* out) const;
    // Makes the kept parts from the matrices when there are none yet; null when the
    // character keeps none.
    QvxTransformParts* EnsureTransformParts();
    // The own 3D matrix of the kept parts' z, z-scale and rotations about X and Y, kept
    // only when every element is finite.
    void SetMatrix3DFromParts();

    // --- Scale-9 ---------------------------------------------------------------------
    // The scale-9 grid of this character (twips, left/top/right/bottom in its own
    // coordinates), or null. Setting one also sets flag bit 0 on the character; the
    // display list sets it on the descendants that draw under the grid.
    virtual const VRectF* GetScale9Grid() const { return m_hasScale9Grid ? &m_scale9Grid : nullptr; }
    void SetScale9Grid(const VRectF* grid);
    // Whether any character of any movie has a grid of its own now.
    static bool AnyScale9Grid();
    // The scale-9 mapping of the nearest character from this one up whose grid is set,
    // or null when none has one: that character's grid, its own matrix as the outer
    // matrix, the product of the matrices below it down to this character as the inner
    // one, the scale value and its content bounds. One reference, for the caller.
    QvxScale9Mapping* CreateScale9GridInfo(float scale) const override;

    // --- What the display list keeps and asks ---------------------------------------
    int32_t GetDepth() const { return m_depth; }
    void SetDepth(int32_t depth) { m_depth = depth; }
    // The frame of the parent's timeline that placed the character (-1: a script).
    int32_t GetCreateFrame() const { return m_createFrame; }
    void SetCreateFrame(int32_t frame) { m_createFrame = frame; }
    uint32_t GetId() const { return m_id; }
    void SetId(uint32_t id) { m_id = id; }
    // Non-zero for a mask: the highest depth of the siblings it clips.
    uint16_t GetClipDepth() const { return m_clipDepth; }
    void SetClipDepth(uint16_t depth) { m_clipDepth = depth; }
    // The instance name of a script character; null for the others.
    virtual const char* GetInstanceName() const { return nullptr; }
    // Whether the character shows a static text (a text snapshot gathers these).
    virtual bool IsStaticText() const { return false; }
    virtual void ColorTransformChanged() {}
    virtual bool IsShown() const { return true; }
    virtual bool IsUsedAsMask() const { return false; }
    // Whether the character takes placements from its parent's timeline; a script that
    // moves a clip takes it over.
    virtual bool FollowsTimeline() const { return true; }
    virtual void SetFollowsTimeline(bool follows) { (void)follows; }
    // Whether the timeline may take the character back from a script.
    virtual bool IsTimelineReclaimable() const { return false; }
    // The filters the character is drawn with (copied; a count of 0 removes them).
    virtual void SetFilters(const QvxFilterDesc* filters, uint32_t count)
    {
        (void)filters;
        (void)count;
    }
    // Hands the kept filter list to SetFilters again (after the renderer changed).
    virtual void RefreshFilters() {}
    // A pending re-format request (two bits) that sprites pass to their children.
    virtual void SetInheritedMode(uint32_t mode) { (void)mode; }
    virtual uint32_t GetInheritedMode() const { return 0; }
    // A sprite restarts its timeline; other characters do nothing.
    virtual void Restart() {}
    virtual void Advance(bool newFrame, float fraction)
    {
        (void)newFrame;
        (void)fraction;
    }
    // Delivers an event; true when a handler took it.
    virtual bool OnEvent(const VASEventId& event)
    {
        (void)event;
        return false;
    }
    // The load event.
    virtual void OnAdded();
    // The unload event (FireUnloadEvent).
    virtual void OnRemoved();
    // Runs the unload preparation; true when the character may leave the list at once,
    // false when an unload handler is still to run.
    virtual bool PrepareUnload() { return true; }
    // A sprite removes the child from its depth list; others do nothing.
    virtual void RemoveChildCharacter(QvxCharacter* child) { (void)child; }
    // A sprite removes the display object at the depth with that id; false otherwise.
    virtual bool RemoveDisplayObject(int32_t depth, uint32_t id)
    {
        (void)depth;
        (void)id;
        return false;
    }
    // Asks the parent sprite to remove this character; false without such a parent.
    bool RemoveFromParent();
    // Marks the unload: flag 0x100, the movie root's top-most list left, and, once only,
    // the unload event.
    void FireUnloadEvent();

    // --- Logging ---------------------------------------------------------------------
    // The movie's log (the movie root's cached log state); null without one.
    virtual QvxLogState* FindLog();
    // Whether the movie traces its actions (movie root flag 0x4).
    bool IsVerboseActionOn();
    // False while the movie root suppresses script messages.
    bool IsScriptLogEnabled();
    void LogScriptError(const char* format, ...) QVX_PRINTF_FORMAT(2, 3);
    void LogScriptWarning(const char* format, ...) QVX_PRINTF_FORMAT(2, 3);
    // Marks the movie root's display changed.
    void InvalidateRoot();

    // --- Mouse targets -------------------------------------------------------------------
    // The character under the point (in the parent's coordinates) that takes the mouse,
    // or null. A character that draws only answers its parent when its content is hit
    // (the parent decides whether it is the target); sprites search their children.
    virtual QvxCharacter* FindTopMostMouseTarget(const VPointF& point, const QvxMouseSearch& search);
    // The point (parent's coordinates) in the character's own coordinates. A character
    // with a 3D matrix of its own takes the movie root's pick ray instead (the screen point
    // of the root's screen-to-world state) through its world 3D, view and perspective
    // matrices; without a ray or matrices it maps in 2D.
    void MapPointFromParent(VPointF* out, const VPointF& point);

    // The cached result of the last exact hit test, kept for exactly one point.
    bool HasCachedHitTest(float x, float y) const override
    {
        return (m_flags & (kQvxCharacterHitCached | kQvxCharacterHitMiss)) != 0 && x == m_hitX && y == m_hitY;
    }
    bool CachedHitResult() const override { return (m_flags & kQvxCharacterHitCached) != 0; }
    void SetCachedHitTest(float x, float y, bool hit) override;
    void ClearCachedHitTest() { m_flags &= ~(kQvxCharacterHitCached | kQvxCharacterHitMiss); }

protected:
    ~QvxCharacter() override;

private:
    struct Matrices3D : VHeapObject
    {
        VMatrix4x4 matrix[3];
        bool has[3] = {false, false, false};
    };
    bool Set3D(int which, const VMatrix4x4* matrix);
    // The view and perspective the renderer builds for the root's visible frame and the
    // stored field of view, kept as the character's own.
    void MakeOwnViewAndPerspective(QvxMovieRoot* root);

    QvxCharacter* m_parent;
    VMatrix2D m_matrix;
    VColorTransform m_colorTransform;
    Matrices3D* m_3d = nullptr;
    float m_ratio = 0.0f;
    float m_fieldOfView = 0.0f;
    uint32_t m_flags = 0;
    uint32_t m_blendMode = 0;
    bool m_noEdgeAntialias = false;
    bool m_hasScale9Grid = false;
    VRectF m_scale9Grid;
    float m_hitX = 0.0f;
    float m_hitY = 0.0f;
    int32_t m_depth = kQvxNoDepth;
    int32_t m_createFrame = -1;
    uint32_t m_id;
    uint32_t m_nesting;
    uint16_t m_clipDepth = 0;
};

// Holds a reference on a character for the span of an operation that may run scripts: a
// handler may remove the character from its parent meanwhile.
class QvxCharacterHold
{
public:
    explicit QvxCharacterHold(QvxCharacter* character) : m_character(character) { m_character->AddRef(); }
    ~QvxCharacterHold() { m_character->Release(); }
    QvxCharacterHold(const QvxCharacterHold&) = delete;
    QvxCharacterHold& operator=(const QvxCharacterHold&) = delete;

private:
    QvxCharacter* m_character;
};
