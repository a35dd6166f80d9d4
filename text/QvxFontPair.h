#pragma once

class QvxResource;

// What a font library answers for a font it finds: the font resource and the resource it
// came from (its movie), each held with a reference; either may be null.
struct QvxFontPair
{
    QvxResource* first = nullptr;
    QvxResource* second = nullptr;
};

// Releases the pair's references, the first before the second, and empties it, so that
// a pair released twice does no harm.
void Qvx_ReleaseFontPair(QvxFontPair* pair);
