#pragma once

#include <cstdint>

#include "tool/writer/ExportTables.h"

class QvxMovieDefinition;
class QvxResource;

// -gradients: the table of the gradient images the load made for the movie's gradient
// fills, from which the run writes the image files (in table order, all of a run into one
// directory) and the exported movie its DefineExternalGradientImage tags (1003): one
// entry per image, with the first gradient id that showed it and the further ids that
// show the same image.
class GradientExport
{
public:
    // Fills the table from the definition's gradient images (use 2), in the order of the
    // definition's id table; answers the number of entries.
    static uint32_t Collect(QvxMovieDefinition* definition, GradientTable* table);
    // Adds one image resource under its id (the gradient type is set on it); resources
    // that are not gradient images add nothing.
    static void AddGradient(GradientTable* table, uint32_t id, QvxResource* resource);
};
