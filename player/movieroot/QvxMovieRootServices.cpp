// Small services of the movie root that other parts of the player, the script classes
// and the host call: finding characters by path, export look-ups across the movies
// loaded into the root.

#include "player/movieroot/QvxMovieRoot.h"

#include "kernel/VCallTimer.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "loader/loading/QvxUrl.h"
#include "loader/resource/QvxResource.h"
#include "loader/sound/QvxSoundSupportState.h"
#include "player/QvxCharacter.h"
#include "player/QvxFormatPoolBase.h"
#include "player/QvxMovieDefEntry.h"
#include "player/QvxScriptCharacter.h"
#include "player/sprite/QvxSprite.h"
#include "script/vm/VASRunContext.h"

namespace
{
// Every script target the player makes is a script character; a bare script target (a
// test double) is not one.
QvxCharacter* CharacterOf(VASScriptTarget* target)
{
    VASScriptable* face = target;
    if (!face || face->GetObjectType() == kVASObjectBase)
        return nullptr;
    return static_cast<QvxScriptCharacter*>(target);
}
} // namespace

QvxCharacter* QvxMovieRoot::FindCharacterByPath(const VASAtom& path)
{
    if (!m_level0 || path.IsNull() || path.IsEmpty())
        return nullptr;
    VASRunContext* context = m_level0->GetEnvironment();
    if (!context)
        return nullptr;
    // A host asking about a path that is not there is no script error.
    return CharacterOf(context->FindTarget(path, VASVariableRequest::kQuiet));
}

QvxFormatPoolBase* QvxMovieRoot::GetFormatPool()
{
    if (!m_formatPool)
        if (QvxFormatPoolBase::Maker make = QvxFormatPoolBase::GetMaker())
            m_formatPool = make(m_heap);
    return m_formatPool;
}

void QvxMovieRoot::PurgeFormatPool()
{
    if (!m_formatPool)
        return;
    m_formatPool->PurgeCharFormats(true);
    m_formatPool->PurgeParaFormats(true);
}

bool QvxMovieRoot::LookupExport(QvxMovieDefinition* definition, const char* name, QvxResource** out)
{
    *out = nullptr;
    if (!definition || !name || !*name)
        return false;
    QvxResource* found = definition->ExportedResourceByName(name);
    // A movie loaded into this root that imports from the definition may export the name
    // for it (a shared library whose symbols the importer re-exports).
    for (QvxMovieDefEntry* entry = m_movieDefEntries; !found && entry; entry = entry->GetNext())
    {
        QvxMovieDefinition* other = entry->GetDefinition();
        if (other && other != definition && other->HasImport(definition))
            found = other->ExportedResourceByName(name);
    }
    if (!found)
        return false;
    found->AddRef();
    *out = found;
    return true;
}

// --- Media states, host data, profiler ---------------------------------------------------------

namespace
{
const QvxMovieRoot::ProfilerHooks* s_profilerHooks = nullptr;
} // namespace

constexpr uint32_t QvxMovieRoot::kMediaStateIds[3];

void QvxMovieRoot::InstallProfilerHooks(const ProfilerHooks* hooks)
{
    s_profilerHooks = hooks;
}

void QvxMovieRoot::NotifyProfilerOfMovie(bool added)
{
    // A root only leaves a profiler it joined (a root whose making failed never did).
    if (added == m_toldProfiler)
        return;
    m_toldProfiler = added;
    if (!s_profilerHooks)
        return;
    void (*hook)(QvxMovieRoot*) = added ? s_profilerHooks->movieAdded : s_profilerHooks->movieRemoved;
    if (hook)
        hook(this);
}

void QvxMovieRoot::ReportCurrentFrame(uint32_t frame)
{
    if (s_profilerHooks && s_profilerHooks->frameShown)
        s_profilerHooks->frameShown(this, frame);
}

void QvxMovieRoot::CollectStats(VStatBag* bag, bool clear)
{
    if (m_advanceStats)
        m_advanceStats->CollectStats(bag, clear);
    if (m_displayStats)
        m_displayStats->CollectStats(bag, clear);
}

void QvxMovieRoot::ReportMovieName()
{
    if (s_profilerHooks && s_profilerHooks->movieNamed && m_level0Definition)
        s_profilerHooks->movieNamed(this, m_level0Definition->SourceUrl());
}

void QvxMovieRoot::NotifyMediaStates()
{
    if (!m_store || !m_runtime)
        return;
    const QvxMediaStateEvent event{m_runtime, QvxMediaStateEvent::kRuntimeCreated};
    for (uint32_t id : kMediaStateIds)
    {
        QvxState* state = m_store->Fetch<QvxState>(id);
        if (!state)
            continue;
        // Only states that take part in the script world listen; the sound support
        // gives the runtime its Sound class.
        if (auto* listener = dynamic_cast<QvxMediaStateListener*>(state))
            listener->OnRuntimeEvent(m_runtime, event);
        if (auto* sound = dynamic_cast<QvxSoundSupportState*>(state))
            sound->OnRuntimeCreated(m_runtime);
        state->Release();
    }
}

bool QvxMovieRoot::SetCharacterHostData(const char* path, uint32_t (*callback)(uint32_t userData), uint32_t userData)
{
    if (!path || !*path || !m_atoms)
        return false;
    QvxCharacter* character = FindCharacterByPath(VASAtom(m_atoms->InternCStr(path)));
    QvxScriptCharacter* script = character ? character->AsScriptCharacter() : nullptr;
    if (!script)
        return false;
    script->SetHostCallback(callback, userData);
    return true;
}

bool QvxMovieRoot::ResolveSoundUrl(VString* out) const
{
    *out = VString();
    if (!m_level0Definition)
        return false;
    *out = Qvx_TrimToDirectory(m_level0Definition->SourceUrl());
    return out->GetSize() > 0;
}
