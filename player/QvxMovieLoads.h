#pragma once

#include <cstdint>

#include "script/vm/VASScriptRoot.h"

class QvxCssLoader;
class QvxLoadEnvironment;
class VASRunContext;
class VASScriptObject;
class VASScriptTarget;
class VASVariant;

// The movie root as the taker of load requests. Scripts never load while they run: the
// requests are queued and carried out after each frame. What MovieClipLoader, LoadVars,
// StyleSheet and Sound ask for.
class QvxMovieLoads
{
public:
    // The loads of the movie a script runs in; null when its root is no movie root.
    static QvxMovieLoads* Of(VASScriptRoot* root) { return dynamic_cast<QvxMovieLoads*>(root); }

    // The MovieClipLoader object of loadClip (undefined for none) is told of progress.
    virtual void QueueLoadByPath(VASRunContext* ctx, const char* path, const char* url, const VASVariant* listener,
                                 uint32_t method) = 0;
    virtual void QueueLoadForCharacter(VASScriptTarget* character, const char* url, uint32_t method,
                                       const VASVariant* listener) = 0;
    virtual void QueueLoadVariablesForCharacter(VASScriptTarget* character, const char* url, uint32_t method) = 0;
    virtual void QueueLoadVarsObject(VASScriptObject* loadVars, const char* url, uint32_t method) = 0;
    // StyleSheet.load: the CSS loader reads the file and then fills the object.
    virtual void QueueStyleSheetLoad(VASScriptObject* styleSheet, QvxCssLoader* cssLoader, const char* url,
                                     uint32_t method) = 0;
    // The states of this instance for a load, with the level-0 movie's directory as base;
    // null without memory.
    virtual QvxLoadEnvironment* MakeLoadEnvironment() = 0;

protected:
    ~QvxMovieLoads() = default;
};
