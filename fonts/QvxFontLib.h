#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/text/VString.h"
#include "loader/states/QvxState.h"

class QvxFontResource;
class QvxMovieDefinition;
class QvxResource;
class QvxResourceTable;
class QvxStateSet;

// What a font library answers: the font resource and the resource it came from (the
// library movie), each with one reference for the caller, who releases them.
struct QvxFontLibResult
{
    QvxResource* source = nullptr;
    QvxFontResource* font = nullptr;

    void Release();
};

// The host's font library (state 19): fonts kept in movies of their own that text of any
// movie may use by name.
class QvxFontLib : public QvxState
{
public:
    QvxFontLib() : QvxState(kQvxStateFontLib) {}

    // Fills `out` and answers true when the library has a font of that name and style
    // (bit 0 italic, bit 1 bold, 0x10 device). `movie` is the asking movie (may be null),
    // `states` the states of its font sources, `table` a resource table for fonts the
    // library makes (may be null).
    virtual bool FindFont(QvxFontLibResult* out, const char* name, uint32_t style, QvxMovieDefinition* movie,
                          QvxStateSet* states, QvxResourceTable* table) = 0;
    // Appends the name of each font the library offers (TextField.getFontList); the
    // caller drops names it already has. A library that cannot list them adds nothing.
    virtual void CollectFontNames(VArray<VString>* names) { (void)names; }

protected:
    ~QvxFontLib() override = default;
};
