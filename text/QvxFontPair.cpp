/*
 * Empties a font pair before dropping its references, so anything a release sets off finds it
 * already empty.
 */
#include "text/QvxFontPair.h"

#include "loader/resource/QvxResource.h"

void Qvx_ReleaseFontPair(QvxFontPair* pair)
{
    if (!pair)
        return;
    QvxResource* first = pair->first;
    QvxResource* second = pair->second;
    pair->first = nullptr;
    pair->second = nullptr;
    if (first)
        first->Release();
    if (second)
        second->Release();
}
