#pragma once

#include <cstdint>

class QvxMovieDefinition;

// What a frame command acts on: the display list's sprite showing the frame. The loader
// only passes it through; the player defines it.
class QvxFrameTarget
{
public:
    // What an ImportAssets command needs of the sprite: the movie whose frame it shows
    // and a run of every init action of another movie on it. A target that is no
    // movie's timeline answers null and runs nothing.
    virtual QvxMovieDefinition* GetFrameMovieDefinition() { return nullptr; }
    virtual void ExecuteLoadedFrameTags(QvxMovieDefinition* movieDefinition) { (void)movieDefinition; }

protected:
    ~QvxFrameTarget() = default;
};

// What a goto folds the commands of the frames it skips into. The loader only passes it
// through; the player defines it.
class QvxFrameGotoState
{
protected:
    ~QvxFrameGotoState() = default;
};

// The base of the records that a frame holds (place, remove, background colour, actions,
// sound starts, imports). The loader makes and stores them; the player executes them.
// Records live in the movie's tag-data arena: dropping one runs its destructor and never
// frees it.
class QvxFrameCommand
{
public:
    virtual ~QvxFrameCommand() = default;
    // Carries the command out for the sprite that shows its frame.
    virtual void Execute(QvxFrameTarget* target) = 0;
    // Records the command's net effect for a goto that skips its frame (`frame`, from 0).
    // Only the display-list commands take part; the others are left to the frame that
    // the goto lands on.
    virtual void AddToGotoState(QvxFrameGotoState* state, int32_t frame)
    {
        (void)state;
        (void)frame;
    }
};
