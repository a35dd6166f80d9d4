// The movie root as the taker of load requests: scripts' requests become entries of the
// root's load queue, carried out after each frame (player/QvxLoadQueue.cpp).

#include "player/movieroot/QvxMovieRoot.h"

#include <cstring>
#include <new>

#include "loader/bind/QvxBindData.h"
#include "loader/loading/QvxLoadEnvironment.h"
#include "loader/loading/QvxLoaderCore.h"
#include "loader/movie/QvxMovieData.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "loader/movie/QvxMovieLoadData.h"
#include "platform/VPlatformClock.h"
#include "player/QvxFrameCommands.h"
#include "player/QvxLoadQueue.h"
#include "player/QvxScriptCharacter.h"
#include "player/sprite/QvxSprite.h"
#include "render/shape/QvxShapeCharacter.h"
#include "script/vm/QvxCharacterPathRef.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/objects/VASScriptObject.h"

namespace
{
// Checking the object type first is what makes the two static casts valid. Level 0 counts as a
// level root; a sprite with a negative level is an ordinary clip and gives null.
QvxSprite* AsLevelRoot(VASScriptTarget* target)
{
    if (!target || target->GetObjectType() != kVASObjectSprite)
        return nullptr;
    QvxSprite* sprite = static_cast<QvxSprite*>(static_cast<QvxScriptCharacter*>(target));
    return sprite->GetLevel() >= 0 ? sprite : nullptr;
}

// A request for a character: a level root is loaded as its level, any other character
// through a counted reference to its path; false when the character has no path.
bool AimAtCharacter(QvxLoadRequest* request, VASScriptTarget* character)
{
    if (QvxSprite* levelRoot = AsLevelRoot(character))
    {
        request->kind |= QvxLoadRequest::kKindLevel;
        request->level = levelRoot->GetLevel();
        return true;
    }
    // The request keeps this reference after the call returns, so it takes a count of its own
    // below.
    request->target = character->GetPathRef();
    if (!request->target)
        return false;
    request->target->AddRef();
    return true;
}
} // namespace

// The returned environment carries a count that the caller has to release, as QueueRequest does on
// both of its paths. Without a level 0 movie it has neither a loader table nor a base directory.
QvxLoadEnvironment* QvxMovieRoot::MakeLoadEnvironment()
{
    QvxLoaderCore* core = m_level0Definition ? m_level0Definition->Loader() : nullptr;
    QvxLoadEnvironment* environment = new QvxLoadEnvironment(this, core ? core->Table() : nullptr);
    if (environment && m_level0Definition)
        environment->SetBaseDirectory(m_level0Definition->SourceUrl());
    if (environment)
        environment->LimitScriptReads(m_scriptReadsConfined);
    return environment;
}

QvxMovieRoot::ScriptClockPause::~ScriptClockPause()
{
    // A clock that stood still before the pause stays untouched. Otherwise the run starts again
    // from the present moment, so the time spent inside the pause is not counted in it.
    if (!m_wasRunning)
        return;
    m_root->m_runStart = VPlatformClock::Microseconds();
    m_root->m_runOpen = true;
    m_root->m_runImplicit = false;
}

// Copies the root's limits into the queue's budget and starts a fresh allowance. Before the first
// request there is no queue and nothing to do; QueueRequest calls this as soon as it has made one,
// so the first loads are limited too.
void QvxMovieRoot::RenewLoadBudget()
{
    if (!m_loadQueue)
        return;
    QvxLoadBudget& budget = m_loadQueue->Budget();
    budget.bytesPerAdvance = m_loadBytesPerAdvance;
    const double micros = double(m_loadSecondsPerAdvance) * 1e6;
    // 0.5 seconds become 500000 microseconds. Values under one microsecond, negative ones, NaN and
    // anything from 1e15 up become 0, which also keeps the conversion to an integer within range.
    budget.microsecondsPerAdvance = micros >= 1.0 && micros < 1e15 ? uint64_t(micros) : 0;
    budget.Renew();
}

// Takes ownership of the request: it is deleted when the queue refuses it, and otherwise handed on
// as a load task or a pending entry. Callers must not touch it afterwards.
void QvxMovieRoot::QueueRequest(QvxLoadRequest* request, bool movie)
{
    if (!m_loadQueue)
    {
        m_loadQueue = new (m_heap) QvxLoadQueue(this);
        RenewLoadBudget();
    }
    // The limit is checked before an environment is made, so a refused request costs little. The
    // caller is not told of the refusal.
    if (!m_loadQueue || !m_loadQueue->Admit(m_loadQueueLimit))
    {
        delete request;
        return;
    }
    // Images come from the host's image loader and unloads load nothing: both always
    // wait for the next frame on the movie thread.
    const bool pendingOnly = movie && (request->url.IsEmpty() || Qvx_IsImageUrl(request->url.ToCStr(), nullptr));
    // A null environment sends the request past the task branch to the pending list at the end.
    // The same happens when the environment has no task manager or there is no level 0 movie.
    QvxLoadEnvironment* environment = pendingOnly ? nullptr : MakeLoadEnvironment();
    if (environment && environment->GetTaskManager() && m_level0Definition)
    {
        VString url = request->url;
        VString alternative;
        uint32_t flags = 0;
        if (movie)
        {
            url = Qvx_UrlFilePart(request->url.ToCStr());
            // Level 0's movie stands in when the requested level is still empty. A target path is
            // resolved now, and if it leads nowhere there is no replaced movie and so no
            // alternative name.
            QvxMovieDefinition* replaced = m_level0Definition;
            if (!(request->kind & QvxLoadRequest::kKindLevel))
            {
                VASScriptTarget* target = ResolvePathRef(request->target);
                replaced = target ? static_cast<QvxScriptCharacter*>(target)->GetMovieDefinition() : nullptr;
            }
            else if (QvxSprite* occupant = FindLevelSprite(request->level))
                replaced = occupant->GetMovieDefinition();
            if (replaced && replaced->ExporterInfoRecord())
                alternative = Qvx_ExportedAlternativeUrl(url.ToCStr());
            flags = QvxLoadQueue::kMovieLoadFlags | (request->quiet ? uint32_t(kQvxLoadQuiet) : 0u);
        }
        else
        {
            QvxFileLocation location;
            location.kind = (request->kind & QvxLoadRequest::kKindStyleSheet) ? 6 : 4;
            location.url = request->url.ToCStr();
            // The location only borrows the text of the request's URL and of this base directory,
            // so MakeUrl has to run before the environment is released and before the request is
            // handed over.
            const VString& base = environment->GetBaseDirectory();
            location.basePath = base.IsEmpty() ? nullptr : base.ToCStr();
            url = environment->MakeUrl(location);
        }
        m_loadQueue->AddLoadTask(request, environment, url, alternative, flags);
        environment->Release();
        return;
    }
    if (environment)
        environment->Release();
    m_loadQueue->AppendPendingRequest(request);
}

// Tries the path as a character first and as a level name second. The outcome is left in the
// request as a level, a target reference or neither, and callers test it with HasTarget.
void QvxMovieRoot::ResolveLoadTarget(VASRunContext* ctx, const char* path, QvxLoadRequest* request)
{
    request->level = -1;
    if (!path)
        return;
    // A caller without a script context, such as the host, has its path looked up from level 0.
    VASRunContext* context = ctx;
    if (!context && *path && m_level0)
        context = m_level0->GetOwnRunContext();
    VASScriptTarget* found = nullptr;
    // The look-up is quiet because failing is normal here: "_level5" finds nothing while level 5
    // is empty, and the level parse below then handles it.
    if (context && *path)
        found = context->FindTarget(VASAtom(m_atoms->InternCStr(path)), VASVariableRequest::kQuiet);
    if (found)
    {
        if (QvxSprite* levelRoot = AsLevelRoot(found))
        {
            request->kind |= QvxLoadRequest::kKindLevel;
            request->level = levelRoot->GetLevel();
        }
        else
        {
            request->target = found->GetPathRef();
            if (request->target)
                request->target->AddRef();
        }
        // A character that was found but has no path reference ends here too. The request then has
        // no target, and the caller drops it.
        return;
    }
    // Level names are matched with regard to case from version 7 on.
    const bool caseSensitive = m_level0Definition && m_level0Definition->SwfVersion() > 6;
    const char* rest = nullptr;
    const int level = Qvx_ParseLevelNumber(path, &rest, caseSensitive);
    // Text left over after the number refuses the path, so "_level3.clip" does not turn into a
    // load over the whole of level 3.
    if (level < 0 || (rest && *rest))
        return;
    request->kind |= QvxLoadRequest::kKindLevel;
    request->level = level;
}

namespace
{
// A null URL becomes an empty string, which QueueRequest treats as an unload when the request is
// for a movie.
QvxLoadRequest* NewRequest(VMemoryHeap* heap, uint32_t kind, const char* url, uint32_t method)
{
    QvxLoadRequest* request = new (heap) QvxLoadRequest;
    if (!request)
        return nullptr;
    request->kind = kind;
    request->url = url ? url : "";
    request->method = method;
    return request;
}

// Which field counts depends on the level bit. Level 0 is a proper destination, so the level is
// compared with zero and not tested for being nonzero.
bool HasTarget(const QvxLoadRequest* request)
{
    return (request->kind & QvxLoadRequest::kKindLevel) ? request->level >= 0 : request->target != nullptr;
}
} // namespace

void QvxMovieRoot::QueueLoadByPath(VASRunContext* ctx, const char* path, const char* url, const VASVariant* listener,
                                   uint32_t method)
{
    QvxLoadRequest* request = NewRequest(m_heap, QvxLoadRequest::kKindCharacter, url, method);
    if (!request)
        return;
    ResolveLoadTarget(ctx, path, request);
    if (!HasTarget(request))
    {
        delete request;
        return;
    }
    // The listener is copied into the request, since the load runs after this call has returned.
    if (listener)
        request->listener = *listener;
    QueueRequest(request, true);
}

// The request records the character's level or path and not the pointer, so the character may go
// away before the load is carried out.
void QvxMovieRoot::QueueLoadForCharacter(VASScriptTarget* character, const char* url, uint32_t method,
                                         const VASVariant* listener)
{
    if (!character)
        return;
    QvxLoadRequest* request = NewRequest(m_heap, QvxLoadRequest::kKindCharacter, url, method);
    if (!request)
        return;
    if (!AimAtCharacter(request, character))
    {
        delete request;
        return;
    }
    if (listener)
        request->listener = *listener;
    QueueRequest(request, true);
}

void QvxMovieRoot::QueueLoadVarsByPath(VASRunContext* ctx, const char* path, const char* url, uint32_t method)
{
    QvxLoadRequest* request = NewRequest(m_heap, QvxLoadRequest::kKindVariables, url, method);
    if (!request)
        return;
    ResolveLoadTarget(ctx, path, request);
    if (!HasTarget(request))
    {
        delete request;
        return;
    }
    // With the movie argument false, an empty URL is not taken for an unload, and image URLs get
    // no special handling.
    QueueRequest(request, false);
}

void QvxMovieRoot::QueueLoadVariablesForCharacter(VASScriptTarget* character, const char* url, uint32_t method)
{
    if (!character)
        return;
    QvxLoadRequest* request = NewRequest(m_heap, QvxLoadRequest::kKindVariables, url, method);
    if (!request)
        return;
    if (!AimAtCharacter(request, character))
    {
        delete request;
        return;
    }
    QueueRequest(request, false);
}

void QvxMovieRoot::QueueLoadVarsObject(VASScriptObject* loadVars, const char* url, uint32_t method)
{
    if (!loadVars)
        return;
    QvxLoadRequest* request = NewRequest(m_heap, QvxLoadRequest::kKindVariables, url, method);
    if (!request)
        return;
    // The object itself receives the variables, so neither a path nor a level is set and HasTarget
    // is not asked.
    request->loadVars.SetObject(loadVars);
    QueueRequest(request, false);
}

void QvxMovieRoot::QueueStyleSheetLoad(VASScriptObject* styleSheet, QvxCssLoader* cssLoader, const char* url,
                                       uint32_t method)
{
    if (!styleSheet || !cssLoader)
        return;
    QvxLoadRequest* request = NewRequest(m_heap, QvxLoadRequest::kKindStyleSheet, url, method);
    if (!request)
        return;
    request->styleSheet.SetObject(styleSheet);
    request->cssLoader = cssLoader;
    // The request stores a plain pointer to the loader, so the count that keeps it alive is taken
    // by hand.
    cssLoader->AddRef();
    QueueRequest(request, false);
}

// A target wins over the level number. Without a target a negative level makes the call do
// nothing.
void QvxMovieRoot::QueueLoad(VASScriptTarget* target, int level, const char* url, int method, bool variables)
{
    if (target)
    {
        if (variables)
            QueueLoadVariablesForCharacter(target, url, uint32_t(method));
        else
            QueueLoadForCharacter(target, url, uint32_t(method), nullptr);
        return;
    }
    if (level < 0)
        return;
    QvxLoadRequest* request = NewRequest(
        m_heap, uint32_t(QvxLoadRequest::kKindLevel) | (variables ? uint32_t(QvxLoadRequest::kKindVariables) : 0u), url,
        uint32_t(method));
    if (!request)
        return;
    request->level = level;
    QueueRequest(request, !variables);
}

void QvxMovieRoot::ProcessPendingEntries()
{
    if (m_loadQueue)
        m_loadQueue->ProcessPendingEntries();
}

uint32_t QvxMovieRoot::GetPendingLoadCount() const
{
    return m_loadQueue ? m_loadQueue->PendingCount() : 0;
}

uint32_t QvxMovieRoot::GetLoadTaskCount() const
{
    return m_loadQueue ? m_loadQueue->TaskCount() : 0;
}

void QvxMovieRoot::CancelLoads()
{
    if (m_loadQueue)
        m_loadQueue->CancelAll();
}

void QvxMovieRoot::DestroyLoadQueue()
{
    delete m_loadQueue;
    // With the pointer cleared, the counts read 0, cancelling does nothing, and a later request
    // would build a new queue.
    m_loadQueue = nullptr;
}

// Fills a vacant level with a sprite of the empty clip from level 0's movie. An occupied level
// gives null and is left as it is. The returned pointer carries no count for the caller.
QvxSprite* QvxMovieRoot::CreateEmptyLevel(int level)
{
    if (level < 0 || !m_level0Definition || FindLevelSprite(level))
        return nullptr;
    QvxResource* clip = nullptr;
    QvxMovieDefinition* owner = nullptr;
    if (!m_level0Definition->LookupCharacter(QvxMovieLoadData::kEmptyClipId, &clip, &owner))
        return nullptr;
    QvxSprite* sprite = new (m_heap)
        QvxSprite(static_cast<QvxCharacterDefinition*>(clip), owner, this, nullptr, QvxLoadQueue::kLevelSpriteId, true);
    // The look-up handed out both objects with a count. These are dropped whether or not the
    // sprite could be made.
    clip->Release();
    owner->Release();
    if (!sprite)
        return nullptr;
    sprite->MakeLevelRoot(level);
    const bool installed = InstallLevelSprite(level, sprite);
    // Drops the creation count, leaving the sprite to whatever installed it. After a failed
    // installation the pointer may be dead, hence the null result.
    sprite->QvxCharacter::Release();
    return installed ? sprite : nullptr;
}

// Wraps a bitmap in a one-frame movie so that an image can be shown like any loaded movie. The
// caller receives a counted definition, or null if any step fails.
QvxMovieDefinition* QvxMovieRoot::MakeImageMovie(QvxResource* bitmap, bool smoothing, const char* url,
                                                 QvxLoadEnvironment* env)
{
    QvxLoaderCore* core = m_level0Definition ? m_level0Definition->Loader() : nullptr;
    if (!bitmap || !core || !env)
        return nullptr;
    QvxMovieData* movie = new QvxMovieData(QvxCacheKey(), QvxMovieData::kImageFile, url ? url : "", nullptr,
                                           false, 0);
    if (!movie)
        return nullptr;
    QvxMovieLoadData* data = movie->LoadData();
    // The image shows as character 1, a rectangle filled with it, which frame 0 places
    // at depth 1 with the identity placement.
    QvxPathShapeCharacter* shape = data ? new (data->Heap()) QvxPathShapeCharacter : nullptr;
    QvxFrameCommand* place = nullptr;
    if (shape && shape->Shape().BuildImageRectangle(bitmap, smoothing))
    {
        // A PlaceObject body: id 1, depth 1, an empty matrix record; a NUL follows it as
        // it follows every kept tag body.
        static const uint8_t kBody[6] = {1, 0, 1, 0, 0, 0};
        // The body and the tag both live in the movie's arena and are not freed singly. If the
        // movie does not take the tag over, just its destructor is run, further down.
        uint8_t* body = static_cast<uint8_t*>(data->Arena().Alloc(sizeof(kBody)));
        void* block = body ? data->Arena().Alloc(sizeof(QvxPlaceObjectTag)) : nullptr;
        if (block)
        {
            std::memcpy(body, kBody, sizeof(kBody));
            // The length passed is 5: two bytes of id, two of depth and one of matrix. The sixth
            // byte is the closing NUL and is not counted.
            place = new (block) QvxPlaceObjectTag(body, uint32_t(sizeof(kBody) - 1), false);
        }
    }
    QvxMovieDefinition* definition = nullptr;
    if (place && data->InitForImageFile(0, bitmap, shape, place))
    {
        definition = new QvxMovieDefinition(movie, env->GetBindConfig(), core, 0, core, VMemory::GlobalHeap, false, 0);
        if (definition && !definition->IsValid())
        {
            definition->Release();
            definition = nullptr;
        }
        if (definition)
        {
            // No bind process runs for this movie. The progress, the state bits and the done mark
            // are set by hand, so that code waiting for the frames finds them complete.
            definition->SetBindProgress(movie->LoadData()->LoadedFrameCount(), 0);
            definition->SetBindState(kQvxBindBound | kQvxBindFirstFrame | kQvxBindAllFrames);
            if (QvxBindData* bind = definition->BindData())
                bind->MarkDone();
        }
    }
    else if (place)
        place->~QvxFrameCommand();
    if (shape)
        shape->Release();
    // The local counts on the shape and the movie are dropped on success and failure alike.
    movie->Release();
    return definition;
}
