#pragma once

#include "script/vm/VASScriptRoot.h"

class QvxMovieDefinition;
class QvxResource;
class QvxSprite;
class VString;

// The movie root as the holder of the movie's levels: the level-0 movie and its
// definition, the sprite at a level, and the resources the loaded movies export. What
// script classes ask when they name a level or look up a library symbol.
class QvxMovieLevels
{
public:
    // The levels of the movie a script runs in; null when its root is no movie root.
    static QvxMovieLevels* Of(VASScriptRoot* root) { return dynamic_cast<QvxMovieLevels*>(root); }

    // The level-0 movie definition (not counted), or null.
    virtual QvxMovieDefinition* GetMovieDef() const = 0;
    virtual QvxSprite* GetLevel0Sprite() const = 0;
    virtual QvxSprite* FindLevelSprite(int level) const = 0;
    // The resource exported under `name`: by the definition itself first, else by another
    // movie loaded into this root that imports from it. True with a counted resource in
    // `out`; false (and null) when none.
    virtual bool LookupExport(QvxMovieDefinition* definition, const char* name, QvxResource** out) = 0;
    // Where a movie's sound files are looked for: the level-0 movie's file path up to and
    // including its last '/' or '\'. False (and empty) without a movie or a separator.
    virtual bool ResolveSoundUrl(VString* out) const = 0;

protected:
    ~QvxMovieLevels() = default;
};
