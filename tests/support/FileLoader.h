#pragma once

#include "loader/loading/QvxLoader.h"

// A loader over the operating system's files with zlib inflation and JPEG decoding, the
// way the converter and most tests load movies; states are added by the caller.
QvxLoader* NewFileLoader();
