/*
 * Collects the default texts of edit-text fields and saves them as quoted lines. The run stage
 * checks the settings and calls the static Write, which fills a fresh report through a visitor
 * over the movie's resources, joins the lines and hands them to WriteReportFile. HTML is turned
 * into plain text before the duplicate check, so fields that differ only in markup share one line.
 */
#include "tool/reports/DefaultTextReport.h"

#include <cstring>

#include "kernel/text/VStringBuffer.h"
#include "kernel/text/VUTF8.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "text/field/QvxTextFieldCharacterDef.h"
#include "tool/args/ExportSettings.h"
#include "tool/reports/TextReportFile.h"
#include "tool/run/Console.h"
#include "tool/run/PrintableText.h"

namespace
{
struct EntityName
{
    const char* name;
    char character;
};

// Whole names: a name is not known by its first letter ("&apos;" is no ampersand).
constexpr EntityName kEntities[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};

// The lengths are compared first because `name` points into the middle of the HTML text and has no
// NUL right behind the entity. An unknown name gives 0, which the caller takes as nothing to
// append.
char EntityCharacter(const char* name, size_t length)
{
    for (const EntityName& entity : kEntities)
    {
        if (std::strlen(entity.name) == length && VString::CompareNoCaseLength(name, entity.name, length) == 0)
            return entity.character;
    }
    return 0;
}
} // namespace

VString HtmlToPlainText(const char* html)
{
    if (!html)
        return VString();
    VStringBuffer plain;
    // Dropping tags and replacing entities shortens the text, so the HTML's length serves as the
    // reservation.
    plain.Reserve(std::strlen(html));
    const char* cursor = html;
    for (;;)
    {
        const uint32_t c = VUTF8::NextChar(&cursor);
        if (c == 0)
            break;
        if (c == '<')
        {
            const char* end = std::strchr(cursor, '>');
            // A tag that is not closed drops the rest of the text: "Hi <b" gives "Hi ".
            if (!end)
                break;
            cursor = end + 1;
        }
        else if (c == '&')
        {
            const char* end = std::strchr(cursor, ';');
            // Without a ';' the name takes the rest of the text: "a &amp" gives "a &", but "a & b"
            // gives "a ".
            const size_t length = end ? size_t(end - cursor) : std::strlen(cursor);
            if (const char character = EntityCharacter(cursor, length))
                plain.AppendChar(uint8_t(character));
            // The ';' is skipped too. For "&lt;b" the cursor ends on "b", so the '<' just appended
            // is not read as a tag.
            cursor += end ? length + 1 : length;
        }
        else
        {
            plain.AppendChar(c);
        }
    }
    return VString(plain);
}

VString ReportedDefaultText(const QvxTextFieldCharacterDef& field)
{
    if (field.HasFlag(kQvxTextHtml))
        return HtmlToPlainText(field.DefaultText().ToCStr());
    return field.DefaultText();
}

VString DefaultTextFileText(const TextReportLines& texts)
{
    VStringBuffer text;
    for (const VString& line : texts.Lines())
    {
        // An empty text would show as a bare pair of quotes.
        if (line.IsEmpty())
            continue;
        text.AppendText("\"", 1);
        text.AppendText(line.ToCStr(), ptrdiff_t(line.GetSize()));
        text.AppendText("\"\n", 2);
    }
    return VString(text);
}

namespace
{
class DefaultTextVisitor : public QvxResourceVisitor
{
public:
    DefaultTextVisitor(TextReportLines& texts, bool dynamicOnly) : m_texts(texts), m_dynamicOnly(dynamicOnly) {}
    void Visit(QvxMovieDefinition*, QvxResource* resource, uint32_t, const char*) override
    {
        // Bits 8 to 15 of the type code tell the kind of resource. The test must come before the
        // cast below, which checks nothing itself.
        if ((resource->TypeCode() & 0xFF00) != kQvxResourceEditText)
            return;
        const auto* field = static_cast<const QvxTextFieldCharacterDef*>(resource);
        if (m_dynamicOnly && !field->HasFlag(kQvxTextReadOnly))
            return;
        m_texts.AddWithoutDuplicate(ReportedDefaultText(*field));
    }

private:
    TextReportLines& m_texts;
    bool m_dynamicOnly;
};
} // namespace

void DefaultTextReport::Gather(QvxMovieDefinition* movie)
{
    if (!movie)
        return;
    DefaultTextVisitor visitor(m_texts, m_dynamicOnly);
    movie->ForEachResource(&visitor, QvxMovieDefinition::kVisitEditTexts);
}

bool DefaultTextReport::Write(QvxMovieDefinition* movie, const char* sourcePath, const char* outputDir,
                              const char* baseName, const ExportSettings& settings, GeneratedFileList* written)
{
    if (!settings.quiet)
        PrintOut("Looking for dynamic textfields in '%s'\n", PrintableText(sourcePath ? sourcePath : "").ToCStr());
    // A report of its own for each call keeps one movie's texts out of the next movie's file.
    DefaultTextReport report(settings.defaultDynamicTextOnly);
    report.Gather(movie);
    const char* extension = settings.defaultDynamicTextOnly ? "ddt" : "det";
    const VString path = VString(outputDir ? outputDir : "") + ReportFileName(baseName, extension, settings);
    if (!settings.quiet)
        PrintOut("Saving list of unique default dynamic textfield text as '%s'\n", PrintableText(path).ToCStr());
    const bool saved = WriteReportFile(path.ToCStr(), report.FileText());
    if (saved && written)
        written->Add(path.ToCStr());
    if (!settings.quiet)
        PrintOut("\n");
    return saved;
}

void DefaultTextExportReport::Write(ExportFileRun& run)
{
    if (!run.settings || !run.settings->defaultTextReport || !run.definition)
        return;
    DefaultTextReport::Write(run.definition, run.sourcePath.ToCStr(), run.destinationDir.ToCStr(),
                             run.baseName.ToCStr(), *run.settings, &run.generatedFiles);
}
