#include "tool/run/ImageSubstitutionSource.h"

#include <cstring>

#include "kernel/file/VOsFile.h"
#include "loader/image/QvxImage.h"
#include "loader/image/QvxImageMaker.h"
#include "loader/image/QvxPNGState.h"
#include "loader/movie/QvxMovieHeader.h"
#include "platform/VPlatformFile.h"
#include "tool/run/Console.h"
#include "tool/run/ExportFileNames.h"
#include "tool/run/OutputFile.h"
#include "tool/run/PrintableText.h"

namespace
{
bool EndsWithNoCase(const char* text, const char* suffix)
{
    const size_t n = std::strlen(text);
    const size_t m = std::strlen(suffix);
    return n > m && VString::CompareNoCase(text + n - m, suffix) == 0;
}
} // namespace

ImageSubstitutionSource::ImageSubstitutionSource(const VString& directory)
    : m_directory(directory), m_png(new QvxPNGState)
{
}

ImageSubstitutionSource::~ImageSubstitutionSource()
{
    if (m_png)
        m_png->Release();
}

QvxImage* ImageSubstitutionSource::LoadImage(const char* name)
{
    // Export names come from the movie: one that names a path is not looked for.
    if (!name || !IsSafeExportFileName(name))
        return nullptr;
    VString path = m_directory + name;
    if (!std::strchr(name, '.'))
        path += ".png";

    uint32_t format = 0;
    if (EndsWithNoCase(path.ToCStr(), "png"))
        format = kQvxFormatPNG;
    else if (EndsWithNoCase(path.ToCStr(), "tga"))
        format = kQvxFormatTGA;
    else
    {
        PrintError("Unexpected image file extension '%s'", PrintableText(name).ToCStr());
        return nullptr;
    }
    // Only a regular file is read (a FIFO would block the run), and it is an input of the
    // run from now on, which no output may replace.
    if (VPlatformFile::GetKind(path.ToCStr(), true, nullptr) != VPlatformFile::Kind::Missing &&
        !IsRegularInputFile(path.ToCStr(), true))
        return nullptr;
    RunInputs::Add(path.ToCStr());
    VOsFile* file = new VOsFile(path.ToCStr(), kFileOpenRead);
    if (!file)
        return nullptr;
    QvxImage* image = nullptr;
    if (file->IsOpen())
        image = Qvx_LoadImageDefault(file, format, 1, nullptr, nullptr, m_png, nullptr);
    file->Release();
    return image;
}
