#pragma once

#include <cstdint>

class QvxLoader;
class QvxStateSet;

// Where the loader reports what a remote profiler shows: the loaders alive, the debug ids
// of loaded movies and the bytes of sound data held. The profiler implements it and
// installs itself while it runs; without a sink the reports go nowhere.
class QvxLoadReportSink
{
public:
    // The installed sink, or null.
    static QvxLoadReportSink* Current();
    // Installs a sink (null removes it).
    static void Install(QvxLoadReportSink* sink);
    // Removes the sink only if it is still the installed one.
    static void Uninstall(QvxLoadReportSink* sink);

    virtual void AddLoader(QvxLoader* loader) = 0;
    virtual void RemoveLoader(QvxLoader* loader) = 0;
    // Records a movie's debug id with its file name; answers the registration id, 0 when
    // nothing was recorded.
    virtual uint32_t AddSwdHandle(const char* debugIdText, const char* fileName) = 0;
    virtual void AddSoundMemory(int32_t bytes) = 0;
    virtual void RemoveSoundMemory(int32_t bytes) = 0;
    // Told the states of a loader it registered, so it can watch the loader's parts (the
    // font cache's glyph rasterising); the sink keeps no reference.
    virtual void WatchLoaderStates(QvxStateSet* states) { (void)states; }

protected:
    ~QvxLoadReportSink() = default;
};
