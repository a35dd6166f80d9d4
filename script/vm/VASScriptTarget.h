#pragma once

#include <cstdint>

#include "script/vm/VASScriptable.h"

class QvxCharacterPathRef;
class QvxLogState;
class VASActionBlock;
class VASRunContext;
class VASScriptRoot;
struct VColorTransform;
struct VMatrix2D;
struct VRectF;

// A script character as the script machine sees it: its scripting interface, its place
// in the display list and, for sprites, its timeline. The player's script characters
// implement it; characters are counted plainly.
class VASScriptTarget : public VASScriptable
{
public:
    // Bits of the character flag word.
    enum : uint32_t
    {
        kFlagUnloaded = 0x10,
        kFlagUnloading = 0x100,
    };

    virtual void AddRef() = 0;
    virtual void Release() = 0;

    VASScriptTarget* ToCharacter() override { return this; }

    // GetCharacterFlags, GetScriptRoot and FindParentEnvironment as the call path reads
    // them at every call: in line where the implementation has told where its answer
    // lives (see SetInLineFacts), else through the virtual call.
    uint32_t ReadCharacterFlags() { return m_flagWord ? *m_flagWord : GetCharacterFlags(); }
    VASScriptRoot* ReadMovieRoot() { return m_fixedRoot ? m_fixedRoot : GetScriptRoot(); }
    VASRunContext* ReadParentEnvironment() { return m_fixedEnvironment ? m_fixedEnvironment : FindParentEnvironment(); }

    // The counted path reference, made on first use.
    virtual QvxCharacterPathRef* GetPathRef() = 0;
    virtual VASAtom GetName() = 0;
    virtual VASAtom GetTargetPath() = 0;
    virtual uint8_t GetSwfVersion() = 0;
    virtual uint32_t GetCharacterFlags() = 0;
    virtual int GetDepth() = 0;
    virtual VASScriptTarget* GetParent() = 0;
    // The level root sprite this character belongs to.
    virtual VASScriptTarget* GetRootMovie() = 0;
    // The root of the movie the character plays in (null when none), as the script machine
    // sees it.
    virtual VASScriptRoot* GetScriptRoot() = 0;
    virtual QvxLogState* GetLog() = 0;
    // The run context of the nearest character (this or a parent) that has one.
    virtual VASRunContext* FindParentEnvironment() = 0;
    // The child of a path step ("..", a name, a level).
    virtual VASScriptTarget* GetPathStep(const VASAtom& step) = 0;

    // False only when GetMember of `name` in `ctx` would provably find nothing; asked
    // before an event looks up its handler member, which nearly every character lacks.
    // Anything may answer true.
    virtual bool MayHaveMember(VASRunContext& ctx, const VASAtom& name)
    {
        (void)ctx, (void)name;
        return true;
    }

    // For a call by plain name on this target: the own member slot GetMemberRaw reads
    // `name` from, when nothing before that slot can answer and the slot's value is taken
    // as it stands; `*lookup` is the lookup it reads through. The slot's table is marked
    // remembered, so that a change of its keys starts a new remembered-slots epoch, as
    // does whatever else would make the slot stop answering (the end of the target or of
    // its object). Null when the lookup takes another step.
    virtual const VASVariant* RememberCallSlot(const VASAtom& name, const VASLookupContext** lookup)
    {
        (void)name, (void)lookup;
        return nullptr;
    }

    // Sprite operations (other characters answer 0, false or nothing).
    virtual uint32_t GetFrameCount() { return 0; }
    virtual uint32_t GetLoadedFrameCount() { return 0; }
    virtual uint32_t GetCurrentFrame() { return 0; }
    virtual void GotoFrame(uint32_t frame) { (void)frame; }
    virtual void SetPlayState(bool playing) { (void)playing; }
    virtual bool IsPlaying() { return false; }
    // The frame of a label, or of a frame text ("3", "label"); false when none.
    virtual bool FindFrame(const char* text, uint32_t* frame) { (void)text, (void)frame; return false; }
    virtual void CallFrame(uint32_t frame) { (void)frame; }
    // Queues an action block to run for this character at a priority level of the
    // movie root's action queue.
    virtual void QueueActionBlock(VASActionBlock* block, int level) { (void)block, (void)level; }
    // The character property of a SWF property number.
    virtual bool GetPropertyByNumber(VASRunContext& ctx, int number, VASVariant* out)
    {
        (void)ctx, (void)number, (void)out;
        return false;
    }
    virtual bool SetPropertyByNumber(VASRunContext& ctx, int number, const VASVariant& value)
    {
        (void)ctx, (void)number, (void)value;
        return false;
    }
    // The DuplicateClip action: a copy under `name` at the stored depth `depth`.
    virtual VASScriptTarget* Clone(const VASAtom& name, int depth) { (void)name, (void)depth; return nullptr; }
    virtual void Remove() {}
    // The character id of the definition the character was made from (0 when none).
    virtual int GetCharacterId() { return 0; }

    // Placement as the geometry classes see it (characters without one answer false):
    // the own matrix (twips) and colour transform, and the content bounds under the own
    // matrix (twips, in the parent's space).
    virtual bool GetPlacementMatrix(VMatrix2D* out) { (void)out; return false; }
    virtual bool GetPlacementColorTransform(VColorTransform* out) { (void)out; return false; }
    virtual bool GetPlacedBounds(VRectF* out) { (void)out; return false; }
    // A script's new matrix (twips): stored without notification, with the position,
    // scales and rotation that scripts read following it.
    virtual bool SetPlacementMatrix(const VMatrix2D& matrix) { (void)matrix; return false; }
    // A script's new colour transform: stored with notification; the timeline no longer
    // places the character.
    virtual bool SetPlacementColorTransform(const VColorTransform& transform) { (void)transform; return false; }

protected:
    // For an implementation whose answers never move: the word GetCharacterFlags reads
    // (kept current by the implementation), and the movie root and parent environment,
    // which stay the same while the character lives. Each may be null: that question
    // then goes through its virtual call.
    void SetInLineFacts(const uint32_t* flagWord, VASScriptRoot* fixedRoot, VASRunContext* fixedEnvironment)
    {
        m_flagWord = flagWord;
        m_fixedRoot = fixedRoot;
        m_fixedEnvironment = fixedEnvironment;
    }

private:
    const uint32_t* m_flagWord = nullptr;
    VASScriptRoot* m_fixedRoot = nullptr;
    VASRunContext* m_fixedEnvironment = nullptr;
};
