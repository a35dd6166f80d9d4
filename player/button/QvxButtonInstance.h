#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "player/QvxScriptCharacter.h"

class QvxButtonCharacterDef;
struct QvxSoundEntry;
class VASScriptObject;

// A button on a display list. It shows the records of its current state (up, over or
// down) and keeps its hit-test records in every state without drawing them. Mouse and
// keyboard transitions arrive as events (FireEvent): they switch the state, rebuild the
// records, play the state sound, queue the definition's matching condition actions on the
// parent clip and queue the button's own script handler ("onPress" ...). A focused
// button answers Enter and Space with a press, the queued actions and a release.
//
// To scripts a button is a character of type 3: its built-in members are properties, the
// rest live on a plain script object made on first use, whose prototype is the Button
// prototype current when the button was made.
class QvxButtonInstance : public QvxScriptCharacter
{
public:
    enum State : uint32_t
    {
        kUp = 0,
        kDown = 1,
        kOver = 2,
    };
    // States of GetStateBounds.
    enum BoundsState : uint32_t
    {
        kBoundsUp = 0,
        kBoundsOver = 1,
        kBoundsDown = 2,
        kBoundsHitTest = 3,
    };

    // Made by the definition in the parent's heap; null without memory. The up state's
    // records are built when the button is added to a display list (OnAdded).
    static QvxButtonInstance* Make(QvxButtonCharacterDef* definition, QvxCharacter* parent, uint32_t id,
                                   QvxMovieDefinition* movieDefinition);

    // Starts one state sound of the definition for the button. The built-in player starts
    // it through the movie's sound renderer on the clip holding the button (silent
    // without one); a host may install its own, and null puts the built-in one back.
    using StateSoundPlayer = void (*)(QvxButtonInstance* button, const QvxSoundEntry& entry);
    static void SetStateSoundPlayer(StateSoundPlayer player);

    uint32_t GetState() const { return m_state; }
    QvxButtonCharacterDef* GetButtonDefinition() const { return m_definition; }
    // The instance of a record, or null (not shown in this state, or no definition).
    QvxCharacter* GetRecordInstance(uint32_t index) const
    {
        return index < m_records.Size() ? m_records[index] : nullptr;
    }
    uint32_t GetRecordCount() const { return m_records.Size(); }

    // --- Events ------------------------------------------------------------------------
    // A mouse or keyboard transition (press, release, release outside, roll over, roll
    // out, drag over, drag out, key press); true when an action or a handler took it.
    // A disabled or departing button takes nothing.
    bool FireEvent(const VASEventId& event) override;
    // Events reaching the button as a character go through FireEvent.
    bool OnEvent(const VASEventId& event) override { return FireEvent(event); }
    // Key down and key up: the script handler while focused (SWF 6 on); key down also
    // fires a key press for the button key code (kKeyPressHandled set in `handled` when
    // taken) and, for Enter or Space on a focused button showing its focus rectangle, a
    // press, the queued actions and a release.
    bool OnKeyEvent(const VASEventId& event, uint32_t* handled) override;
    void PropagateKey(const VASEventId& key, uint32_t controller, uint32_t* handled) override;
    void PropagateEvent(const VASEventId& event) override;
    // Roll over when the keyboard focus arrives (unless a mouse is over the button
    // already); roll out when it leaves while the controller's focus group shows its
    // rectangle. The button never refuses to let go.
    bool OnKeyboardFocusIn(uint32_t controller) override;
    bool OnKeyboardFocusOut(QvxScriptCharacter* newFocus, uint32_t controller, uint32_t reason) override;
    bool IsTabEnabled() override;
    bool UsesHandCursor() override;
    void GetFocusBounds(VRectF* out) override;

    // --- Character -----------------------------------------------------------------------
    uint32_t GetCharacterType() const override { return kQvxCharacterButton; }
    int GetObjectType() const override { return kVASObjectButton; }
    QvxCharacterDefinition* GetDefinition() const override;
    void GetBounds(VRectF* out, const VMatrix2D& matrix) const override;
    void GetRectBounds(VRectF* out, const VMatrix2D& matrix) const override;
    // The bounds of one record instance under matrix x its own matrix; empty when the
    // record has no instance.
    void GetRecordBounds(VRectF* out, const VMatrix2D& matrix, uint32_t index) const;
    // The union for one state (BoundsState), of the records that have instances.
    void GetStateBounds(VRectF* out, const VMatrix2D& matrix, uint32_t state) const;
    bool PointTest(const VPointF& point, uint32_t flags) override;
    QvxCharacter* FindTopMostMouseTarget(const VPointF& point, const QvxMouseSearch& search) override;
    void Display(QvxDisplayPass* pass) override;
    void Restart() override;
    void OnAdded() override;
    void OnRemoved() override;
    void SetInheritedMode(uint32_t mode) override;
    void PropagateNoAdvance8() override;
    void PropagateNoAdvance4() override;
    // Visibility with the movie root's noInvisibleAdvance option.
    void SetVisibleAndAdvance(bool visible);
    // The button's flag passed on when a scale-9 grid above it comes or goes.
    void PropagateScale9Flag();

    // --- Script face ----------------------------------------------------------------------
    VASScriptObject* GetScriptObject() override;
    VASScriptObject* GetOrCreateScriptObject() override { return GetScriptObject(); }
    // The object when one was made, else null.
    VASScriptObject* GetExistingScriptObject() const { return m_scriptObject; }
    void SetProtoLink(const VASLookupContext& lookup, VASScriptObject* prototype) override;
    uint32_t GetPropertyMask() const override { return 0xEFFFAFCFu; }
    bool GetProperty(int number, VASVariant* out, bool logInvalid) override;
    bool SetProperty(int number, const VASVariant& value, bool logInvalid) override;
    bool GetPropertyByNumber(VASRunContext& ctx, int number, VASVariant* out) override
    {
        return GetButtonProperty(ctx, number, out, true);
    }
    bool SetPropertyByNumber(VASRunContext& ctx, int number, const VASVariant& value) override
    {
        return SetButtonProperty(ctx, number, value, true);
    }
    bool GetMember(VASRunContext& ctx, const VASAtom& name, VASVariant* out) override;
    bool SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value, uint8_t attributes) override;

protected:
    QvxButtonInstance(QvxButtonCharacterDef* definition, QvxCharacter* parent, uint32_t id,
                      QvxMovieDefinition* movieDefinition);
    ~QvxButtonInstance() override;

private:
    // Removes the instances that the current state does not show (hit-test records
    // stay) and makes the missing ones it shows.
    void BuildStateRecords();
    QvxCharacter* MakeRecordInstance(uint32_t index);
    void DropRecordInstance(uint32_t index);
    bool QueueConditionActions(uint32_t bits, uint32_t keyCode);
    void QueueHandler(const VASEventId& event);
    bool HasHandler(const VASEventId& event);
    void PlayStateSound(uint32_t code);
    bool AncestorHasScale9Grid() const;
    // The standard properties and the button's own members (its member table).
    bool GetButtonProperty(VASRunContext& ctx, int number, VASVariant* out, bool logInvalid);
    bool SetButtonProperty(VASRunContext& ctx, int number, const VASVariant& value, bool logInvalid);

    QvxButtonCharacterDef* m_definition; // counted
    VArray<QvxCharacter*> m_records;     // counted, null where no instance stands
    uint32_t m_state = kUp;
    VASScriptObject* m_scriptObject = nullptr; // counted
    bool m_linking = false;
};
