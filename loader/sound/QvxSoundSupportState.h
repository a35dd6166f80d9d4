#pragma once

#include <cstdint>

#include "loader/states/QvxState.h"

class QvxSoundRenderer;
class QvxSoundTagReader;
class VASRuntime;

// How a script runtime gets the Sound class: the classes live above the loader, so the
// layer that has them installs this once at start.
using QvxSoundClassRegistrar = void (*)(VASRuntime* runtime);

// Sound support of the loader and the player (state id 34). Sound tags are read only
// where it is installed; it carries the host's audio renderer (none in the converter,
// which keeps sounds as data for export), the stream synchronisation settings and the
// sound tag reader.
class QvxSoundSupportState : public QvxState
{
public:
    // The converter passes (null, 0.1, 15, 2). A sync interval below 1 counts as 1.
    QvxSoundSupportState(QvxSoundRenderer* renderer, float syncTolerance, int32_t syncInterval, int32_t syncMode);

    // Null when the host supplies none.
    QvxSoundRenderer* SoundRenderer() const { return m_renderer; }
    // Null only when it could not be made.
    QvxSoundTagReader* SoundTagReader() const { return m_reader; }

    // Seconds a stream may drift before it is brought back.
    float SyncTolerance() const { return m_syncTolerance; }
    // Frames between drift checks, at least 1.
    int32_t SyncInterval() const { return m_syncInterval; }
    // 0 no drift checks; 1 a stream ahead of its frame is moved back; other values make
    // the movie wait for it instead.
    int32_t SyncMode() const { return m_syncMode; }

    // The movie root offers each new script runtime of a movie that has sound support:
    // the runtime gets the Sound class (declared lazily on _global), unless it already
    // knows a class of that name. Nothing happens before a registrar is installed.
    virtual void OnRuntimeCreated(VASRuntime* runtime);
    void RegisterSoundClass(VASRuntime* runtime);
    static void SetSoundClassRegistrar(QvxSoundClassRegistrar registrar);

protected:
    ~QvxSoundSupportState() override;

private:
    QvxSoundRenderer* m_renderer;
    float m_syncTolerance;
    int32_t m_syncInterval;
    int32_t m_syncMode;
    QvxSoundTagReader* m_reader;
};
