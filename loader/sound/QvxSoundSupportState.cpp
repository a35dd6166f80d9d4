/*
 * Keeps the host's renderer and the tag reader built on it for as long as the state lives, and
 * passes new script runtimes to the installed registrar.
 */
#include "loader/sound/QvxSoundSupportState.h"

#include "loader/sound/QvxSoundRenderer.h"
#include "loader/sound/QvxSoundTagReader.h"

QvxSoundSupportState::QvxSoundSupportState(QvxSoundRenderer* renderer, float syncTolerance, int32_t syncInterval,
                                           int32_t syncMode)
    : QvxState(kQvxStateSoundSupport), m_renderer(renderer), m_syncTolerance(syncTolerance),
      m_syncInterval(syncInterval < 1 ? 1 : syncInterval), m_syncMode(syncMode)
{
    if (m_renderer)
        m_renderer->AddRef();
    m_reader = new QvxSoundTagReader(m_renderer);
}

QvxSoundSupportState::~QvxSoundSupportState()
{
    // The reader was made with the renderer, so it is released first.
    if (m_reader)
        m_reader->Release();
    if (m_renderer)
        m_renderer->Release();
}

namespace
{
// One registrar serves all sound-support states; installing another replaces it, and null turns
// registration off.
QvxSoundClassRegistrar g_registrar = nullptr;
} // namespace

void QvxSoundSupportState::OnRuntimeCreated(VASRuntime* runtime)
{
    RegisterSoundClass(runtime);
}

void QvxSoundSupportState::RegisterSoundClass(VASRuntime* runtime)
{
    if (runtime && g_registrar)
        g_registrar(runtime);
}

void QvxSoundSupportState::SetSoundClassRegistrar(QvxSoundClassRegistrar registrar)
{
    g_registrar = registrar;
}
