/*
 * Turns block-compressed texture data back into plain pixels. Decode walks the surface in 4 x 4
 * blocks, row by row, and has DecodeColourBlock fill 16 pixels from each, with Expand565 widening
 * the two stored end colours. For the 16-byte formats it then overwrites the alpha of those pixels
 * from the block's first half before copying them out. No state is kept between calls.
 */
#pragma once

#include <cstdint>
#include <vector>

// Decodes DXT1, DXT3 and DXT5 surfaces into R, G, B, A pixels, so that tests can compare
// what the texture library wrote with its source independently of the writer.
namespace dxt
{
inline void Expand565(uint16_t c, uint8_t* rgb)
{
    uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    // The top bits are repeated at the bottom so the full range is reached: 31 gives 248 | 7 =
    // 255, and 0 stays 0.
    rgb[0] = uint8_t(r << 3 | r >> 2);
    rgb[1] = uint8_t(g << 2 | g >> 4);
    rgb[2] = uint8_t(b << 3 | b >> 2);
}

// The 16 pixels of a colour block; `fourColours` forces the opaque mode (DXT3 and DXT5).
inline void DecodeColourBlock(const uint8_t* block, bool fourColours, uint8_t out[16][4])
{
    const uint16_t c0 = uint16_t(block[0] | block[1] << 8), c1 = uint16_t(block[2] | block[3] << 8);
    uint8_t palette[4][4];
    Expand565(c0, palette[0]);
    Expand565(c1, palette[1]);
    palette[0][3] = palette[1][3] = palette[2][3] = palette[3][3] = 255;
    for (int k = 0; k < 3; ++k)
    {
        // The order of the packed end colours selects the mode: c0 > c1 gives two blends at
        // thirds, otherwise one midpoint and a transparent black.
        if (fourColours || c0 > c1)
        {
            palette[2][k] = uint8_t((2 * palette[0][k] + palette[1][k]) / 3);
            palette[3][k] = uint8_t((palette[0][k] + 2 * palette[1][k]) / 3);
        }
        else
        {
            palette[2][k] = uint8_t((palette[0][k] + palette[1][k]) / 2);
            palette[3][k] = 0;
        }
    }
    if (!fourColours && c0 <= c1)
        palette[3][3] = 0;
    // Two bits per pixel, the first pixel in the lowest bits.
    const uint32_t indices = uint32_t(block[4]) | uint32_t(block[5]) << 8 | uint32_t(block[6]) << 16 |
                             uint32_t(block[7]) << 24;
    for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 4; ++k)
            out[i][k] = palette[(indices >> (2 * i)) & 3][k];
}

// Format 1, 3 or 5; `data` holds the blocks of one surface. Answers width x height x 4 bytes.
inline std::vector<uint8_t> Decode(int format, const uint8_t* data, uint32_t width, uint32_t height)
{
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    const uint32_t blockBytes = format == 1 ? 8 : 16;
    // Rounded up, so a width of 5 takes 2 blocks; data must hold blocksWide x blocksHigh whole
    // blocks.
    const uint32_t blocksWide = (width + 3) / 4, blocksHigh = (height + 3) / 4;
    for (uint32_t by = 0; by < blocksHigh; ++by)
    {
        for (uint32_t bx = 0; bx < blocksWide; ++bx)
        {
            const uint8_t* block = data + (size_t(by) * blocksWide + bx) * blockBytes;
            uint8_t pixels[16][4];
            if (format == 1)
            {
                DecodeColourBlock(block, false, pixels);
            }
            else
            {
                DecodeColourBlock(block + 8, true, pixels);
                if (format == 3)
                {
                    for (int i = 0; i < 16; ++i)
                    {
                        // The low nibble comes first; times 17 maps 0..15 onto 0..255.
                        uint32_t nibble = (block[i / 2] >> (4 * (i % 2))) & 15;
                        pixels[i][3] = uint8_t(nibble * 17);
                    }
                }
                else
                {
                    uint32_t a[8] = {block[0], block[1]};
                    // With 210 and 70 the first of six blends is (6 * 210 + 70) / 7 = 190; in the
                    // other order there are four blends, then fixed 0 and 255.
                    if (a[0] > a[1])
                        for (int i = 1; i < 7; ++i)
                            a[i + 1] = ((7 - i) * a[0] + i * a[1]) / 7;
                    else
                    {
                        for (int i = 1; i < 5; ++i)
                            a[i + 1] = ((5 - i) * a[0] + i * a[1]) / 5;
                        a[6] = 0;
                        a[7] = 255;
                    }
                    // Six bytes make 48 bits, three per pixel, lowest first.
                    uint64_t bits = 0;
                    for (int i = 0; i < 6; ++i)
                        bits |= uint64_t(block[2 + i]) << (8 * i);
                    for (int i = 0; i < 16; ++i)
                        pixels[i][3] = uint8_t(a[(bits >> (3 * i)) & 7]);
                }
            }
            for (uint32_t i = 0; i < 16; ++i)
            {
                uint32_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
                // Edge blocks can reach past the surface; those pixels are dropped.
                if (x < width && y < height)
                    for (int k = 0; k < 4; ++k)
                        rgba[(size_t(y) * width + x) * 4 + k] = pixels[i][k];
            }
        }
    }
    return rgba;
}
}
