#pragma once

#include <string>

class QvxTextDocument;

// Checks the invariants of a text document: paragraph starts, one paragraph end per
// paragraph but the last and no other line end, the last paragraph's terminator and its
// run, sorted non-overlapping runs inside the text with touching equal runs merged, every
// format interned in the document's pool, and the holds-links flag. Returns an empty
// string when they hold, else a description of the first violation.
std::string CheckTextDocument(QvxTextDocument& document);
