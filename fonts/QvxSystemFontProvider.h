#pragma once

#include <cstdint>

#include "fonts/QvxFontProvider.h"
#include "kernel/containers/VArray.h"
#include "kernel/text/VString.h"
#include "kernel/thread/VLock.h"
#include "platform/VPlatformFontCatalog.h"

// The font provider of Linux hosts: typefaces from the system's fonts (fontconfig), or,
// once the host names font files or folders, from those alone. A face answers a name
// when its family equals the name without regard to case; style bits 0-1 pick the
// italic and bold faces, and a style the family lacks gets nothing (the resolver makes
// a faux style from the plain face). "_sans", "_serif" and "_typewriter" stand for the
// sans-serif, serif and monospace families. A device-font request (0x10) for a name
// nothing answers gets the default sans-serif face; other requests get nothing.
class QvxSystemFontProvider : public QvxFontProvider
{
public:
    QvxSystemFontProvider() = default;

    // Restricts the provider to named files and folders; false when fontconfig cannot
    // read one.
    bool AddFontFile(const char* path);
    bool AddFontDirectory(const char* path);

    QvxTypeface* CreateFont(const char* name, uint32_t style) override;

    // Appends the family name of every face the provider can answer (each once).
    void CollectFontNames(VArray<VString>* names) override;

protected:
    ~QvxSystemFontProvider() override = default;

private:
    QvxTypeface* OpenFace(const char* path, int32_t index, uint32_t style);

    VLock m_lock;
    VPlatformFontCatalog m_catalog;
};
