#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/containers/VHashSet.h"
#include "kernel/text/VString.h"
#include "tool/run/TagRecord.h"
#include "tool/writer/ExportTables.h"

struct ExportSettings;
struct ExportedImage;
struct ExportedSound;
class ExportTagLists;
class GeneratedFileList;
class QvxImageHolder;
class SourceMovieBytes;
class SwfSourceFile;
class TagBody;
class VFile;

using ExportedImageTable = VHashSet<uint32_t, ExportedImage>;
using ExportedSoundTable = VHashSet<uint32_t, ExportedSound>;

// What the writer asks of the rest of the converter while it writes: the movie's
// compacted fonts, the image-packing recorder of the load, and the plug-in.
class ExportedMovieHooks
{
public:
    virtual ~ExportedMovieHooks() = default;

    // The compacted form of a font (for -fc); false when the movie has none for it.
    virtual bool GetCompactedFont(uint32_t fontId, VArray<uint8_t>* out)
    {
        (void)fontId;
        (void)out;
        return false;
    }
    // Whether the load had the converter's own image-packing recorder, and whether the
    // loader offered it an image for packing.
    virtual bool HasImageRecorder() { return false; }
    virtual bool WasOfferedForPacking(QvxImageHolder* holder)
    {
        (void)holder;
        return false;
    }
    // Whether a plug-in rewrites tags of this code (DefineEditText, the import tags).
    virtual bool RewritesTag(uint32_t code)
    {
        (void)code;
        return false;
    }
    // Writes the plug-in's form of a tag; false when it wrote nothing, and the tag is
    // then copied as it is.
    virtual bool RewriteTag(const TagRecord& r, SwfSourceFile& source, VFile* destination)
    {
        (void)r;
        (void)source;
        (void)destination;
        return false;
    }
};

// Everything the writer reads. Tables may be null when empty.
struct ExportedMovieInput
{
    const ExportSettings* settings = nullptr;
    uint32_t imageFormatCode = 0; // of -i: 13 TGA, 14 DDS, 0xFFFF ORIG
    const ExportTagLists* tags = nullptr;
    const ExportedImageTable* images = nullptr;
    const GradientTable* gradients = nullptr;
    const FontTextureTable* fontTextures = nullptr;
    // The glyph-packing values in force (the loader may have corrected the options).
    uint32_t fontPadPixels = 3;
    uint32_t fontNominalGlyphSize = 48;
    const ExportedSoundTable* sounds = nullptr;
    ExportedMovieHooks* hooks = nullptr;
    // Receives the destination path once it is open; may be null.
    GeneratedFileList* generatedFiles = nullptr;
    // The source movie's bytes as the load read them, read instead of the file; may be
    // null.
    SourceMovieBytes* sourceBytes = nullptr;
};

// Writes the exported movie of one input after its resources were written: the source
// movie's bytes copied unchanged between the tags that the load recorded, each recorded
// tag copied, replaced by an exporter tag, rewritten or left out, an ExporterInfo tag
// first, the header with "QVX" and the file's length, and with -c the body deflated
// behind "CVX".
//
// The source is not parsed again; positions come from the records, which count in the
// uncompressed movie, so a compressed source gives the same body as its uncompressed
// twin. A DefineSprite is copied whole, or rewritten with its stream sound at a length
// that counts every byte written; tags recorded inside it are never edited on their own.
// Bytes behind the last recorded tag of a movie without End tag are kept.
class ExportedMovieWriter
{
public:
    explicit ExportedMovieWriter(const ExportedMovieInput& input) : m_in(input) {}

    // Writes `destination` from `source`; `swfName` is the input's name without directory
    // and extension. Problems are printed on standard error. True when the file was
    // written whole; a destination that could not be written whole is removed.
    bool Write(const char* source, const char* destination, const char* swfName);

private:
    enum TagOutcome
    {
        kReplaced, // written in another form or left out; the source moves past the tag
        kCopy,     // copied as it is
        kFailed,   // a write failed; the writer stops
    };

    bool WriteBody(SwfSourceFile& source, VFile* out, const char* swfName);
    bool CopyRange(SwfSourceFile& source, VFile* out, int64_t from, int64_t to);
    bool PutTag(VFile* out, uint32_t code, const TagBody& body);
    TagOutcome HandleTag(SwfSourceFile& source, VFile* out, const TagRecord& r);
    TagOutcome HandleImage(SwfSourceFile& source, VFile* out, const TagRecord& r);
    TagOutcome HandleFont(SwfSourceFile& source, VFile* out, const TagRecord& r);
    TagOutcome StripFontShapes(SwfSourceFile& source, VFile* out, const TagRecord& r, uint32_t fontId);
    TagOutcome HandleSprite(SwfSourceFile& source, VFile* out, const TagRecord& r);
    bool WriteImageTag(VFile* out, uint32_t id, const ExportedImage& image);
    bool WriteFontTextures(VFile* out, uint32_t fontId);
    void PrepareFontTextures();
    bool Compress(const char* destination);

    const ExportedMovieInput& m_in;
    const char* m_sourcePath = "";
    const char* m_destinationPath = "";
    // Font id (16 bits) -> keys of the textures its glyphs lie on; texture key -> fonts
    // whose tags are still to come.
    VHashSet<uint32_t, VArray<uint32_t>> m_texturesOfFont;
    VHashSet<uint32_t, uint32_t> m_fontsLeft;
    bool m_warnedCut = false;
};
