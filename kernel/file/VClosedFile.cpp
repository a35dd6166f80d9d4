#include "kernel/file/VClosedFile.h"

// Out of line so that the class has one home for its virtual table.
VClosedFile::~VClosedFile() = default;
