#pragma once

#include "script/vm/VASScriptRoot.h"

class QvxFontSources;
class QvxFormatPoolBase;

// The movie root as what every text field of the movie shares: the font sources its
// resolvers use and the pool its formats are interned in.
class QvxMovieText
{
public:
    // The text services of the movie a script runs in; null when its root is no movie root.
    static QvxMovieText* Of(VASScriptRoot* root) { return dynamic_cast<QvxMovieText*>(root); }

    // The font library, map and provider every font resolver of the movie shares; null
    // only when memory ran out.
    virtual QvxFontSources* GetFontSources() const = 0;
    // The format pool every text field of the movie interns its formats in (text casts
    // it to its own type), made on first request; null when no maker is installed or
    // memory ran out. Not counted.
    virtual QvxFormatPoolBase* GetFormatPool() = 0;

protected:
    ~QvxMovieText() = default;
};
