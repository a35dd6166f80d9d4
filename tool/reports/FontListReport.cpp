/*
 * Lists a movie's fonts and then its field texts with their font ids. Gather walks the resources
 * twice with two visitors that fill separate line lists, so fonts precede fields whatever their
 * order in the movie. FileText joins the two lists around a heading, and the static Write does the
 * whole job for the run stage. Field texts come from the same conversion as in the default-text
 * report, so both show a field alike.
 */
#include "tool/reports/FontListReport.h"

#include <cstdio>

#include "fonts/QvxFontResource.h"
#include "fonts/QvxTypeface.h"
#include "kernel/text/VStringBuffer.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "loader/resource/QvxResourceIdent.h"
#include "text/field/QvxTextFieldCharacterDef.h"
#include "tool/args/ExportSettings.h"
#include "tool/reports/DefaultTextReport.h"
#include "tool/run/Console.h"
#include "tool/run/PrintableText.h"

namespace
{
// The id of the definition the movie keeps for text fields made by scripts.
constexpr uint32_t kRunTimeFieldId = 0x10002;

// "Name - Bold, 95 glyphs, static only (I1A)".
VString FontLine(const QvxTypeface& typeface, uint32_t id)
{
    VStringBuffer line;
    line.AppendText(typeface.Name() ? typeface.Name() : "");
    // One style word: a bold italic font shows as bold.
    if (typeface.IsBold())
        line.AppendText(" - Bold");
    else if (typeface.IsItalic())
        line.AppendText(" - Italic");
    char count[32];
    // The fixed text takes 9 characters and a 32-bit count at most 10, so the buffer has room to
    // spare.
    std::snprintf(count, sizeof count, ", %u glyphs", typeface.GlyphCount());
    line.AppendText(count);
    // Only the layout flag decides this note; a font with many glyphs gets it too when the flag is
    // missing.
    if ((typeface.Flags() & kQvxFontHasLayout) == 0)
        line.AppendText(", static only");
    line.AppendText(" (");
    const VString ident = QvxResourceIdent(id).ToText();
    line.AppendText(ident.ToCStr(), ptrdiff_t(ident.GetSize()));
    line.AppendText(")");
    return VString(line);
}

// "\"text\" - I5".
VString FieldLine(const VString& text, uint32_t fontId)
{
    VStringBuffer line;
    line.AppendText("\"", 1);
    line.AppendText(text.ToCStr(), ptrdiff_t(text.GetSize()));
    line.AppendText("\" - ");
    const VString ident = QvxResourceIdent(fontId).ToText();
    line.AppendText(ident.ToCStr(), ptrdiff_t(ident.GetSize()));
    return VString(line);
}

class FontVisitor : public QvxResourceVisitor
{
public:
    explicit FontVisitor(TextReportLines& lines) : m_lines(lines) {}
    void Visit(QvxMovieDefinition*, QvxResource* resource, uint32_t id, const char*) override
    {
        // The kind is tested before the unchecked cast below.
        if ((resource->TypeCode() & 0xFF00) != kQvxResourceFont)
            return;
        const QvxTypeface* typeface = static_cast<QvxFontResource*>(resource)->Typeface();
        // A font resource that has no typeface gets no line, since every part of the line but the
        // id is read from the typeface.
        if (typeface)
            m_lines.Add(FontLine(*typeface, id));
    }

private:
    TextReportLines& m_lines;
};

class FieldVisitor : public QvxResourceVisitor
{
public:
    explicit FieldVisitor(TextReportLines& lines) : m_lines(lines) {}
    void Visit(QvxMovieDefinition*, QvxResource* resource, uint32_t id, const char*) override
    {
        // The definition for script-made fields is told apart by its id, as the type code says
        // only that a resource is an edit text.
        if (id == kRunTimeFieldId || (resource->TypeCode() & 0xFF00) != kQvxResourceEditText)
            return;
        const auto* field = static_cast<const QvxTextFieldCharacterDef*>(resource);
        // Duplicates are judged on the whole line, font id included, so "Hello" in fonts 5 and 7
        // gives two lines, while two such fields in font 5 give one.
        m_lines.AddWithoutDuplicate(FieldLine(ReportedDefaultText(*field), field->FontId()));
    }

private:
    TextReportLines& m_lines;
};

void AppendLines(VStringBuffer& text, const TextReportLines& lines)
{
    for (const VString& line : lines.Lines())
    {
        // A field line always has its quotes and font id, so a field with an empty text still
        // shows here, though the default-text report leaves it out.
        if (line.IsEmpty())
            continue;
        text.AppendText(line.ToCStr(), ptrdiff_t(line.GetSize()));
        text.AppendText("\n", 1);
    }
}
} // namespace

void FontListReport::Gather(QvxMovieDefinition* movie)
{
    if (!movie)
        return;
    FontVisitor fonts(m_fonts);
    movie->ForEachResource(&fonts, QvxMovieDefinition::kVisitFonts);
    FieldVisitor fields(m_fields);
    movie->ForEachResource(&fields, QvxMovieDefinition::kVisitEditTexts);
}

VString FontListReport::FileText() const
{
    VStringBuffer text;
    AppendLines(text, m_fonts);
    // The heading is written even when one or both lists are empty, so the two parts can always be
    // told apart.
    text.AppendText("\n\nTextfield default text (font id)\n\n");
    AppendLines(text, m_fields);
    return VString(text);
}

bool FontListReport::Write(QvxMovieDefinition* movie, const char* sourcePath, const char* outputDir,
                           const char* baseName, const ExportSettings& settings, GeneratedFileList* written)
{
    if (!settings.quiet)
        PrintOut("Looking for fonts in '%s'\n", PrintableText(sourcePath ? sourcePath : "").ToCStr());
    // Starts with empty lists, so nothing carries over from a movie handled before.
    FontListReport report;
    report.Gather(movie);
    const VString path = VString(outputDir ? outputDir : "") + ReportFileName(baseName, "fnt", settings);
    if (!settings.quiet)
        PrintOut("Saving list of fonts as '%s'\n", PrintableText(path).ToCStr());
    const bool saved = WriteReportFile(path.ToCStr(), report.FileText());
    if (saved && written)
        written->Add(path.ToCStr());
    if (!settings.quiet)
        PrintOut("\n");
    return saved;
}

void FontListExportReport::Write(ExportFileRun& run)
{
    if (!run.settings || !run.settings->exportFontList || !run.definition)
        return;
    FontListReport::Write(run.definition, run.sourcePath.ToCStr(), run.destinationDir.ToCStr(), run.baseName.ToCStr(),
                          *run.settings, &run.generatedFiles);
}
