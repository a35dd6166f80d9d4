// The smallest host that plays a movie: no screen, no sound, no input. It starts the SDK,
// loads the movie, plays FRAMES frames (default 1) and prints the movie's traces on
// standard output, the SDK's errors and warnings on standard error.
//   play_movie MOVIE.swf [FRAMES]
#include <cstdio>
#include <cstdlib>

#include "loader/image/QvxJpegSystem.h"
#include "loader/loading/QvxFileOpener.h"
#include "loader/loading/QvxLoader.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "loader/states/QvxLogState.h"
#include "loader/states/QvxZlibState.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "sdk/SdkSystem.h"

// Without a log of the host's, the movie's traces and the SDK's errors go nowhere.
class ConsoleLog : public QvxLogState
{
    void LogMessageVarg(uint32_t type, const char* format, va_list args) override
    {
        if (type == kQvxLogTrace || type == kQvxLogError || type == kQvxLogWarning || type == kQvxLogScriptError ||
            type == kQvxLogScriptWarning)
            std::vfprintf(type == kQvxLogTrace ? stdout : stderr, format, args);
    }
};

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3 || !StartSdkSystem())
        return std::fprintf(stderr, "usage: %s MOVIE.swf [FRAMES]\n", argv[0]), 2;
    const int frames = argc > 2 ? std::atoi(argv[2]) : 1;
    // The loader opens files through the file opener, inflates "CWS" movies through the
    // zlib state and decodes JPEG images through the JPEG system, and keeps all three.
    QvxFileOpener* opener = new QvxFileOpener;
    QvxZlibState* zlib = new QvxZlibState;
    QvxJpegSystem* jpeg = QvxJpegSystem::Create();
    QvxLoader* loader = new QvxLoader(opener, zlib, jpeg);
    ConsoleLog* log = new ConsoleLog; // the movies the loader makes, and their instances, use it
    loader->PutState(kQvxStateLog, log);
    QvxState* const made[] = {opener, zlib, jpeg, log}; // the loader holds them now
    for (QvxState* state : made)
        state->Release();

    int status = 1;
    if (QvxMovieDefinition* movie = loader->LoadMovie(argv[1], kQvxLoaderRunNow))
    {
        if (QvxMovieRoot* root = movie->MakeInstance(QvxInstanceMemoryDesc(), false))
        {
            root->Advance(0.0f, 0); // the first frame
            for (int i = 1; i < frames; ++i)
                root->Advance(root->GetFrameTime(), 0);
            root->Release();
            status = 0;
        }
        movie->Release();
    }
    delete loader;
    StopSdkSystem();
    return status;
}
