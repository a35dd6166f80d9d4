#pragma once

class QvxSprite;

// The base of the commands that a frame holds (place, remove, background colour,
// actions, sound starts, imports). Commands live in the movie's tag-data arena: dropping
// one runs its destructor and never frees it. The display list completes the interface.
class QvxFrameCommand
{
public:
    virtual ~QvxFrameCommand() = default;
    // Carries the command out for the sprite that shows its frame.
    virtual void Execute(QvxSprite* sprite) = 0;
};
