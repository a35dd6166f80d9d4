#pragma once

#include "kernel/text/VString.h"
#include "tool/reports/TextReportFile.h"
#include "tool/run/ExportRun.h"

class QvxMovieDefinition;
struct ExportSettings;

// The font list (-fntlst): every font of a movie with its style, glyph count and id, then
// the default text of every edit-text field with the id of its font, in "<base>.fnt" in
// the movie's output directory (UTF-8 with a byte-order mark). It helps plan which fonts
// and glyphs a localised movie needs.
class FontListReport
{
public:
    // Adds the lines of `movie`'s own resources: one per font, in the order of its id
    // table, and one per distinct field text (compared without regard to case). The
    // definition of the text fields that scripts create is not a field of the movie.
    void Gather(QvxMovieDefinition* movie);

    const TextReportLines& FontLines() const { return m_fonts; }
    const TextReportLines& FieldLines() const { return m_fields; }
    // The file's text after the byte-order mark: the non-empty font lines, a heading,
    // then the non-empty field lines, each ending with "\n".
    VString FileText() const;

    // The report as the converter run makes it, after the stripped movie: the progress
    // lines (unless -q), the lines of `movie` and the file "<baseName>.fnt" (case as -lwr
    // or -upr say) in `outputDir`, which ends with a separator; the file is added to
    // `written` (when given). False when the file could not be written; the error is on
    // standard error.
    static bool Write(QvxMovieDefinition* movie, const char* sourcePath, const char* outputDir,
                      const char* baseName, const ExportSettings& settings, GeneratedFileList* written = nullptr);

private:
    TextReportLines m_fonts;
    TextReportLines m_fields;
};

// The font list in the converter run (-fntlst), after the default-text list.
class FontListExportReport : public ExportReport
{
public:
    void Write(ExportFileRun& run) override;
};
