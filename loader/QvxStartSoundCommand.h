#pragma once

#include "loader/QvxSoundInfo.h"
#include "player/QvxFrameCommand.h"

// The frame command of a StartSound tag: the sound to start, its id and how to start
// it. Made in the movie's tag-data arena. Starting it needs the sprite that shows the
// frame (its movie's binding, volume and sound list), which the display list provides;
// until it does, executing the command starts nothing.
class QvxStartSoundCommand : public QvxFrameCommand
{
public:
    QvxStartSoundCommand() = default;

    QvxSoundEntry& Entry() { return m_entry; }
    const QvxSoundEntry& Entry() const { return m_entry; }

    void Execute(QvxSprite* sprite) override { (void)sprite; }

private:
    QvxSoundEntry m_entry;
};
