#pragma once

#include <cstdint>

#include "loader/QvxFrameCommand.h"

// The init-action command of an ImportAssets tag: when a sprite shows its frame, the init
// actions of the imported movie of that import index run. The movie is found in the
// bind data of the sprite's definition, which the binding and the display list provide;
// until they do, executing the command has nothing to run.
class QvxImportCommand : public QvxFrameCommand
{
public:
    explicit QvxImportCommand(uint32_t importIndex) : m_importIndex(importIndex) {}

    uint32_t GetImportIndex() const { return m_importIndex; }
    void Execute(QvxFrameTarget* target) override { (void)target; }

private:
    uint32_t m_importIndex;
};
