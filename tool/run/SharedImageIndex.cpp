/*
 * Finds an earlier file with the same image as a new one by reading both through the image format
 * and comparing them. Find reads and hashes the new file once, then FindFor tries each place in
 * turn: first the paths indexed under that hash, then a directory scan. Every candidate the scan
 * manages to read goes into both tables, so later searches reach it by hash instead of scanning
 * for it again.
 */
#include "tool/run/SharedImageIndex.h"

#include <cstring>

#include "loader/image/QvxImage.h"
#include "platform/VPlatformFileSearch.h"
#include "platform/VPlatformPath.h"
#include "tool/formats/ImageFileFormat.h"
#include "tool/run/OutputFile.h"

namespace
{
// Null when the text has no separator, which SharedImagePattern takes to mean the current
// directory.
const char* LastSeparator(const char* text)
{
    const char* last = nullptr;
    for (const char* p = text; *p; ++p)
        if (VPlatformPath::IsSeparator(*p))
            last = p;
    return last;
}

// The index keeps paths, not images, so the candidate is read again here. Equal hashes only
// suggest a match; Equals decides.
bool Matches(ImageFileFormat* format, const char* path, const QvxImage* image)
{
    // A FIFO among the candidates would block the run.
    if (!IsRegularInputFile(path, false))
        return false;
    QvxImage* candidate = format->ReadImage(path);
    if (!candidate)
        return false;
    const bool equal = candidate->Equals(*image);
    candidate->Release();
    return equal;
}
}

VString SharedImagePattern(const char* place, const char* formatExtension)
{
    const char* text = place ? place : "";
    const char* separator = LastSeparator(text);
    const char* lastPart = separator ? separator + 1 : text;
    const char* dot = std::strrchr(lastPart, '.');
    const char* extension = dot ? dot + 1 : (formatExtension ? formatExtension : "");

    VArray<char> pattern;
    auto append = [&pattern](char c) { pattern.PushBack(c); };
    if (!separator)
    {
        append('.');
        append('/');
    }
    // Runs up to and including the separator; without one the loop does not start and "./" stands
    // alone.
    for (const char* p = text; separator && p <= separator; ++p)
    {
        // The directory is literal text: nothing in it may act as a wildcard.
        if (std::strchr("*?[]{}\\", *p))
            append('\\');
        append(*p);
    }
    append('*');
    append('.');
    for (const char* p = extension; *p; ++p)
    {
        if (std::strchr("*?[]{}\\", *p))
            append('\\');
        append(*p);
    }
    return VString(pattern.Data(), ptrdiff_t(pattern.Size()));
}

bool SharedImageIndex::Find(ImageFileFormat* format, const char* newPath, const char* place, VString* matchedPath)
{
    return Find(format, newPath, &place, 1, matchedPath);
}

bool SharedImageIndex::Find(ImageFileFormat* format, const char* newPath, const char* const* places, uint32_t count,
                            VString* matchedPath, const char* extension)
{
    if (!format || !newPath)
        return false;
    const VString formatExtension = extension ? VString(extension) : format->GetExtension();
    QvxImage* image = format->ReadImage(newPath);
    if (!image)
        return false;
    const uint32_t hash = image->ComputeHash();
    bool found = false;
    // Stops at the first place that yields a match, so the order of the places is their priority.
    for (uint32_t i = 0; i < count && !found; ++i)
        found = FindFor(image, hash, format, formatExtension.ToCStr(), newPath, places[i], matchedPath);
    image->Release();
    return found;
}

bool SharedImageIndex::FindFor(QvxImage* image, uint32_t hash, ImageFileFormat* format, const char* extension,
                               const char* newPath, const char* place, VString* matchedPath)
{
    if (const VArray<VString>* known = m_byHash.Find(hash))
    {
        for (const VString& path : *known)
        {
            // An earlier scan may have indexed this very path, so the new file has to be kept from
            // matching itself here as well.
            if (path != newPath && Matches(format, path.ToCStr(), image))
            {
                if (matchedPath)
                    *matchedPath = path;
                return true;
            }
        }
    }

    const VString pattern = SharedImagePattern(place, extension);
    VPlatformFileSearch search;
    if (!search.Start(pattern.ToCStr()))
        return false;
    while (const char* path = search.Next())
    {
        // Files in m_seen were already judged through the hash table above, so reading them again
        // would gain nothing.
        if (std::strcmp(path, newPath) == 0 || m_seen.Contains(path))
            continue;
        // A FIFO among the candidates would block the run.
        if (!IsRegularInputFile(path, false))
            continue;
        QvxImage* candidate = format->ReadImage(path);
        // An unreadable file is not put in m_seen, so a later scan tries it again.
        if (!candidate)
            continue;
        const VString kept(path);
        // Indexed before the comparison, so files that do not match are remembered too. A match
        // ends the scan early; the files after it stay unindexed and are left for a later scan.
        m_seen.Add(kept);
        if (VArray<VString>* paths = m_byHash.FindOrAdd(candidate->ComputeHash()))
            paths->PushBack(kept);
        const bool equal = candidate->Equals(*image);
        candidate->Release();
        if (equal)
        {
            if (matchedPath)
                *matchedPath = kept;
            return true;
        }
    }
    return false;
}

// Both tables must be emptied together: a path left only in m_seen would be skipped by the scan
// and never found by hash.
void SharedImageIndex::Clear()
{
    m_byHash.Clear();
    m_seen.Clear();
}
