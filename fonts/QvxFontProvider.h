#pragma once

#include <cstdint>

#include "loader/QvxState.h"

class QvxTypeface;

// The state id of the host's font provider.
constexpr uint32_t kQvxStateFontProvider = 20;

// A host component that makes typefaces by name (system fonts, font files). Fonts it
// makes are shared through the loader's resource cache, keyed by provider, name and
// style (Qvx_GetProviderFont).
class QvxFontProvider : public QvxState
{
public:
    QvxFontProvider() : QvxState(kQvxStateFontProvider) {}

    // A typeface (one reference for the caller) for a name and style flags (bit 0
    // italic, bit 1 bold), or null when the provider has none.
    virtual QvxTypeface* CreateFont(const char* name, uint32_t style) = 0;

protected:
    ~QvxFontProvider() override = default;
};
