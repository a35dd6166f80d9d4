/*
 * Connects the converter to a plug-in made by a factory function in a loaded library. Load keeps
 * the plug-in object, and the other methods forward to its table of C functions, where an entry
 * may be null and is tested before its call. Replacement names and texts come back through a sink
 * that lives for one call. RewriteTag builds on these translations: it reads a tag from the source
 * movie, asks the plug-in for a new text and writes the changed tag to the destination, or returns
 * false with nothing written.
 */
#include "tool/run/PluginHost.h"

#include "kernel/containers/VArray.h"
#include "kernel/file/VFile.h"
#include "platform/VPlatformLibrary.h"
#include "tool/VarArerazPlugin.h"
#include "tool/run/Console.h"
#include "tool/run/PrintableText.h"
#include "tool/run/SwfSourceFile.h"
#include "tool/writer/ExporterTags.h"

namespace
{
// The sink the host hands to one call. Deriving from the C structure lets the plug-in
// see only that structure while SetText finds its way back here.
class HostNameSink : public PluginNameSink
{
public:
    HostNameSink() { functions = &kFunctions; }

    bool WasGiven() const { return m_given; }
    const VString& Text() const { return m_text; }

private:
    // Fills the first slot of the function table, which keeps SetText in the second.
    static void Reserved(PluginNameSink*) {}
    static void SetText(PluginNameSink* sink, const char* text)
    {
        if (!sink || !text)
            return;
        // The cast holds because the plug-in is only handed sinks made as HostNameSink. A null
        // text returns before this, so it doesn't count as given; a second call replaces the first
        // text.
        HostNameSink* self = static_cast<HostNameSink*>(sink);
        self->m_text = text;
        self->m_given = true;
    }

    static const PluginNameSinkFunctions kFunctions;

    VString m_text;
    bool m_given = false;
};

const PluginNameSinkFunctions HostNameSink::kFunctions = {&HostNameSink::Reserved, &HostNameSink::SetText};
}

PluginHost::~PluginHost() { ReleasePlugin(); }

void PluginHost::ReleasePlugin()
{
    ExportPlugin* plugin = m_plugin;
    // Cleared before the call, so the object is released once however often this runs.
    m_plugin = nullptr;
    if (plugin && plugin->functions->Release)
        plugin->functions->Release(plugin);
}

bool PluginHost::Load(const char* path)
{
    if (!path)
        path = "";
    // The library is never closed: the plug-in object and the texts it printed or handed
    // out must stay valid until the process ends.
    VPlatformLibrary library;
    if (!library.Open(path))
    {
        PrintError("could not load dll '%s' (%s)!", PrintableText(path).ToCStr(), library.GetError());
        return false;
    }
    auto factory = reinterpret_cast<ExportPluginFactory>(library.FindFunction(VARARERAZ_PLUGIN_FACTORY));
    if (!factory)
    {
        PrintError("could not find the function %s in %s!", VARARERAZ_PLUGIN_FACTORY, PrintableText(path).ToCStr());
        return false;
    }
    ExportPlugin* plugin = factory(VARARERAZ_PLUGIN_INTERFACE, VARARERAZ_PLUGIN_VERSION);
    // An object without its table of functions cannot be called, not even released.
    if (!plugin || !plugin->functions)
    {
        PrintError("Could not create the plugin object ");
        return false;
    }
    // The earlier plug-in goes only after the new one is complete, so a failed Load leaves it in
    // use.
    ReleasePlugin();
    m_plugin = plugin;
    return true;
}

// Gives 0 without a plug-in, 1 when the plug-in takes the option, and -1 when it refuses it or has
// no HandleOption.
int32_t PluginHost::HandleOption(const char* text)
{
    if (!m_plugin)
        return 0;
    const ExportPluginFunctions* f = m_plugin->functions;
    return f->HandleOption && f->HandleOption(m_plugin, text ? text : "") ? 1 : -1;
}

void PluginHost::PrintUsage()
{
    if (m_plugin && m_plugin->functions->PrintUsage)
        m_plugin->functions->PrintUsage(m_plugin);
}

bool PluginHost::Begin()
{
    // With no plug-in, or none that wants the call, nothing can stop the run, hence true.
    if (!m_plugin || !m_plugin->functions->Begin)
        return true;
    return m_plugin->functions->Begin(m_plugin) != 0;
}

void PluginHost::BeginFile(const char* sourcePath)
{
    if (m_plugin && m_plugin->functions->BeginFile)
        m_plugin->functions->BeginFile(m_plugin, sourcePath ? sourcePath : "");
}

void PluginHost::EndFile()
{
    if (m_plugin && m_plugin->functions->EndFile)
        m_plugin->functions->EndFile(m_plugin);
}

void PluginHost::EndRun()
{
    if (m_plugin && m_plugin->functions->EndRun)
        m_plugin->functions->EndRun(m_plugin);
}

// On false, *out is untouched and the caller keeps its own name. An empty `extra` reaches the
// plug-in as null.
bool PluginHost::TranslateName(int32_t kind, const char* name, const char* extra, VString* out)
{
    if (!m_plugin || !m_plugin->functions->TranslateName || !out)
        return false;
    if (!name)
        name = "";
    HostNameSink sink;
    if (!m_plugin->functions->TranslateName(m_plugin, kind, name, extra && extra[0] ? extra : nullptr, &sink))
        return false;
    // An empty name would leave the exported movie naming no file and no movie.
    if (!sink.WasGiven() || sink.Text().IsEmpty())
        return false;
    *out = sink.Text();
    PrintOut("\"%s\" -> \"%s\"\n", PrintableText(name).ToCStr(), PrintableText(*out).ToCStr());
    return true;
}

bool PluginHost::TranslateText(const char* variableName, const char* text, VString* out)
{
    if (!m_plugin || !m_plugin->functions->TranslateText || !out)
        return false;
    HostNameSink sink;
    if (!m_plugin->functions->TranslateText(m_plugin, variableName ? variableName : "", text ? text : "", &sink))
        return false;
    // Unlike in TranslateName, an empty text is accepted here: a text field may be blanked.
    if (!sink.WasGiven())
        return false;
    *out = sink.Text();
    return true;
}

// Looks only at the tag code, not at which functions the plug-in has, so RewriteTag can still
// return false for a tag accepted here.
bool PluginHost::HandlesTag(uint32_t code) const
{
    return m_plugin && (code == kQvxTagDefineEditText || code == kQvxTagImportAssets || code == kQvxTagImportAssets2);
}

bool PluginHost::RewriteTag(const TagRecord& r, SwfSourceFile& source, VFile* destination)
{
    if (!HandlesTag(r.TagType) || !destination)
        return false;
    if (r.TagType == kQvxTagDefineEditText)
        return RewriteEditText(r, source, destination);
    return RewriteImport(r, source, destination);
}

bool PluginHost::RewriteImport(const TagRecord& r, SwfSourceFile& source, VFile* destination)
{
    ImportAssetsTag tag;
    if (!ReadImportAssets(source, r, &tag))
        return false;
    // A separate result is needed because TranslateName prints the old name after it has set *out.
    VString url;
    if (TranslateName(kNameImportUrl, tag.url.ToCStr(), nullptr, &url))
        tag.url = url;
    TagBody body;
    // Both import codes are written in the newer form, even when the plug-in left the URL alone.
    BuildImportAssets2(body, tag);
    if (body.Failed())
        return false;
    WriteTag(destination, kQvxTagImportAssets2, body);
    source.Seek(TagRecordEnd(r));
    return true;
}

namespace
{
// Reads a NUL-terminated text of `body` from `*at`; false when no NUL comes before the end.
bool ReadBodyText(const VArray<uint8_t>& body, uint32_t* at, uint32_t* textStart, uint32_t* textLength)
{
    *textStart = *at;
    // A start at or past the end skips the loop and fails. *at moves only on success, to the byte
    // after the NUL.
    for (uint32_t i = *at; i < body.Size(); ++i)
    {
        if (body[i] == 0)
        {
            *textLength = i - *at;
            *at = i + 1;
            return true;
        }
    }
    return false;
}
} // namespace

bool PluginHost::RewriteEditText(const TagRecord& r, SwfSourceFile& source, VFile* destination)
{
    // Four bytes at least make the read of body[2] below valid; the upper limit keeps the size
    // exact in 32 bits.
    if (!m_plugin || r.TagLength < 4 || r.TagLength > int64_t(UINT32_MAX))
        return false;
    VArray<uint8_t> body;
    if (!body.Resize(uint32_t(r.TagLength)) || !source.Seek(r.TagDataOffset) ||
        !source.Read(body.Data(), int32_t(body.Size())))
    {
        source.Seek(r.TagDataOffset);
        return false;
    }
    // Character id, then the bounds: a 5-bit field width and four fields.
    uint32_t at = 2;
    const uint32_t bits = body[at] >> 3;
    // Rounds the bit count up to whole bytes: with 15-bit fields, 5 + 60 = 65 bits take 9 bytes,
    // so the flags start at offset 11.
    at += (5 + 4 * bits + 7) / 8;
    bool ok = at + 2 <= body.Size();
    const uint32_t flags = ok ? (uint32_t(body[at]) << 8 | body[at + 1]) : 0;
    at += 2;
    const bool hasText = flags & 0x8000;
    const bool hasTextColor = flags & 0x0400;
    const bool hasMaxLength = flags & 0x0200;
    const bool hasFont = flags & 0x0100;
    const bool hasFontClass = flags & 0x0080;
    const bool hasLayout = flags & 0x0020;
    uint32_t start = 0, length = 0;
    // From here `at` steps over the optional fields in their stored order. It may run past the
    // end, which is harmless: ReadBodyText fails there, and the position is compared with the size
    // before the variable name is read.
    if (ok && hasFont)
        at += 2;
    if (ok && hasFontClass)
        ok = ReadBodyText(body, &at, &start, &length);
    if (ok && (hasFont || hasFontClass))
        at += 2;
    if (hasTextColor)
        at += 4;
    if (hasMaxLength)
        at += 2;
    if (hasLayout)
        at += 9;
    uint32_t nameStart = 0, nameLength = 0;
    ok = ok && at <= body.Size() && ReadBodyText(body, &at, &nameStart, &nameLength);
    uint32_t textStart = 0, textLength = 0;
    ok = ok && hasText && ReadBodyText(body, &at, &textStart, &textLength);
    // A field without initial text, or with an empty one, is never shown to the plug-in. This exit
    // and the later failures put the source back at the tag's data.
    if (!ok || textLength == 0)
    {
        source.Seek(r.TagDataOffset);
        return false;
    }
    const VString variableName(reinterpret_cast<const char*>(body.Data()) + nameStart, nameLength);
    const VString text(reinterpret_cast<const char*>(body.Data()) + textStart, textLength);
    VString replacement;
    if (!TranslateText(variableName.ToCStr(), text.ToCStr(), &replacement))
    {
        source.Seek(r.TagDataOffset);
        return false;
    }
    TagBody rewritten;
    // Everything before the text is copied unchanged, flags and variable name included. With "Hi"
    // at offset 20, `at` is 23: bytes 0 to 19 are kept, the replacement follows with its NUL
    // (hence the + 1), then the rest from 23.
    rewritten.Bytes(body.Data(), textStart);
    rewritten.Bytes(replacement.ToCStr(), replacement.GetSize() + 1);
    // Whatever followed the text's terminator stays.
    rewritten.Bytes(body.Data() + at, body.Size() - at);
    if (rewritten.Failed())
    {
        source.Seek(r.TagDataOffset);
        return false;
    }
    WriteTag(destination, kQvxTagDefineEditText, rewritten);
    // Leaves the source behind the whole record, as if the tag had been read through.
    source.Seek(TagRecordEnd(r));
    return true;
}
