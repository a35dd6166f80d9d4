#pragma once

#include <cstdint>

// The Windows-1252 code page ("Western European (Windows)"), the system code page in
// which Windows programs of Western Europe and the Americas write text files. It is
// Latin-1 except 0x80-0x9F, where Latin-1 has control characters and Windows-1252 the
// euro sign, typographic quotes, dashes, the ellipsis and a few letters; the five bytes
// it leaves undefined there (0x81, 0x8D, 0x8F, 0x90, 0x9D) are read as Latin-1 reads
// them.
namespace VWindows1252
{
// The Unicode character of one byte.
uint32_t ToUnicode(uint8_t byte);
}
