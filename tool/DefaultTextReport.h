#pragma once

#include "kernel/VArray.h"
#include "kernel/VString.h"

class QvxMovieDefinition;
class QvxTextFieldCharacterDef;
class TextReportLines;
struct ExportSettings;

// The default-text report (-det, -ddt): the distinct default texts of a movie's edit-text
// fields, one a line in double quotes, in "<base>.det" (or ".ddt" when only dynamic
// fields count) in the movie's output directory.

// The plain text of a field's HTML: tags dropped; the entities amp, lt, gt, quot and apos
// (names without regard to case) give their characters, any other entity gives nothing;
// an entity runs to its ';' or the end of the text.
VString HtmlToPlainText(const char* html);

// A field's default text as the reports show it: converted from HTML for HTML fields.
VString ReportedDefaultText(const QvxTextFieldCharacterDef& field);

// The file's text after the byte-order mark: every non-empty text as "\"text\"\n".
VString DefaultTextFileText(const TextReportLines& texts);
