#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/math/VColorTransform.h"
#include "kernel/math/VMatrix2D.h"
#include "kernel/math/VRectF.h"
#include "loader/movie/QvxCharacterDefinition.h"
#include "loader/tags/QvxControlTagLoaders.h"
#include "render/QvxFilterDesc.h"

class QvxButtonSounds;
class QvxLoadProcess;
class QvxMovieData;
class VASActionData;

// States a button record shows in, as the definition stores them.
enum : uint8_t
{
    kQvxButtonStateHitTest = 0x1,
    kQvxButtonStateDown = 0x2,
    kQvxButtonStateOver = 0x4,
    kQvxButtonStateUp = 0x8,
};

// Condition bits of a condition-action entry (the key code sits in bits 9 to 15).
enum : uint32_t
{
    kQvxButtonIdleToOverUp = 0x1,     // roll over
    kQvxButtonOverUpToIdle = 0x2,     // roll out
    kQvxButtonOverUpToOverDown = 0x4, // press
    kQvxButtonOverDownToOverUp = 0x8, // release
    kQvxButtonOverDownToOutDown = 0x10, // drag out
    kQvxButtonOutDownToOverDown = 0x20, // drag over
    kQvxButtonOutDownToIdle = 0x40,   // release outside
    kQvxButtonKeyCodeShift = 9,
    kQvxButtonKeyCodeMask = 0xFE00,
};

// One character of a button: what it shows, where, and in which states.
struct QvxButtonRecord
{
    QvxFilterDescArray filters;
    VMatrix2D matrix;
    VColorTransform colorTransform;
    uint32_t characterId = 0x40000; // 0x40000: none
    uint16_t layer = 0;
    uint8_t blendMode = 0;          // 0: none
    uint8_t states = 0;             // kQvxButtonState* bits
};

// What a button does on a transition: the conditions it answers and the actions it
// queues (counted; never null in a stored entry).
struct QvxButtonConditionAction
{
    uint32_t conditions = 0;
    VASActionData* actions = nullptr;
};

// The definition of a SWF button (DefineButton, DefineButton2) with the state sounds of
// DefineButtonSound and the scale-9 grid of DefineScalingGrid: its records sorted by
// layer (records on one layer keep their file order), its condition actions, and whether
// it tracks as a menu. Made in the movie's heap, read once while loading, then shared by
// every button instance made from it.
class QvxButtonCharacterDef : public QvxCharacterDefinition, public QvxScale9GridTarget
{
public:
    static constexpr uint32_t kNoResourceId = 0x40000;

    QvxButtonCharacterDef() = default;

    uint16_t TypeCode() const override { return kQvxResourceButton; }
    // A QvxButtonInstance below `parent`, from the parent's heap.
    QvxCharacter* MakeInstance(QvxCharacter* parent, uint32_t characterId, QvxMovieDefinition* definition) override;

    // Reads the rest of the tag (the stream stands after the character id for tags 7 and
    // 34, after the button id for tag 17). Nothing is read past the tag's end.
    void Read(QvxLoadProcess* process, uint32_t tagCode);

    uint32_t ResourceId() const { return m_resourceId; }
    void SetResourceId(uint32_t id) { m_resourceId = id; }
    bool TracksAsMenu() const { return m_trackAsMenu; }
    const VArray<QvxButtonRecord>& Records() const { return m_records; }
    const VArray<QvxButtonConditionAction>& ConditionActions() const { return m_actions; }
    QvxButtonSounds* Sounds() const { return m_sounds; }

    // The grid as DefineScalingGrid gives it: {x, y, width, height} in twips.
    void SetScale9Grid(const VRectF& grid) override
    {
        m_scale9Grid = grid;
        m_hasScale9Grid = true;
    }
    const VRectF* Scale9Grid() const { return m_hasScale9Grid ? &m_scale9Grid : nullptr; }

    // Inserts after every record whose layer is lower or equal; false without memory.
    bool InsertRecord(const QvxButtonRecord& record);
    // Takes the reference on `actions`; false (and the reference dropped) without memory.
    bool AddConditionAction(uint32_t conditions, VASActionData* actions);

protected:
    ~QvxButtonCharacterDef() override;

private:
    void ReadButton(QvxLoadProcess* process, bool second);
    bool ReadRecord(QvxLoadProcess* process, bool second);
    void ReadConditionActions(QvxLoadProcess* process, int64_t start);
    void ReadSounds(QvxLoadProcess* process);
    VASActionData* ReadActions(QvxLoadProcess* process, int64_t length);

    uint32_t m_resourceId = kNoResourceId;
    QvxButtonSounds* m_sounds = nullptr; // owned
    bool m_trackAsMenu = false;
    VArray<QvxButtonRecord> m_records;
    VArray<QvxButtonConditionAction> m_actions;
    VRectF m_scale9Grid;
    bool m_hasScale9Grid = false;
};
