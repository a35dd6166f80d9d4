#pragma once

#include <cstdint>

#include "loader/tags/QvxTagCode.h"

class QvxLoadProcess;
struct QvxTagInfo;


// A tag loader: reads one tag from the load process's current stream (which stands at
// the tag's body) and registers what it made. It never needs to leave the stream at the
// tag's end: the frame loop does that.
using QvxTagLoader = void (*)(QvxLoadProcess* process, const QvxTagInfo& tag);

// The loader of a tag code: codes 0 to 84 (SWF tags) and 1000 to 1009 (exporter tags)
// have tables; every other code, and an empty entry, has none (null). The loader fills
// the entries of its own tags; the parts above it install theirs at start-up.
QvxTagLoader Qvx_FindTagLoader(uint32_t code);

// Installs the loader of a code (null empties the entry). Codes outside the tables are
// refused (false). Parts register once at start-up, before any movie loads: the tables
// are read without a lock.
bool Qvx_RegisterTagLoader(uint32_t code, QvxTagLoader loader);

// Whether a code has a loader. The converter drops tags that have none from the movies
// it writes, so the tables list every code that the system handles.
bool Qvx_HasTagLoader(uint32_t code);

// The loader that does nothing (End, Protect, ExporterInfo).
void Qvx_EmptyTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag);
