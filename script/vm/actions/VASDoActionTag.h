#pragma once

#include <cstdint>

#include "loader/QvxFrameCommand.h"

class QvxLoadProcess;
class VASActionData;
class VASScriptTarget;

// What the action commands of a frame need of the sprite that shows it: the script target
// their blocks are queued for, and the level the execution asks for. The player's frame
// targets are all of this kind.
class VASFrameActionTarget : public QvxFrameTarget
{
public:
    // Null drops the frame's actions.
    virtual VASScriptTarget* GetFrameScriptTarget() { return nullptr; }
    // The level a command queues at, given its own (frame actions 4, init actions 2); a
    // negative answer skips the command.
    virtual int GetFrameActionLevel(int ownLevel) { return ownLevel; }

protected:
    ~VASFrameActionTarget() = default;
};

// The frame commands of DoAction (frame actions) and DoInitAction (a sprite's init
// actions): each holds the action data read from its tag. Made in the movie's tag-data
// arena; dropping one releases the data.
//
// Running one makes a block over the data in the runtime of the target's run context
// and asks the target to queue it at an action level (frame actions 4, init actions 2).
// Nothing happens when the data is missing, empty or starts with an End action, or when
// the target has no run context.
class VASDoActionTag : public QvxFrameCommand
{
public:
    static constexpr int kActionLevel = 4;

    VASDoActionTag() = default;
    ~VASDoActionTag() override;
    VASDoActionTag(const VASDoActionTag&) = delete;
    VASDoActionTag& operator=(const VASDoActionTag&) = delete;

    // Fills the action data from the rest of the current tag, replacing any earlier one.
    // The data's offset is where its bytes stand in the SWF the movie came from: the
    // stream position, or for an exported movie the next offset its exporter information
    // lists. False without memory.
    bool Read(QvxLoadProcess* process);

    VASActionData* GetData() const { return m_data; }
    // Holds other action data (a reference is taken; null drops the data).
    void SetData(VASActionData* data);
    virtual int GetDefaultLevel() const { return kActionLevel; }
    virtual bool IsActionCommand() const { return true; }

    // Queues the block for the target at the command's own level, or at a given one.
    void Run(VASScriptTarget* target) { Run(target, GetDefaultLevel()); }
    void Run(VASScriptTarget* target, int level);

    // Queues the block for the frame target's script target (a VASFrameActionTarget) at
    // the level the target gives for the command's own.
    void Execute(QvxFrameTarget* target) override;

private:
    VASActionData* m_data = nullptr;
};

class VASDoInitActionTag : public VASDoActionTag
{
public:
    static constexpr int kInitActionLevel = 2;

    int GetDefaultLevel() const override { return kInitActionLevel; }
    bool IsActionCommand() const override { return false; }
};
