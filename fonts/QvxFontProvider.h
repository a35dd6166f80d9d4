#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/text/VString.h"
#include "loader/states/QvxState.h"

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
    // Appends the name of each font the provider offers (TextField.getFontList); the
    // caller drops names it already has. A provider that cannot list them adds nothing.
    virtual void CollectFontNames(VArray<VString>* names) { (void)names; }

protected:
    ~QvxFontProvider() override = default;
};
