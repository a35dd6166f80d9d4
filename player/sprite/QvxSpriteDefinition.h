#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/containers/VHashSet.h"
#include "kernel/text/VString.h"
#include "kernel/math/VRectF.h"
#include "kernel/VRefCounted.h"
#include "loader/movie/QvxCharacterDefinition.h"
#include "loader/tags/QvxControlTagLoaders.h"
#include "loader/loading/QvxLoadProcess.h"

class QvxMovieData;
class QvxMovieRoot;
class QvxSprite;
class QvxStreamSoundHead;

// An object that every playing sprite of a definition calls as it advances to a new
// frame (a host's or tool's look into a clip's timeline). Answering false detaches it
// from the definition.
class QvxSpriteFrameHook : public VRefCountedPlain
{
public:
    virtual bool OnFrame(QvxMovieRoot* root, uint32_t frame, QvxSprite* sprite) = 0;

protected:
    ~QvxSpriteFrameHook() override = default;
};

// The timeline of a movie clip (type 0x8400): the frames of one DefineSprite, each a list
// of frame commands in the movie's tag-data arena, and its frame labels. Owned by the
// movie data that defined it and shared by every clip made from it; nothing changes it
// after loading. Every movie also carries one empty clip for createEmptyMovieClip.
class QvxSpriteDefinition : public QvxCharacterDefinition, public QvxSpriteFrameSink, public QvxScale9GridTarget
{
public:
    static constexpr uint32_t kNoResourceId = 0x40000;

    // Button-state labels seen ("_up", "_down", "_over"; exact case).
    enum : uint8_t
    {
        kLabelUp = 1,
        kLabelDown = 2,
        kLabelOver = 4,
    };

    // `owner` is the movie data of the file that defines the sprite (not counted).
    explicit QvxSpriteDefinition(QvxMovieData* owner) : m_owner(owner) {}

    uint16_t TypeCode() const override { return kQvxResourceSprite; }
    // A QvxSprite playing this timeline, from the movie root's heap (the parent's root).
    QvxCharacter* MakeInstance(QvxCharacter* parent, uint32_t characterId, QvxMovieDefinition* definition) override;

    // One frame without commands, completely loaded.
    void InitAsEmptyClip();
    void FinishLoading() { m_loadedFrameCount = m_declaredFrameCount; }

    // Reads the rest of a DefineSprite (the stream stands after the character id): the
    // frame count, then every nested tag up to the tag's end, each reported to the tag
    // observer and handed to its loader, the frame commands gathered into this timeline.
    void Read(QvxLoadProcess* process, uint32_t characterId);

    QvxMovieData* Owner() const { return m_owner; }
    uint32_t ResourceId() const { return m_resourceId; }
    void SetResourceId(uint32_t id) { m_resourceId = id; }
    // The declared frame count (0 in the file counts as 1).
    uint32_t FrameCount() const { return m_declaredFrameCount; }
    uint32_t LoadedFrameCount() const { return m_loadedFrameCount; }
    // The commands of a frame; {null, 0} for a frame that holds none or was not loaded.
    QvxFrameTagList FrameTagList(uint32_t frame) const;
    // Sprite timelines carry no init actions.
    bool InitActionTagList(QvxFrameTagList* out, uint32_t frame) const
    {
        (void)out;
        (void)frame;
        return false;
    }
    // A frame label (case-sensitive) or, with `numbersAllowed`, a frame number text
    // (1-based; leading blanks and one sign allowed); false when neither fits.
    bool FrameByLabel(const char* text, uint32_t* frame, bool numbersAllowed) const;
    uint8_t ButtonStateLabels() const { return m_buttonStateLabels; }
    // Frame entries held now (memory accounting): never more than the body could close.
    uint32_t FrameSlotCount() const { return m_frames.Size(); }

    // Labels the frame being loaded; a label given twice moves to the later frame.
    void AddFrameName(const char* name, QvxLogState* log);

    // QvxSpriteFrameSink: the load process hands closed frames and labels here.
    bool AddFrame(const QvxFrameTagList& frame) override;
    void AddFrameLabel(const char* label, QvxLogState* log) override { AddFrameName(label, log); }
    // The sprite's stream sound (its SoundStreamHead, with the data of its blocks), or
    // null when its tags hold none.
    QvxStreamSoundHead* StreamSoundHead() const override { return m_streamSound; }
    void SetStreamSoundHead(QvxStreamSoundHead* head) override;
    uint32_t LoadingFrame() const override { return m_loadedFrameCount; }

    // The grid DefineScalingGrid gave the clip, {x, y, width, height} in twips (the
    // fields of the rectangle hold those four), or null; every sprite made from the
    // definition starts with it.
    void SetScale9Grid(const VRectF& grid) override
    {
        m_scale9Grid = grid;
        m_hasScale9Grid = true;
    }
    const VRectF* Scale9Grid() const { return m_hasScale9Grid ? &m_scale9Grid : nullptr; }

    // Sprites made from the definition that still exist, in every movie instance: one
    // with none cannot be among the parents of a new placement.
    void InstanceMade() { m_liveInstances.fetch_add(1, std::memory_order_relaxed); }
    void InstanceGone() { m_liveInstances.fetch_sub(1, std::memory_order_relaxed); }
    bool HasInstances() const { return m_liveInstances.load(std::memory_order_relaxed) != 0; }

    // The hook every playing sprite of this definition calls at each new frame, or null.
    QvxSpriteFrameHook* FrameHook() const { return m_frameHook; }
    // Keeps a reference on the hook (null removes it), releasing the previous one.
    void SetFrameHook(QvxSpriteFrameHook* hook);

protected:
    ~QvxSpriteDefinition() override;

private:
    uint32_t m_resourceId = kNoResourceId;
    QvxMovieData* m_owner;
    uint32_t m_declaredFrameCount = 1;
    uint32_t m_loadedFrameCount = 0;
    // Sized only as far as the tag could hold frames, grown as frames close.
    VArray<QvxFrameTagList> m_frames;
    VHashSet<VString, uint32_t> m_labels;
    uint8_t m_buttonStateLabels = 0;
    QvxStreamSoundHead* m_streamSound = nullptr; // counted
    VRectF m_scale9Grid;
    bool m_hasScale9Grid = false;
    QvxSpriteFrameHook* m_frameHook = nullptr; // counted
    std::atomic<uint32_t> m_liveInstances{0};
};
