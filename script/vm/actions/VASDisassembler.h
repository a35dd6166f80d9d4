#pragma once

#include <cstddef>
#include <cstdint>

#include "script/vm/VASLogContext.h"

// The text form of one action record, for the interpreter's action trace and the action
// loader's parse trace. A record is its code byte and, for codes 0x80 and above, a
// little-endian u16 length and that many bytes of fields.
//
// The bytes come from the movie, so nothing is trusted: every field read and every
// string scan stops at the record's end and at the end of the data. A string without
// its NUL ends where the record ends; a record cut short prints the fields it holds
// and ends its line.

// Writes the text of the record at `action`, of which `available` bytes can be read,
// through the channel. Returns the bytes the record spans within the data (its code,
// length and fields, cut to `available`), so a caller can step to the next record.
size_t VAS_DisassembleAction(const VASLogChannel& out, const uint8_t* action, size_t available);
