#pragma once

#include <cstdint>

#include "kernel/text/VString.h"
#include "loader/states/QvxState.h"

// One tag as the load process met it. Offsets count from the start of the movie file as
// it is uncompressed.
struct QvxTagRecord
{
    VString url;
    uint32_t TagType = 0;
    int64_t TagOffset = 0;     // first byte of the tag header
    int64_t TagLength = 0;     // body bytes
    int64_t TagDataOffset = 0; // first body byte
};

// How far the binding of a movie has come.
struct QvxBindProgress
{
    VString url;
    uint64_t bytesBound = 0;
    uint64_t fileLength = 0;
    uint32_t framesBound = 0;
    uint32_t frameCount = 0;
};

// Hears of every tag a load reads (state id 14), End and ShowFrame included, after the
// header and before the tag's loader runs; the converter records them to write its
// stripped copy of the movie. The bind pass reports its progress after each bound frame.
class QvxTagObserver : public QvxState
{
public:
    QvxTagObserver() : QvxState(kQvxStateTagObserver) {}

    virtual void OnProgress(const QvxBindProgress& progress) { (void)progress; }
    // `insideSprite` is 0 for tags of the main timeline, 1 for tags inside DefineSprite.
    virtual void OnTag(const QvxTagRecord& record, int insideSprite) = 0;

protected:
    ~QvxTagObserver() override = default;
};
