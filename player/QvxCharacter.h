#pragma once

#include <cstdint>

#include "kernel/VColorTransform.h"
#include "kernel/VMatrix2D.h"
#include "kernel/VMatrix4x4.h"
#include "kernel/VRectF.h"
#include "kernel/VRefCounted.h"
#include "render/QvxDisplayCharacter.h"

class QvxDisplayPass;
class QvxScale9Mapping;
struct QvxFilterDesc;

// Bits of the flag word that the display list keeps.
enum : uint32_t
{
    kQvxCharacterHidden = 0x2,          // not drawn
    kQvxCharacterLaterTimeline = 0x40,  // placed by a later frame; a backward goto removes it
    kQvxCharacterUnloading = 0x100,     // removed, its unload still to come
};

// Depth of a character on no display list; depths below it mark removed characters
// waiting for their unload event.
constexpr int32_t kQvxNoDepth = -1;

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
// display pass, shapes and morph shapes ask of it (QvxDisplayCharacter). The display list derives sprites,
// buttons, text fields and plain characters from it and completes the rest.
//
// A character belongs to the one thread that advances and displays its movie.
class QvxCharacter : public VRefCountedPlain, public QvxDisplayCharacter
{
public:
    explicit QvxCharacter(QvxCharacter* parent = nullptr) : m_parent(parent) {}
    QvxCharacter(const QvxCharacter&) = delete;
    QvxCharacter& operator=(const QvxCharacter&) = delete;

    virtual uint32_t GetCharacterType() const { return kQvxCharacterPlain; }
    // Draws the character with the pass (a mask character draws its mask this way).
    void Display(QvxDisplayPass* pass) override { (void)pass; }
    // The character's own blend mode; 0 for a plain character.
    uint32_t GetBlendMode() const override { return m_blendMode; }
    // The bounds of the character's content mapped by `matrix` (twips); an empty
    // rectangle when it has none.
    void GetBounds(VRectF* out, const VMatrix2D& matrix) const override;
    // The visible rectangle of the character's movie (twips, left/top/right/bottom as
    // xMin/yMin/xMax/yMax); false when the character belongs to no movie that has one.
    bool GetVisibleRect(VRectF* out) const override;

    QvxCharacter* GetParent() const { return m_parent; }
    QvxDisplayCharacter* GetDisplayParent() const override { return m_parent; }
    void SetParent(QvxCharacter* parent) { m_parent = parent; }

    const VMatrix2D& GetMatrix() const override { return m_matrix; }
    void SetMatrix(const VMatrix2D& matrix) { m_matrix = matrix; }
    const VColorTransform& GetColorTransform() const override { return m_colorTransform; }
    void SetColorTransform(const VColorTransform& transform) { m_colorTransform = transform; }
    // Morph ratio: 0 shows the start shape, 1 the end shape.
    float GetRatio() const override { return m_ratio; }
    void SetRatio(float ratio) { m_ratio = ratio; }
    void SetBlendMode(uint32_t mode) { m_blendMode = mode; }
    uint32_t GetFlags() const override { return m_flags; }
    void SetFlags(uint32_t flags) { m_flags = flags; }
    // Whether the character asks to be drawn without edge anti-aliasing.
    bool WantsNoEdgeAntialias() const override { return m_noEdgeAntialias; }
    void SetNoEdgeAntialias(bool on) { m_noEdgeAntialias = on; }

    // The character's own 3D matrices (null when it has none). Setting copies.
    const VMatrix4x4* GetMatrix3D() const override { return m_3d ? (m_3d->has[0] ? &m_3d->matrix[0] : nullptr) : nullptr; }
    const VMatrix4x4* GetPerspective() const override { return m_3d ? (m_3d->has[1] ? &m_3d->matrix[1] : nullptr) : nullptr; }
    const VMatrix4x4* GetView() const override { return m_3d ? (m_3d->has[2] ? &m_3d->matrix[2] : nullptr) : nullptr; }
    // False when memory could not be had; null clears.
    bool SetMatrix3D(const VMatrix4x4* matrix) { return Set3D(0, matrix); }
    bool SetPerspective(const VMatrix4x4* matrix) { return Set3D(1, matrix); }
    bool SetView(const VMatrix4x4* matrix) { return Set3D(2, matrix); }

    // Whether the character (with `withAncestors` also one of its parents) has a 3D
    // matrix of its own.
    bool Has3DTransform(bool withAncestors) const override;
    // The product of the matrices from the character up to the root (the character's
    // applied first).
    void ComputeWorldMatrix(VMatrix2D* out) const override;
    // The same in 4x4 form: each level's 2D matrix embedded, with its own 3D matrix (when
    // it has one) applied before it.
    void ComputeWorldMatrix3D(VMatrix4x4* out) const override;
    // The nearest perspective or view matrix from the character up; null when none.
    const VMatrix4x4* FindPerspectiveMatrix3D() const;
    const VMatrix4x4* FindViewMatrix3D() const;
    // The first blend mode above 2 from the character up its parents, or the last one
    // read (the root's).
    uint32_t GetEffectiveBlendMode() const override;

    // The scale-9 grid of this character (twips, left/top/right/bottom in its own
    // coordinates), or null. Setting one also sets flag bit 0 on the character; the
    // display list sets it on the descendants that draw under the grid.
    const VRectF* GetScale9Grid() const { return m_hasScale9Grid ? &m_scale9Grid : nullptr; }
    void SetScale9Grid(const VRectF* grid);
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
    virtual void ColorTransformChanged() {}
    virtual bool IsShown() const { return true; }
    virtual bool IsUsedAsMask() const { return false; }
    // Whether the character takes placements from its parent's timeline; a script that
    // moves a clip takes it over.
    virtual bool FollowsTimeline() const { return true; }
    virtual void SetFollowsTimeline(bool follows) { (void)follows; }
    // Whether the timeline may take the character back from a script.
    virtual bool IsTimelineReclaimable() const { return false; }
    virtual void SetFilters(const QvxFilterDesc* filters, uint32_t count)
    {
        (void)filters;
        (void)count;
    }
    // A sprite restarts its timeline; other characters do nothing.
    virtual void Restart() {}
    virtual void OnAdded() {}
    virtual void OnRemoved() {}
    // Runs the unload preparation; true when the character may leave the list at once,
    // false when an unload handler is still to run.
    virtual bool PrepareUnload() { return true; }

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

    QvxCharacter* m_parent;
    VMatrix2D m_matrix;
    VColorTransform m_colorTransform;
    Matrices3D* m_3d = nullptr;
    float m_ratio = 0.0f;
    uint32_t m_flags = 0;
    uint32_t m_blendMode = 0;
    bool m_noEdgeAntialias = false;
    bool m_hasScale9Grid = false;
    VRectF m_scale9Grid;
    float m_hitX = 0.0f;
    float m_hitY = 0.0f;
    int32_t m_depth = kQvxNoDepth;
    int32_t m_createFrame = -1;
    uint32_t m_id = 0x40000;
    uint16_t m_clipDepth = 0;
};
