#pragma once

#include <cstdint>

#include "loader/QvxFrameCommand.h"

// The init-action command of an ImportAssets tag: when a sprite shows its frame, the init
// actions of the imported movie of that import index run on it. The movie is found in
// the bind data of the movie the sprite shows; an import that did not bind runs nothing.
// Imports nest no deeper than this: a movie that names itself under ever new paths would
// otherwise load without end, and init actions running imports of imports follow the
// same bound.
constexpr uint32_t kQvxMaxImportDepth = 32;

class QvxImportCommand : public QvxFrameCommand
{
public:
    explicit QvxImportCommand(uint32_t importIndex) : m_importIndex(importIndex) {}

    uint32_t GetImportIndex() const { return m_importIndex; }
    void Execute(QvxFrameTarget* target) override;

    // Runs the init actions of `definition`'s import `importIndex` on the sprite; with
    // `skipOwn` not when the import is the sprite's own movie. Imports running the
    // init actions of their own imports nest at most as deep as imports bind, so a
    // cycle of movies importing each other ends.
    static void RunInitActions(QvxFrameTarget* sprite, QvxMovieDefinition* definition, uint32_t importIndex,
                               bool skipOwn);

private:
    uint32_t m_importIndex;
};
