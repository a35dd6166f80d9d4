/*
 * Loads a plug-in from a shared object and passes the converter's events and questions on to it.
 * Load must succeed before the other calls have an effect: they reach the plug-in through the one
 * object held here, and without it, or without the table entry concerned, they fall back to a
 * neutral answer. New names and texts come back through a sink that lives on the stack for one
 * call, and are copied out only when the plug-in both answered true and filled it.
 */
#include "tool/PluginHost.h"

#include <cstdio>

#include "platform/VPlatformLibrary.h"
#include "tool/VarArerazPlugin.h"

namespace
{
constexpr uint32_t kTagDefineEditText = 37;
constexpr uint32_t kTagImportAssets = 57;
constexpr uint32_t kTagImportAssets2 = 71;

// The sink the host hands to one call. Deriving from the C structure lets the plug-in
// see only that structure while SetText finds its way back here.
class HostNameSink : public PluginNameSink
{
public:
    // The plug-in reaches SetText through this pointer, so it has to be set before the sink is
    // handed out.
    HostNameSink() { functions = &kFunctions; }

    bool WasGiven() const { return m_given; }
    const VString& Text() const { return m_text; }

private:
    static void Reserved(PluginNameSink*) {}
    static void SetText(PluginNameSink* sink, const char* text)
    {
        // A null text leaves an earlier text and the flag as they were.
        if (!sink || !text)
            return;
        // The downcast holds because the sinks passed to plug-ins here are HostNameSink objects.
        HostNameSink* self = static_cast<HostNameSink*>(sink);
        self->m_text = text;
        self->m_given = true;
    }

    static const PluginNameSinkFunctions kFunctions;

    VString m_text;
    // Tells a text that was set to empty from one that was never set; TranslateText depends on the
    // difference.
    bool m_given = false;
};

const PluginNameSinkFunctions HostNameSink::kFunctions = {&HostNameSink::Reserved, &HostNameSink::SetText};
}

PluginHost::~PluginHost() { ReleasePlugin(); }

// The member is cleared before the call, so a second call finds null and does nothing.
void PluginHost::ReleasePlugin()
{
    ExportPlugin* plugin = m_plugin;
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
        std::fprintf(stderr, "could not load dll '%s' (%s)!\n", path, library.GetError());
        return false;
    }
    auto factory = reinterpret_cast<ExportPluginFactory>(library.FindFunction(VARARERAZ_PLUGIN_FACTORY));
    if (!factory)
    {
        std::fprintf(stderr, "could not find the function %s in %s!\n", VARARERAZ_PLUGIN_FACTORY, path);
        return false;
    }
    ExportPlugin* plugin = factory(VARARERAZ_PLUGIN_INTERFACE, VARARERAZ_PLUGIN_VERSION);
    // An object without its table of functions cannot be called, not even released.
    if (!plugin || !plugin->functions)
    {
        std::fprintf(stderr, "Could not create the plugin object \n");
        return false;
    }
    // The earlier plug-in is given up only now that its successor exists; a failed load leaves it
    // in use.
    ReleasePlugin();
    m_plugin = plugin;
    return true;
}

// Answers 0 without a plug-in, 1 when the option was accepted, and -1 when it was refused or the
// table has no HandleOption.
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

bool PluginHost::TranslateName(int32_t kind, const char* name, const char* extra, VString* out)
{
    if (!m_plugin || !m_plugin->functions->TranslateName || !out)
        return false;
    if (!name)
        name = "";
    HostNameSink sink;
    // An empty extra is passed as null, so the plug-in has a single case to test for "no export
    // name".
    if (!m_plugin->functions->TranslateName(m_plugin, kind, name, extra && extra[0] ? extra : nullptr, &sink))
        return false;
    // An empty name would leave the exported movie naming no file and no movie.
    if (!sink.WasGiven() || sink.Text().IsEmpty())
        return false;
    *out = sink.Text();
    std::printf("\"%s\" -> \"%s\"\n", name, out->ToCStr());
    return true;
}

bool PluginHost::TranslateText(const char* variableName, const char* text, VString* out)
{
    if (!m_plugin || !m_plugin->functions->TranslateText || !out)
        return false;
    HostNameSink sink;
    if (!m_plugin->functions->TranslateText(m_plugin, variableName ? variableName : "", text ? text : "", &sink))
        return false;
    // Unlike a name, an empty text is accepted here: it clears the field.
    if (!sink.WasGiven())
        return false;
    *out = sink.Text();
    return true;
}

// True for these tags with any plug-in loaded, even one whose translate entries are null.
bool PluginHost::HandlesTag(uint32_t code) const
{
    return m_plugin && (code == kTagDefineEditText || code == kTagImportAssets || code == kTagImportAssets2);
}
