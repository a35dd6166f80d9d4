/*
 * Finds font files through fontconfig, by family and style or by generic name. While m_config is
 * null, fontconfig uses its current default configuration; adding a file or folder first creates a
 * private, empty one, so later lookups see just the fonts added to it. FindFace and FindGeneric
 * share m_path, so a successful lookup by either frees the path returned before.
 */
#include "platform/VPlatformFontCatalog.h"

#include <dirent.h>
#include <fontconfig/fontconfig.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>

namespace
{
FcConfig* ConfigOf(void* config)
{
    return static_cast<FcConfig*>(config);
}

bool IsBoldWeight(int weight)
{
    // Demibold is enough, so a family without a true bold can still answer a bold request.
    return weight >= FC_WEIGHT_DEMIBOLD;
}

bool IsRegularWeight(int weight)
{
    // Faces lighter than book, or between medium and demibold, satisfy neither a regular nor a
    // bold request.
    return weight >= FC_WEIGHT_BOOK && weight <= FC_WEIGHT_MEDIUM;
}

// Whether the path names a regular file (links followed). fontconfig opens what it is
// given and would wait for ever on a FIFO, so nothing else reaches it.
bool IsRegularFile(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Adds the regular files of a folder and of its sub-folders, as fontconfig's own scan of
// a folder does, but handing it regular files only. A folder reached twice (through a
// link) is read once. False when the folder cannot be read.
bool AddFolder(FcConfig* config, const std::string& folder, std::set<std::pair<dev_t, ino_t>>* seen)
{
    struct stat st;
    // Device and inode identify a folder whatever path led to it, so a link back to a parent ends
    // the recursion here.
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !seen->insert({st.st_dev, st.st_ino}).second)
        return false;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return false;
    // The set sorts the names, so fonts are added in a fixed order, and the directory can be
    // closed before the recursion opens another.
    std::set<std::string> names;
    while (const dirent* entry = readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.insert(entry->d_name);
    closedir(dir);
    for (const std::string& name : names)
    {
        const std::string path = folder + "/" + name;
        if (stat(path.c_str(), &st) != 0)
            continue;
        // A rejected font or unreadable sub-folder is passed over and does not change the result.
        if (S_ISREG(st.st_mode))
            FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.c_str()));
        else if (S_ISDIR(st.st_mode))
            AddFolder(config, path, seen);
    }
    return true;
}
}  // namespace

VPlatformFontCatalog::VPlatformFontCatalog() = default;

VPlatformFontCatalog::~VPlatformFontCatalog()
{
    if (m_config)
        FcConfigDestroy(ConfigOf(m_config));
    std::free(m_path);
}

bool VPlatformFontCatalog::UseOwnConfig()
{
    // Created once, so that fonts added by separate calls gather in one configuration.
    if (!m_own)
    {
        FcConfig* config = FcConfigCreate();
        if (!config)
            return false;
        m_config = config;
        m_own = true;
    }
    return true;
}

bool VPlatformFontCatalog::AddFile(const char* path)
{
    if (!path || !UseOwnConfig() || !IsRegularFile(path))
        return false;
    return FcConfigAppFontAddFile(ConfigOf(m_config), reinterpret_cast<const FcChar8*>(path)) == FcTrue;
}

bool VPlatformFontCatalog::AddDirectory(const char* path)
{
    if (!path || !UseOwnConfig())
        return false;
    std::set<std::pair<dev_t, ino_t>> seen;
    return AddFolder(ConfigOf(m_config), path, &seen);
}

// Lists all fonts of the configuration with an empty pattern, then filters them by name, weight
// and slant and scores the rest. No other family is substituted: without a fit the answer is null
// and m_path stays as it was.
const char* VPlatformFontCatalog::FindFace(const char* family, bool bold, bool italic, int32_t* faceIndex)
{
    if (!family || !*family)
        return nullptr;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_FILE, FC_INDEX, nullptr);
    FcFontSet* set = pattern && objects ? FcFontList(ConfigOf(m_config), pattern, objects) : nullptr;
    std::string best;
    int bestIndex = 0;
    int bestScore = -1;
    for (int i = 0; set && i < set->nfont; ++i)
    {
        FcPattern* font = set->fonts[i];
        bool named = false;
        FcChar8* name = nullptr;
        // A font can carry several family names, such as translations, and a match with one is
        // enough.
        for (int k = 0; FcPatternGetString(font, FC_FAMILY, k, &name) == FcResultMatch; ++k)
        {
            if (strcasecmp(reinterpret_cast<const char*>(name), family) == 0)
            {
                named = true;
                break;
            }
        }
        if (!named)
            continue;
        // A property the font lacks keeps its default here, so it counts as regular, upright or of
        // normal width.
        int weight = FC_WEIGHT_REGULAR;
        int slant = FC_SLANT_ROMAN;
        int width = FC_WIDTH_NORMAL;
        FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(font, FC_SLANT, 0, &slant);
        FcPatternGetInteger(font, FC_WIDTH, 0, &width);
        if ((bold ? !IsBoldWeight(weight) : !IsRegularWeight(weight)) || (slant != FC_SLANT_ROMAN) != italic)
            continue;
        int exactWeight = bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR;
        // Width outweighs weight: for a bold request, a normal-width bold scores 3, a normal-width
        // demibold 2 and a condensed bold 1.
        int score = (width == FC_WIDTH_NORMAL ? 2 : 0) + (weight == exactWeight ? 1 : 0);
        FcChar8* file = nullptr;
        // The first of equally scored fonts stays; starting from -1 lets even a score of 0 be
        // taken.
        if (score <= bestScore || FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch)
            continue;
        int index = 0;
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        // Copied because file points into the font set, which is destroyed before the path is
        // returned.
        best = reinterpret_cast<const char*>(file);
        bestIndex = index;
        bestScore = score;
    }
    if (set)
        FcFontSetDestroy(set);
    if (objects)
        FcObjectSetDestroy(objects);
    if (pattern)
        FcPatternDestroy(pattern);
    if (bestScore < 0)
        return nullptr;
    std::free(m_path);
    m_path = strdup(best.c_str());
    if (faceIndex)
        *faceIndex = bestIndex;
    return m_path;
}

// Asks fontconfig for its closest match, so unlike in FindFace, weight and slant are preferences
// and another family may come back.
const char* VPlatformFontCatalog::FindGeneric(const char* generic, int32_t* faceIndex)
{
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(generic ? generic : "sans-serif"));
    if (!pattern)
        return nullptr;
    FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    // FcFontMatch expects both substitutions beforehand: the configuration's rules, then defaults
    // for properties still unset.
    FcConfigSubstitute(ConfigOf(m_config), pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(ConfigOf(m_config), pattern, &result);
    FcPatternDestroy(pattern);
    const char* answer = nullptr;
    FcChar8* file = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
    {
        int index = 0;
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        std::free(m_path);
        // The copy must precede the destruction of match, which owns the text of file.
        m_path = strdup(reinterpret_cast<const char*>(file));
        if (faceIndex)
            *faceIndex = index;
        answer = m_path;
    }
    if (match)
        FcPatternDestroy(match);
    return answer;
}

// Passes on each font's first family name, once per exact spelling. The text belongs to the font
// set, so visit must copy what it keeps beyond this call.
void VPlatformFontCatalog::ForEachFamily(void (*visit)(const char* family, void* context), void* context)
{
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* set = pattern && objects ? FcFontList(ConfigOf(m_config), pattern, objects) : nullptr;
    std::set<std::string> seen;
    for (int i = 0; set && i < set->nfont; ++i)
    {
        FcChar8* name = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &name) == FcResultMatch &&
            seen.insert(reinterpret_cast<const char*>(name)).second)
            visit(reinterpret_cast<const char*>(name), context);
    }
    if (set)
        FcFontSetDestroy(set);
    if (objects)
        FcObjectSetDestroy(objects);
    if (pattern)
        FcPatternDestroy(pattern);
}
