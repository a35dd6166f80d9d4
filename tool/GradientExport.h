#pragma once

#include <cstdint>

#include "kernel/VString.h"
#include "tool/ExportTables.h"

class GeneratedImageWriter;
class QvxMovieDefinition;
class QvxResource;

// -gradients: the gradient images the load made for the movie's gradient fills, as image
// files, and the table from which the exported movie's DefineExternalGradientImage tags
// (1003) are made: one entry per image, with the first gradient id that showed it and
// the further ids that show the same image.
//
// One object lives for the whole run because of the gradient directory: it is empty
// until the gradient images of an input file are first written, then takes that file's
// output directory and keeps it for every later file, so all gradient images of a run lie
// in one directory.
class GradientExport
{
public:
    // Fills the table from the definition's gradient images (use 2), in the order of the
    // definition's id table; answers the number of entries.
    static uint32_t Collect(QvxMovieDefinition* definition, GradientTable* table);
    // Adds one image resource under its id (the gradient type is set on it); resources
    // that are not gradient images add nothing.
    static void AddGradient(GradientTable* table, uint32_t id, QvxResource* resource);

    // Writes every entry, in table order, through `writer` into the gradient directory
    // (taken from `outputDir` when still empty). With `info` prints "Gradient Textures: \n"
    // first. Answers the number written.
    uint32_t Write(const GradientTable& table, GeneratedImageWriter& writer, const char* baseName,
                   const char* outputDir, bool info);

    // The directory of the run's gradient images; empty until the first are written into
    // a directory other than the working one.
    const VString& Directory() const { return m_directory; }

private:
    VString m_directory;
};
