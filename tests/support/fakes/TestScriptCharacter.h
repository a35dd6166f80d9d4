#pragma once

#include <cstdint>
#include <vector>

#include "kernel/math/VRectF.h"
#include "player/QvxScriptCharacter.h"

// A small concrete script character for tests and fuzz targets: fixed content bounds
// (twips, in its own coordinates), every property answered (as a sprite's mask), an
// object type chosen by the test (a sprite names its level "_level{n}"), a SWF version,
// and, when it has no parent, the movie root it stands in. Events it receives are
// recorded. Counted like every character: the creator holds the first reference.
class TestScriptCharacter : public QvxScriptCharacter
{
public:
    static TestScriptCharacter* Create(QvxMovieRoot* root, QvxCharacter* parent, const VRectF& bounds,
                                       int objectType = kVASObjectSprite, uint8_t version = 7);

    uint32_t GetPropertyMask() const override { return 0xFFFFFFFFu; }
    int GetObjectType() const override { return m_objectType; }
    uint32_t GetCharacterType() const override;
    QvxMovieRoot* GetMovieRoot() override;
    QvxCharacter* GetRootMovieCharacter(bool lockRoot) override;
    uint8_t GetSwfVersion() override { return m_version; }
    int GetLevelNumber() const override { return level; }
    void GetBounds(VRectF* out, const VMatrix2D& matrix) const override;
    bool OnEvent(const VASEventId& event) override;
    int GetAdvanceNeed(bool inPlayList) override
    {
        (void)inPlayList;
        return advanceNeed;
    }

    bool ActsAsButton() override { return actsAsButton; }

    VRectF bounds;
    bool actsAsButton = false;
    int level = 0;
    int advanceNeed = 0;
    std::vector<uint32_t> events;

protected:
    ~TestScriptCharacter() override = default;
    TestScriptCharacter(QvxMovieRoot* root, QvxCharacter* parent, int objectType, uint8_t version);

private:

    QvxMovieRoot* m_root;
    int m_objectType;
    uint8_t m_version;
};
