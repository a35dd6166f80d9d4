#pragma once

#include "tool/formats/OutputFileFormat.h"

// A sound file format (WAV). Its writing operations are declared with the sound export
// that uses them.
class SoundFileFormat : public OutputFileFormat
{
};
