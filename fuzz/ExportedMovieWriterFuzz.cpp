// Fuzzes the stripped-movie writer: the input is a source movie, its tags are recorded as
// a load reports them (header read and tag walk of the loader, compressed bodies
// inflated), and the writer copies and replaces them with tables that name an image for
// every bitmap id, a sound for every sound and timeline, a texture for the first fonts.
// The written movie must carry its own length; nothing may be written past the output.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "kernel/file/VFile.h"
#include "kernel/VKernel.h"
#include "kernel/heap/VMemoryHeap.h"
#include "loader/states/QvxZlibState.h"
#include "tool/args/ExportSettings.h"
#include "tool/writer/ExportedImage.h"
#include "tool/writer/ExportedMovieWriter.h"
#include "tool/writer/ExportedSound.h"
#include "tool/reports/GeneratedFileList.h"
#include "tool/run/ExportTagLists.h"

namespace
{
// Returns the whole file, or an empty vector when it cannot be opened; the size check in the entry
// point then fails, so a writer that reports success without leaving a file is caught.
std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb"))
    {
        uint8_t chunk[65536];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(f);
    }
    return bytes;
}

// Set once at start; every input reuses the same two file names inside this folder.
std::string g_dir;
QvxZlibState* g_zlib = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartSdkSystem();
    g_zlib = new QvxZlibState;
    g_dir = MakeFuzzScratchDirectory("writer-fuzz-");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string source = g_dir + "/in.swf";
    const std::string destination = g_dir + "/out.qvx";
    WriteFuzzInput(source, data, size);
    // The last input's output is removed first, so a stale movie can never pass for the result of
    // this write.
    std::remove(destination.c_str());

    ExportSettings* settings = new ExportSettings();
    // The switches come from the bits of the input's size, so the bytes themselves stay a plain
    // movie. A size of 101 (0x65) turns on sound export, glyph stripping and compression, and
    // leaves fonts, gradients and packing off.
    settings->soundExport = size & 1;
    settings->exportFonts = size & 2;
    settings->glyphsStripped = size & 4;
    settings->exportGradients = size & 8;
    settings->packImages = size & 16;
    // Needs both bits, so only one size in four of each run of 128 compresses; the length and end
    // checks below work on uncompressed output alone.
    settings->doCompress = (size & 0x60) == 0x60;
    TagRecordingOptions options;
    options.soundExport = settings->soundExport;
    options.fontTags = settings->exportFonts || settings->glyphsStripped;
    options.hasTagLoader = FuzzKnownTagCode;

    ExportTagLists* lists = new ExportTagLists();
    // The last argument skips a movie whose header is already marked as exported; the lists then
    // stay empty, but the writer still runs.
    RecordFuzzMovieTags(source, g_zlib, options, lists, true);

    ExportedImageTable* images = new ExportedImageTable();
    ExportedSoundTable* sounds = new ExportedSoundTable();
    FontTextureTable* textures = new FontTextureTable();
    GradientTable* gradients = new GradientTable();
    GeneratedFileList* generated = new GeneratedFileList();
    // The ids cover the odd cases too: id 0 has zero width, multiples of 3 carry a texture id (6
    // gives 0x90006), id 5 is a texture without one, and sounds 0, 4, 8 and 12 have an empty file
    // name.
    for (uint32_t id = 0; id < 16; ++id)
    {
        ExportedImage image;
        image.fileName = "image.tga";
        image.formatCode = 13;
        image.width = id;
        image.textureId = id % 3 == 0 ? 0x90000 + id : 0;
        image.isTexture = id == 5;
        images->Set(id, image);
        ExportedSound sound;
        sound.fileName = id % 4 ? "sound.wav" : "";
        sounds->Set(id, sound);
    }
    sounds->Set(kMainTimelineSoundId, ExportedSound());
    FontTextureEntry texture;
    for (uint32_t font = 0; font < 4; ++font)
    {
        FontTextureFont entry;
        entry.fontId = font;
        entry.pairs.PushBack(FontGlyphPair{font, 0});
        texture.fonts.PushBack(entry);
    }
    texture.glyphs.PushBack(TexGlyphUv());
    textures->Set(0x60000, texture);
    // The font texture's id also needs an entry among the images, under the same number.
    images->Set(0x60000, ExportedImage());
    GradientEntry gradient;
    gradient.id = 3;
    gradient.sharedIds.PushBack(4);
    gradients->PushBack(gradient);

    ExportedMovieInput input;
    input.settings = settings;
    input.imageFormatCode = 13;
    input.tags = lists;
    input.images = images;
    input.gradients = gradients;
    input.fontTextures = textures;
    input.sounds = sounds;
    input.generatedFiles = generated;
    ExportedMovieWriter writer(input);
    // A refusal is a valid answer for a broken movie; only a movie reported as written is checked.
    if (writer.Write(source.c_str(), destination.c_str(), "in"))
    {
        const std::vector<uint8_t> out = ReadAll(destination);
        // Must come before the reads below, which index up to byte 7 and take the last two bytes.
        FuzzCheck(out.size() >= 10);
        const bool compressed = out[0] == 'C';
        FuzzCheck(std::memcmp(out.data() + 1, "VX", 2) == 0 && (out[0] == 'Q' || compressed));
        if (!compressed)
        {
            // Little-endian length in bytes 4 to 7. The top byte is widened before the shift,
            // since 0x80 or more shifted by 24 would not fit a signed int.
            const uint32_t length = out[4] | out[5] << 8 | out[6] << 16 | uint32_t(out[7]) << 24;
            FuzzCheck(length == out.size());
            // Two zero bytes are an end tag: code 0 with length 0.
            FuzzCheck(out[out.size() - 1] == 0 && out[out.size() - 2] == 0);
        }
    }
    // Nothing but the movie is left in the folder.
    FuzzCheck(!std::filesystem::exists(destination + "###"));

    delete generated;
    delete gradients;
    delete textures;
    delete sounds;
    delete images;
    delete lists;
    delete settings;
    return 0;
}
