#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/text/VString.h"

class VASRunContext;
class VStringBuilder;
class VASScriptable;

// The URL-encoded variable text of variables files, LoadVars and loadVariables:
// name=value pairs joined by '&'. It is an external format: files written by other tools
// must read the same here.
//
// Reading goes in two steps. The source bytes become UTF-8 text (a UTF-16 byte-order mark
// of either order makes them UTF-16, a UTF-8 mark is skipped, and without a mark bytes
// that are not UTF-8 are read as Windows-1252) and the whole text is
// unescaped once ('%' and two hexadecimal digits become that byte; '+' stays '+'), so an
// escaped '&' or '=' in the data separates like a plain one. Then the text is split into
// members of the target: a carriage return reads as a line feed; '&' ends a pair (set
// even when name and value are empty); the first '=' of a pair starts its value and
// later ones belong to the value; at the end the last pair is set only when its name is
// not empty and its '=' was seen ("a" alone sets nothing, "a&" sets a to ""). Members are set by ordinary assignment without attributes, so names follow
// the movie's case rules and later duplicates win. Every value is a string.
//
// Writing (LoadVars.toString) joins the enumerable own members as escaped name '=' escaped
// value with '&'; every byte other than an ASCII letter or digit is written as '%XX'.

// Source bytes of a variables file as unescaped UTF-8 text.
VString VAS_UrlVariablesText(const uint8_t* bytes, size_t size);

// Splits already unescaped text into members of the target; true when the text was not
// empty (also when no member came out of it).
bool VAS_DecodeUrlVariables(VASRunContext& ctx, VASScriptable* target, const char* text, size_t length);

// Unescapes the text, then splits it as above (LoadVars.decode).
bool VAS_DecodeUrlEncodedText(VASRunContext& ctx, VASScriptable* target, const char* text, size_t length);

// The URL-encoded text of the object's enumerable own members, in their enumeration
// order, appended to `out`. Reading the values counts as script work and nests like a
// join (a value's text may encode an object holding it): a nesting guard tripped inside
// ends the encoding with the pairs it has (none for an encoding nested in another join
// or encoding); false when it gave up, out of time or past the builder's limit.
bool VAS_EncodeUrlVariablesInto(VASRunContext& ctx, VASScriptable* object, VStringBuilder& out);
// The same as a string; empty for none, and when the encoding gave up.
VString VAS_EncodeUrlVariables(VASRunContext& ctx, VASScriptable* object);
