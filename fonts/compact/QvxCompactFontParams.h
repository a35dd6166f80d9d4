#pragma once

#include <cstdint>

#include "loader/states/QvxState.h"

// The compact-font parameters (state 31): with this state in the loader, DefineFont2 and
// DefineFont3 are compacted while they load, at `nominalSize` units per em, identical
// contours and glyphs stored once when `mergeEdges` is set.
class QvxCompactFontParams : public QvxState
{
public:
    explicit QvxCompactFontParams(uint32_t nominalSize = 256, bool mergeEdges = false)
        : QvxState(kQvxStateCompactFontParams), nominalSize(nominalSize), mergeEdges(mergeEdges)
    {
    }

    uint32_t nominalSize;
    bool mergeEdges;

protected:
    ~QvxCompactFontParams() override = default;
};
