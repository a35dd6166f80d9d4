#pragma once

#include "kernel/VRefCounted.h"

class VMemoryHeap;

// What the movie root knows of the format pool that all the text of a movie shares. The
// pool interns text formats and belongs to the text engine, which lies above the player:
// the text part installs the maker at start-up, and each root makes its movie's pool with
// it on first request. Without a maker a root has no pool and every text document keeps
// one of its own.
//
// The root only purges: when its heap passes its footprint limit, when a queued load
// unloads a level and when the movie restarts, the formats that only the pool still holds
// go, before the script collector runs.
class QvxFormatPoolBase : public VRefCountedPlain
{
public:
    // Remove the formats that only the pool still holds; unless `keepSize` the table is
    // made to fit what is left. True when the set's size changed.
    virtual bool PurgeCharFormats(bool keepSize) = 0;
    virtual bool PurgeParaFormats(bool keepSize) = 0;

    // A new pool in `heap` that lets its formats keep the fonts the movie resolved, with
    // one reference for the caller; null when memory ran out.
    using Maker = QvxFormatPoolBase* (*)(VMemoryHeap* heap);
    // Once per process, before any movie plays; null removes it.
    static void InstallMaker(Maker maker);
    static Maker GetMaker();

protected:
    ~QvxFormatPoolBase() override = default;
};
