#pragma once

#include "kernel/VRefCounted.h"
#include "kernel/text/VString.h"
#include "loader/image/QvxAtlasPacker.h"

class QvxImage;
class QvxPNGState;

// The images of -replace_images: files of the substitution directory (-id) named after
// the export names of the movie's bitmaps, PNG or TGA. One source serves one load; with
// -pack the packing state asks it while it packs.
class ImageSubstitutionSource : public VRefCounted, public QvxSubstitutionFinder
{
public:
    // `directory` ends with a separator or is empty (the working directory).
    explicit ImageSubstitutionSource(const VString& directory);

    // The image for an export name with one reference for the caller, or null: the file
    // is the directory + the name, with ".png" appended when the name holds no '.'; a
    // name ending in "png" or "tga" (any case) is decoded as such, another extension
    // prints an error. A name that could leave the directory finds nothing.
    QvxImage* LoadImage(const char* name);
    QvxImage* FindImage(const char* exportName) override { return LoadImage(exportName); }

    const VString& Directory() const { return m_directory; }

protected:
    ~ImageSubstitutionSource() override;

private:
    VString m_directory;
    QvxPNGState* m_png;
};
