#pragma once

#include "kernel/containers/VArray.h"
#include "kernel/text/VString.h"
#include "tool/reports/TextReportFile.h"
#include "tool/run/ExportRun.h"

class QvxMovieDefinition;
class QvxTextFieldCharacterDef;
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

// The distinct default texts of a movie's edit-text fields, gathered and written.
class DefaultTextReport
{
public:
    // With `dynamicOnly` (-ddt) input fields, which are not read-only, are left out.
    explicit DefaultTextReport(bool dynamicOnly) : m_dynamicOnly(dynamicOnly) {}

    // Adds the default text of every edit-text field of `movie`'s own resources, in the
    // order of its id table, unless an equal text (without regard to case) is there.
    void Gather(QvxMovieDefinition* movie);

    const TextReportLines& Texts() const { return m_texts; }
    VString FileText() const { return DefaultTextFileText(m_texts); }

    // The report as the converter run makes it, after the stripped movie: the progress
    // lines (unless -q), the texts of `movie` and the file "<baseName>.det", or ".ddt"
    // with -ddt (case as -lwr or -upr say), in `outputDir`, which ends with a separator;
    // the file is added to `written` (when given). False when the file could not be
    // written; the error is on standard error.
    static bool Write(QvxMovieDefinition* movie, const char* sourcePath, const char* outputDir,
                      const char* baseName, const ExportSettings& settings, GeneratedFileList* written = nullptr);

private:
    TextReportLines m_texts;
    bool m_dynamicOnly;
};

// The default-text list in the converter run (-det, -ddt), before the font list.
class DefaultTextExportReport : public ExportReport
{
public:
    void Write(ExportFileRun& run) override;
};
