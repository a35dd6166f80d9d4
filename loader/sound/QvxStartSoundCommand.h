#pragma once

#include "loader/sound/QvxSoundInfo.h"
#include "loader/QvxFrameCommand.h"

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

    void Execute(QvxFrameTarget* target) override { (void)target; }

private:
    QvxSoundEntry m_entry;
};
