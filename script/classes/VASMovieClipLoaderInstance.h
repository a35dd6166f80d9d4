#pragma once

#include <cstdint>

#include "kernel/containers/VHashSet.h"
#include "kernel/text/VString.h"
#include "script/vm/objects/VASScriptObject.h"

class VASRunContext;
class VASVariant;

// The last progress a MovieClipLoader was told of per target, keyed by the target's
// absolute path text (compared exactly). Entries are never removed.
class VASLoadProgressTable
{
public:
    struct Progress
    {
        int32_t bytesLoaded = 0;
        int32_t bytesTotal = 0;
    };
    bool Set(const VString& path, int32_t loaded, int32_t total);
    const Progress* Find(const VString& path) const;
    void Clear() { m_entries.Clear(); }

private:
    VHashSet<VString, Progress> m_entries;
};

// A MovieClipLoader object: a broadcaster (listed as its own listener by the
// constructor) that queues movie loads into clips or levels and receives the load
// queue's notifications for them, turning each into a broadcast to its listeners.
class VASMovieClipLoaderInstance : public VASScriptObject
{
public:
    explicit VASMovieClipLoaderInstance(VASRunContext& ctx);
    // In the runtime's heap with one reference, a broadcaster; null when memory ran out.
    static VASMovieClipLoaderInstance* Create(VASRunContext& ctx);

    int GetObjectType() const override { return kVASObjectMovieClipLoader; }
    void Finalize() override;

    // The progress table of an instance or of the prototype; null for other objects.
    static VASLoadProgressTable* GetProgress(VASScriptable* loader);

    // How the load queue reports to a loader: "onLoadStart" (target), "onLoadProgress"
    // (target, loaded, total), "onLoadComplete" (target), "onLoadInit" (target),
    // "onLoadError" (target, error text). The listeners get the target as a clip (null
    // without one), the numbers as integers, and a status 0 after the complete and error
    // events' arguments. Progress is remembered per target first.
    static void Notify(VASRunContext& ctx, const VASVariant& loader, const char* event, const VASVariant* args,
                       uint32_t count);

    VASLoadProgressTable progress;  // its table is made by the first entry

protected:
    ~VASMovieClipLoaderInstance() override = default;
};
