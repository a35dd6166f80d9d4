#pragma once

#include <cstddef>
#include <cstdint>

struct jpeg_decompress_struct;

// Decodes progressive JPEG images without the library, pixel for pixel as the library
// decodes them with the codec's settings (accurate integer inverse transform, fancy
// upsampling, its YCbCr conversion). The library spends most of such an image's time on
// work the image does not need: whole row groups of a strip two rows high, a coefficient
// buffer cleared and walked for every scan.
//
// Only images whose every step is known to match are taken: 8-bit Huffman-coded grey or
// YCbCr images, sampling 1x1, 2x1 or 2x2 against the largest, every coefficient sent in
// full (the library smooths images with missing bits) and every stream detail as an
// encoder writes it. Anything else, corrupt or merely unusual, makes Decode answer false
// before any pixel is handed out, and the caller lets the library decode the image.
class QvxJpegProgressive
{
public:
    // Whether the library's state, an image header read up to the first scan's header and
    // set up for `alpha` (RGBA) or RGB rows, describes an image this decoder may take.
    static bool Fits(const jpeg_decompress_struct& cinfo);

    // Decodes the image whose first scan's entropy-coded data starts at `data`, through
    // the end-of-image marker, into `pixels`: the image's rows, `pitch` bytes apart, of 3
    // bytes a pixel or, with `alpha`, 4 with an opaque fourth. `*used` receives the bytes
    // read, the end marker included. Memory comes from the heap that owns `owner`. False
    // when the image must be left to the library; `pixels` may then have been written.
    static bool Decode(const jpeg_decompress_struct& cinfo, const uint8_t* data, size_t size, bool alpha,
                       uint8_t* pixels, size_t pitch, size_t* used, const void* owner);
};
