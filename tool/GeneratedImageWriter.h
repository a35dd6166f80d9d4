#pragma once

#include <cstdint>

#include "kernel/VHashSet.h"
#include "tool/ExportedImage.h"

class GeneratedFileList;
class ImageResampler;
class MovieExporter;
class QvxImageInfo;

// Writes the images the converter's load generated rather than read from the movie: font
// textures (ids of type 6) and gradient images (type 5). They are never rescaled,
// substituted or left out by -strip_images; their files are named after the prefix (or
// the input's base name) and the id's text ("_F1", "_G3"), never after an export name;
// their format and pixel format come from -fi or -gi.
//
// Every image is filed as an ExportedImage record under its id, also when its file could
// not be written, so that the exported movie still names the file.
class GeneratedImageWriter
{
public:
    // `files` (may be null) receives the path of every file written; `resampler` (may be
    // null) is the exporter's, for DDS output.
    GeneratedImageWriter(MovieExporter& exporter, VHashSet<uint32_t, ExportedImage>& images, GeneratedFileList* files,
                         ImageResampler* resampler);

    // Writes the image of `holder` under `id` into `dir` (a directory text that ends with
    // its separator, or empty). With -info nothing is written and the estimated size is
    // printed. False when nothing was filed (no image, an id of another type, no format)
    // or the file could not be written.
    bool Write(QvxImageInfo* holder, uint32_t id, const char* baseName, const char* dir);

    uint32_t WrittenCount() const { return m_written; }

private:
    MovieExporter& m_exporter;
    VHashSet<uint32_t, ExportedImage>& m_images;
    GeneratedFileList* m_files;
    ImageResampler* m_resampler;
    uint32_t m_written = 0;
};
