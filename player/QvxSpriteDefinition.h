#pragma once

#include <cstdint>

#include "loader/QvxCharacterDefinition.h"

class QvxMovieData;

// The timeline of a movie clip (type 0x8400). What the movie data needs is declared here:
// the empty clip that every movie carries for createEmptyMovieClip. The display list
// completes it (frames, labels, DefineSprite reading, instances).
class QvxSpriteDefinition : public QvxCharacterDefinition
{
public:
    static constexpr uint32_t kNoResourceId = 0x40000;

    // `owner` is the movie data of the file that defines the sprite (not counted).
    explicit QvxSpriteDefinition(QvxMovieData* owner) : m_owner(owner) {}

    uint16_t TypeCode() const override { return kQvxResourceSprite; }

    // One frame without commands, completely loaded.
    void InitAsEmptyClip();
    void FinishLoading() { m_loadedFrameCount = m_declaredFrameCount; }

    QvxMovieData* Owner() const { return m_owner; }
    uint32_t ResourceId() const { return m_resourceId; }
    void SetResourceId(uint32_t id) { m_resourceId = id; }
    uint32_t FrameCount() const { return m_declaredFrameCount; }
    uint32_t LoadedFrameCount() const { return m_loadedFrameCount; }

protected:
    ~QvxSpriteDefinition() override = default;

private:
    uint32_t m_resourceId = kNoResourceId;
    QvxMovieData* m_owner;
    uint32_t m_declaredFrameCount = 1;
    uint32_t m_loadedFrameCount = 0;
};
