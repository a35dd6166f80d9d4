#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include <jpeglib.h>

#include "loader/image/QvxJpegCodec.h"
#include "loader/image/QvxJpegSystem.h"
#include "tests/loader/image/ImageTestSupport.h"
#include "tests/support/KernelFixture.h"

// A test with the JPEG system made and dropped around it.
class JpegSystemTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        m_system.Reset(QvxJpegSystem::Create());
        ASSERT_TRUE(m_system);
    }
    void TearDown() override
    {
        m_system.Reset();
        KernelTest::TearDown();
    }
    QvxJpegSystem* System() { return m_system.get(); }
    QvxJpegCodec* Codec() { return m_system->GetCodec(); }

private:
    Held<QvxJpegSystem> m_system;
};

// A file that hands out at most `piece` bytes a read, as a file over an inflating stream
// may do: the codec's source then holds only part of the stream at a time.
class PiecemealFile : public MemoryFile
{
public:
    PiecemealFile(std::vector<uint8_t> bytes, int32_t piece) : MemoryFile(std::move(bytes)), m_piece(piece) {}
    int32_t ReadBytes(void* buffer, int32_t count) override
    {
        return MemoryFile::ReadBytes(buffer, count < m_piece ? count : m_piece);
    }

private:
    int32_t m_piece;
};

// libjpeg used directly: the reference the codec is measured against. Errors jump back
// to the caller's recovery point and the result is empty.
struct LibraryError
{
    jpeg_error_mgr pub;
    jmp_buf jump;
};

inline void OnLibraryError(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<LibraryError*>(cinfo->err)->jump, 1);
}

inline void Quiet(j_common_ptr) {}

// `pixels` (`components` bytes a pixel, rows packed) encoded by libjpeg after its defaults
// and `configure`'s settings; empty when the library refuses.
template <class Configure>
std::vector<uint8_t> LibraryEncode(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height,
                                   int components, J_COLOR_SPACE colorSpace, Configure configure)
{
    jpeg_compress_struct cinfo;
    LibraryError error;
    cinfo.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = OnLibraryError;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(error.jump))
    {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        return {};
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    cinfo.in_color_space = colorSpace;
    jpeg_set_defaults(&cinfo);
    configure(cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    for (uint32_t y = 0; y < height; ++y)
    {
        JSAMPROW row = const_cast<JSAMPROW>(&pixels[size_t(y) * width * size_t(components)]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}
