#pragma once

#include <cstdint>

#include "kernel/text/VString.h"
#include "tool/run/TagRecord.h"

class SwfSourceFile;
class VFile;
struct ExportPlugin;

// The converter's side of a plug-in (tool/VarArerazPlugin.h): loads the shared object
// named by -dll, holds the plug-in object and makes every call to it. Without a loaded
// plug-in every call does nothing and answers as a plug-in that changes nothing would.
// At most one plug-in object is held; its library is never unloaded.
class PluginHost
{
public:
    PluginHost() = default;
    // Releases the plug-in object.
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // Loads the library, finds its factory and creates the plug-in object, which replaces
    // (and releases) one held before. Failures print one line on standard error and keep
    // what was held.
    bool Load(const char* path);
    bool IsLoaded() const { return m_plugin != nullptr; }

    // One option text: 0 without a plug-in, 1 when it accepted the text, -1 when not.
    int32_t HandleOption(const char* text);
    // The plug-in's own usage lines.
    void PrintUsage();
    // Whether the run may start; true without a plug-in.
    bool Begin();
    void BeginFile(const char* sourcePath);
    void EndFile();
    void EndRun();

    // Offers a name to the plug-in (kind: kNameImageFile or kNameImportUrl; extra may be
    // null, and an empty one is passed as null). True when it renamed: `out` then holds
    // the new name and the rename was printed on standard output ("old" -> "new"), also
    // in quiet mode. False leaves `out` alone. An empty new name is no rename.
    bool TranslateName(int32_t kind, const char* name, const char* extra, VString* out);
    // Offers the initial text of an edit-text field. True when the plug-in replaced it:
    // `out` then holds the new text, which may be empty. False leaves `out` alone.
    bool TranslateText(const char* variableName, const char* text, VString* out);

    // Whether the exported movie's writer must give tags of this code to the plug-in's
    // rewriting: DefineEditText, ImportAssets and ImportAssets2 while a plug-in is loaded.
    bool HandlesTag(uint32_t code) const;

    // Writes a recorded tag of a code HandlesTag accepts in the plug-in's form. True when
    // a tag was written in its place (the source is then behind the tag); false when
    // nothing was written and the tag is to be copied as it is.
    bool RewriteTag(const TagRecord& r, SwfSourceFile& source, VFile* destination);
    // ImportAssets and ImportAssets2 become an ImportAssets2 tag with the URL the
    // plug-in gives (or the old one), the two reserved bytes before the asset count as
    // the source had them (1 for an ImportAssets), and every asset of the source.
    bool RewriteImport(const TagRecord& r, SwfSourceFile& source, VFile* destination);
    // A DefineEditText whose initial text the plug-in replaces is written with the new
    // text; the fields before it, the font class name included, are copied.
    bool RewriteEditText(const TagRecord& r, SwfSourceFile& source, VFile* destination);

    static constexpr int32_t kNameImageFile = 0;
    static constexpr int32_t kNameImportUrl = 1;

private:
    void ReleasePlugin();

    ExportPlugin* m_plugin = nullptr;
};
