#pragma once

#include <cstdint>

#include "kernel/text/VString.h"
#include "loader/resource/QvxCacheKey.h"
#include "loader/resource/QvxExternalFileInfo.h"

class QvxFileOpener;
class QvxImageMaker;
class VMemoryHeap;

// An image file that an exporter tag names: the file's format code (10 JPEG, 11 PNG,
// 13 TGA, 14 DDS; 1 for the image format recorded in the movie's exporter information),
// its name (the full URL once the movie is bound), the width and height to use (0 for
// the file's own), the use, the tag's flags and the export name.
class QvxImageFileInfo : public QvxExternalFileInfo
{
public:
    QvxImageFileInfo(uint32_t format, const VarArerazerInfo* exporterInfo, const char* fileName,
                     const char* exportName, uint16_t width, uint16_t height, uint32_t use, uint8_t flags);
    QvxImageFileInfo(const QvxImageFileInfo& other) = default;

    uint16_t GetWidth() const { return m_width; }
    uint16_t GetHeight() const { return m_height; }
    uint32_t GetUse() const { return m_use; }
    uint8_t GetFlags() const { return m_flags; }
    const VString& GetExportName() const { return m_exportName; }

    void SetFileName(const VString& fileName) { m_fileName = fileName; }
    void SetFormat(uint32_t format) { m_format = format; }

protected:
    ~QvxImageFileInfo() override = default;

private:
    uint16_t m_width;
    uint16_t m_height;
    uint32_t m_use;
    uint8_t m_flags;
    VString m_exportName;
};

// The cache key of an image file: the file (by URL and format) together with the file
// opener, the image creator and the heap the image is made in, so that a file is read
// once for every load that would read it the same way.
class QvxImageFileKey
{
public:
    // The key over the file info, the two states and the heap (each counted object held
    // with a reference); empty when no memory could be had.
    static QvxCacheKey Make(QvxImageFileInfo* info, QvxFileOpener* fileOpener, QvxImageMaker* imageMaker,
                            VMemoryHeap* heap);
    static const QvxCacheKeyOps& Ops();
};
