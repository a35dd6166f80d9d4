#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "loader/image/QvxJpegYccToRgb.h"

namespace
{
// The library's conversion written out plainly: 16-bit fixed-point factors, products
// rounded by adding half before the shift, green's two products summed before one shift,
// and the sums clamped to 0..255.
uint8_t Clamped(int32_t v)
{
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

void Expected(uint8_t y, uint8_t cb, uint8_t cr, uint8_t* rgb)
{
    const int32_t b = cb - 128, r = cr - 128;
    rgb[0] = Clamped(y + ((91881 * r + 32768) >> 16));
    rgb[1] = Clamped(y + ((-22554 * b - 46802 * r + 32768) >> 16));
    rgb[2] = Clamped(y + ((116130 * b + 32768) >> 16));
}

// Every pair of chroma values with luma at both ends, the middle and where the sums
// cross 0 and 255, in rows long enough for whole groups of pixels and of lengths that
// leave some after the last group: each pixel the plain formula's, alpha opaque, and
// nothing written past the row.
TEST(QvxJpegYccToRgbTest, EveryChromaPairGivesThePlainFormulasPixels)
{
    const QvxJpegYccToRgb& conversion = QvxJpegYccToRgb::Get();
    for (uint32_t width : {65536u, 65537u, 65543u, 1u, 7u, 8u, 9u, 17u})
        for (int yValue : {0, 1, 2, 30, 127, 128, 129, 225, 253, 254, 255})
            for (bool alpha : {false, true})
            {
                SCOPED_TRACE(testing::Message() << "width " << width << " y " << yValue << " alpha " << alpha);
                std::vector<uint8_t> y(width, uint8_t(yValue)), cb(width), cr(width);
                for (uint32_t i = 0; i < width; ++i)
                {
                    cb[i] = uint8_t(i);
                    cr[i] = uint8_t(i >> 8);
                }
                const uint32_t step = alpha ? 4 : 3;
                std::vector<uint8_t> out(size_t(width) * step + 8, 0xA5);
                conversion.Row(y.data(), cb.data(), cr.data(), width, alpha, out.data());
                uint32_t wrong = 0;
                for (uint32_t i = 0; i < width; ++i)
                {
                    uint8_t rgb[3];
                    Expected(y[i], cb[i], cr[i], rgb);
                    const uint8_t* got = &out[size_t(i) * step];
                    const bool same = got[0] == rgb[0] && got[1] == rgb[1] && got[2] == rgb[2] &&
                                      (!alpha || got[3] == 255);
                    if (!same && wrong++ < 3)
                        ADD_FAILURE() << "pixel " << i << " cb " << int(cb[i]) << " cr " << int(cr[i]);
                }
                EXPECT_EQ(wrong, 0u);
                for (size_t i = size_t(width) * step; i < out.size(); ++i)
                    EXPECT_EQ(out[i], 0xA5) << "past the row at " << i;
            }
}
} // namespace
