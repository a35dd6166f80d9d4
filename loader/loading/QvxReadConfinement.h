#pragma once

#include "kernel/text/VString.h"

class QvxLogState;

// Where the loads that a movie's scripts ask for may read when the host keeps the SDK's
// own file opener and URL rule: loadMovie and loadMovieNum, loadVariables, LoadVars,
// MovieClipLoader, StyleSheet.load and Sound.loadSound. Confined (the movie root's
// default), a file is read only when it lies in the root movie's directory or below it
// once every link on the way is followed: an absolute path elsewhere, ".." past that
// directory, a link that leads out of it and a URL ("file://", "http://") are refused.
// Widened (QvxMovieRoot::SetScriptReadsConfined(false)), any path is read. Either way only
// a regular file is: a directory, FIFO, device or socket is refused before it is opened.
// Each refusal is logged as "Error: '<name>' <reason>, not loaded". A host with its own
// URL builder or file opener makes its own rule and gets none of this.
class QvxReadConfinement
{
public:
    // Off: everything is admitted.
    QvxReadConfinement() = default;
    // `directory`: the root movie's base directory, the URL of the movie up to its last
    // separator (empty: the working directory).
    QvxReadConfinement(const char* directory, bool confined);

    bool IsActive() const { return m_active; }

    // Whether the file at `url`, which the URL rule built from the name `name` a script
    // gave, may be read; when not, the reason goes to `log` (may be null).
    bool Admits(const char* name, const char* url, QvxLogState* log) const;

private:
    // The reason `url` may not be read, or null.
    const char* Refusal(const char* name, const char* url) const;

    VString m_directory;
    bool m_active = false;
    bool m_confined = false;
};
