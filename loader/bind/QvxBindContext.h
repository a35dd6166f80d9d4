#pragma once

#include <cstdint>

#include "kernel/text/VString.h"

class QvxBindConfig;
class QvxJpegSystem;
class QvxLogState;
class QvxMovieLoadData;
class QvxPNGState;
class QvxTextureState;
class QvxResource;
class QvxResourceBinding;
class QvxResourceTable;

// A movie bound before (or while) this one: its loaded data and its binding.
struct QvxBoundMovie
{
    QvxMovieLoadData* loadData = nullptr;
    const QvxResourceBinding* binding = nullptr;
};

// What the makers of deferred resources see of the binding of one movie: the states of
// its load, the loader's resource cache, how the movie's file names become URLs and the
// resources the movie has by id. The bind pass gives one to every MakeResource call.
class QvxBindContext
{
public:
    virtual ~QvxBindContext() = default;

    // The bind states of the load (no reference added); may be null.
    virtual QvxBindConfig* GetBindConfig() = 0;
    virtual QvxLogState* GetLog() = 0;
    virtual QvxTextureState* GetTextureState() = 0;
    virtual QvxJpegSystem* GetJpegSystem() = 0;
    virtual QvxPNGState* GetPngState() = 0;
    // The table of the loader's resource cache; may be null.
    virtual QvxResourceTable* GetResourceTable() = 0;
    // The load runs as a task (its thread flag, or a task manager is installed): images
    // may get their textures on first use instead of at once.
    virtual bool IsOnLoadingThread() = 0;
    // The URL of a file that the movie names, resolved against the movie's base URL
    // through the URL builder of the bind states, or by the default rule without one.
    virtual VString MakeUrl(const char* fileName) = 0;
    // The same for a file of another kind (the location kind a URL builder is told: 2
    // images, 7 sounds).
    virtual VString MakeUrlOfKind(const char* fileName, uint32_t locationKind)
    {
        (void)locationKind;
        return MakeUrl(fileName);
    }
    // The movie's resource with that id, with a reference for the caller, or null.
    virtual QvxResource* FindMovieResource(uint32_t id) = 0;
    // The binding of the movie being bound.
    virtual const QvxResourceBinding* GetBinding() = 0;
    // The movies bound so far whose fonts can serve fonts that this movie only names, in
    // the order they are searched.
    virtual uint32_t GetBoundMovieCount() = 0;
    virtual bool GetBoundMovie(uint32_t index, QvxBoundMovie* out) = 0;
};
