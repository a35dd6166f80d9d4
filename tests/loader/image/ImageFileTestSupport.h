#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "loader/image/QvxImage.h"
#include "loader/image/QvxJpegSystem.h"
#include "loader/loading/QvxFileOpener.h"
#include "tests/support/MemoryFile.h"

// A file opener over files in memory: paths map to bytes; a path it does not know gives
// no file. It counts what it was asked to open.
class MemoryFileOpener : public QvxFileOpener
{
public:
    VFile* OpenFile(const char* path, uint32_t openFlags, int mode) override;
    int64_t GetFileModifyTime(const char* path) override;

    std::map<std::string, std::vector<uint8_t>> files;
    std::vector<std::string> opened;
};

inline VFile* MemoryFileOpener::OpenFile(const char* path, uint32_t openFlags, int mode)
{
    (void)openFlags;
    (void)mode;
    opened.push_back(path ? path : "");
    auto found = files.find(path ? path : "");
    if (found == files.end())
        return nullptr;
    MemoryFile* file = new MemoryFile(found->second, false);
    file->m_path = found->first.c_str();
    return file;
}

inline int64_t MemoryFileOpener::GetFileModifyTime(const char* path)
{
    return files.count(path ? path : "") ? 1 : -1;
}

// A small test picture of that format with one reference.
inline QvxImage* TestPicture(uint32_t format, uint32_t width, uint32_t height)
{
    QvxImage* image = QvxImage::Create(format, width, height);
    for (uint32_t y = 0; image && y < height; ++y)
    {
        // Red x * 40, green y * 40, blue 0x20, alpha 0x80: the word lowest byte first.
        for (uint32_t x = 0; x < width; ++x)
            image->SetPixel(x, y, VColor{0x80000000u | 0x20u << 16 | (y * 40) << 8 | x * 40});
    }
    return image;
}

// The bytes of image files as the codecs write them, for a small test picture of that
// format: a TGA of an RGBA image, a PNG of an RGB image, a JPEG, and a 4 x 4 DXT1 DDS.
inline std::vector<uint8_t> TgaBytes(uint32_t width, uint32_t height)
{
    QvxImage* image = TestPicture(Image_RGBA, width, height);
    MemoryFile* file = new MemoryFile();
    EXPECT_TRUE(image->WriteTga(file));
    std::vector<uint8_t> bytes = file->Bytes();
    file->Release();
    image->Release();
    return bytes;
}

inline std::vector<uint8_t> PngBytes(uint32_t width, uint32_t height)
{
    QvxImage* image = TestPicture(Image_RGB, width, height);
    MemoryFile* file = new MemoryFile();
    EXPECT_TRUE(image->WritePng(file));
    std::vector<uint8_t> bytes = file->Bytes();
    file->Release();
    image->Release();
    return bytes;
}

inline std::vector<uint8_t> JpegBytes(uint32_t width, uint32_t height)
{
    QvxImage* image = TestPicture(Image_RGB, width, height);
    QvxJpegSystem* jpeg = QvxJpegSystem::Create();
    MemoryFile* file = new MemoryFile();
    EXPECT_TRUE(jpeg->WriteImage(file, 90, image));
    std::vector<uint8_t> bytes = file->Bytes();
    file->Release();
    jpeg->Release();
    image->Release();
    return bytes;
}

inline std::vector<uint8_t> DdsBytes()
{
    // Magic, header size, flags (caps, height, width, pixel format), height, width,
    // linear size, depth, mip count, 11 reserved words, pixel format {size, FOURCC flag,
    // "DXT1", bit count, four masks}, caps words; then one 8-byte block.
    const uint32_t words[] = {0x20534444, 124, 0x1007, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                              32, 0x4, 0x31545844, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> bytes;
    for (uint32_t word : words)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(word >> (8 * i)));
    }
    for (int i = 0; i < 8; ++i)
        bytes.push_back(uint8_t(0x11 * i));
    return bytes;
}
