#pragma once

#include "loader/resource/QvxResourceMaker.h"

// Makes the resource of a sound defined in the movie (data: QvxSoundBuffer): the buffer
// wrapped in a sample and a sound resource without a cache key.
class QvxEmbeddedSoundMaker : public QvxResourceMaker
{
public:
    static QvxEmbeddedSoundMaker& Instance();

    void AddRef(void* data) override;
    void Release(void* data) override;
    bool MakeResource(void* data, QvxResourceHandle* out, QvxBindContext* context, VMemoryHeap* heap) override;
};

// Makes the resource of a sound file that an exported movie names (data:
// QvxExternalSoundInfo with the file name as the tag gives it). The name is resolved
// against the movie's directory, and one resource serves every movie that names the same
// file through the same file opener.
class QvxExternalSoundMaker : public QvxResourceMaker
{
public:
    static QvxExternalSoundMaker& Instance();

    void AddRef(void* data) override;
    void Release(void* data) override;
    bool MakeResource(void* data, QvxResourceHandle* out, QvxBindContext* context, VMemoryHeap* heap) override;
};
