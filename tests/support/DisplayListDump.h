#pragma once

// A test-only visitor of a movie's display list: one line per character, levels in order
// and children depth by depth below their sprite (indented two spaces per nesting):
//   depth id type path m[sx shx tx shy sy ty] cx[rm ra gm ga bm ba am aa] r=ratio c=clipDepth
//   f=flags, and for sprites "frame=N playing" or "frame=N stopped" (frames 1-based).
// Floats print with up to 6 significant digits, so equal dumps mean equal placements.

#include <string>

class QvxMovieRoot;

std::string DumpDisplayList(QvxMovieRoot* root);
