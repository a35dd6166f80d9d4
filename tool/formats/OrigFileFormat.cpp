/*
 * Writes a bitmap in the form the movie stored it: plain JPEG data as a JPEG file, an image
 * without JPEG data as TGA. The file name, extension and record code go through one shared test on
 * the options' id, so they agree with what is written. Stored JPEG bytes are first written out,
 * then the file is closed, reopened by path and rewritten from its coefficients, without going
 * through pixels. JPEG data with alpha yields two files, a TGA with the pixels and a JPEG beside
 * it.
 */
#include "tool/formats/OrigFileFormat.h"

#include <cstring>

#include "kernel/file/VOsFile.h"
#include "loader/image/QvxImage.h"
#include "loader/image/QvxJpegCodec.h"
#include "loader/tags/QvxTagCode.h"
#include "tool/formats/JpegSourceTable.h"
#include "tool/formats/TgaFileFormat.h"
#include "tool/run/Console.h"
#include "tool/run/OutputFile.h"
#include "tool/run/PrintableText.h"
#include "tool/writer/ExportedImage.h"

namespace
{
constexpr uint32_t kWriteFlags = kFileOpenWrite | kFileOpenCreate | kFileOpenTruncate;

// The size test comes first because WriteBytes takes an int32_t count and a larger array would
// wrap in the cast. A short write counts as failure.
bool WriteAll(VFile* file, const VArray<uint8_t>& bytes, const VString& path)
{
    if (bytes.Size() > INT32_MAX || file->WriteBytes(bytes.Data(), int32_t(bytes.Size())) != int32_t(bytes.Size()))
    {
        PrintError("Can't write to '%s' file%s", PrintableText(path).ToCStr(), SystemReason());
        return false;
    }
    return true;
}
}

const JpegSourceRecord* OrigFileFormat::JpegSourceOf(const ImageWriteOptions& options)
{
    return options.jpegSources ? options.jpegSources->Find(options.id) : nullptr;
}

namespace
{
// False for an image without a record and for DefineBitsJPEG3, whose main file is a TGA.
// WriteImage tests the same tag, so the two must change together.
bool KeepsJpeg(const ImageWriteOptions& options)
{
    const JpegSourceRecord* source = OrigFileFormat::JpegSourceOf(options);
    return source && source->tagCode != kQvxTagDefineBitsJpeg3;
}
}

VString OrigFileFormat::ImageFileName(const char* name, const ImageWriteOptions& options)
{
    return VString(name ? name : "", KeepsJpeg(options) ? ".jpg" : ".tga", nullptr);
}

VString OrigFileFormat::ImageExtension(const ImageWriteOptions& options)
{
    return VString(KeepsJpeg(options) ? "jpg" : "tga");
}

ImageSizeEstimate OrigFileFormat::EstimateFile(const ImageEstimateInput& input)
{
    return EstimateUnchangedImage(input.width, input.height, input.storedPixelFormat);
}

// The chosen code is ignored: one ORIG run can produce both kinds of file, and the record has to
// name the real one.
uint32_t OrigFileFormat::RecordFormatCode(uint32_t, const ImageWriteOptions& options)
{
    return KeepsJpeg(options) ? kExportedFormatJpeg : kImageFormatTga;
}

// "out/a.b.tga" gives "out/a.b"; "dir.x/image" comes back whole, because its last dot lies before
// the last slash.
VString OrigFileFormat::BasePathOf(const VString& path)
{
    const char* text = path.ToCStr();
    const char* dot = std::strrchr(text, '.');
    const char* slash = std::strrchr(text, '/');
    return dot && (!slash || dot > slash) ? VString(text, dot - text) : path;
}

bool OrigFileFormat::WriteImage(QvxImage* image, VFile* file, const ImageWriteOptions& options, ImageResampler*)
{
    const JpegSourceRecord* source = JpegSourceOf(options);
    if (!source)
        return TgaFileFormat::WriteTgaFile(image, file);
    if (!file)
    {
        PrintError("Can't write to '%s' file", "");
        return false;
    }
    // The path comes from the open file, not from the options, because Repack reopens by name the
    // very file these bytes went into.
    if (source->tagCode != kQvxTagDefineBitsJpeg3)
        return WriteJpeg(file, VString(file->GetPath()), *source, options.jpegSources);

    // JPEG data with alpha: the decoded pixels go into the named ".tga" file, the JPEG
    // stream beside it.
    if (!TgaFileFormat::WriteTgaFile(image, file))
        return false;
    file->CloseFile();
    VString jpegPath = BasePathOf(options.path) + ".jpg";
    // The stream beside the image is an output of its own: made new and moved over its
    // path, like the image file.
    OutputFile jpeg(jpegPath);
    if (!jpeg.Open())
        return false;
    return WriteJpeg(jpeg.File(), VString(jpeg.File()->GetPath()), *source, options.jpegSources) && jpeg.Commit();
}

bool OrigFileFormat::WriteJpeg(VFile* file, const VString& path, const JpegSourceRecord& source,
                               const JpegSourceTable* sources)
{
    // DefineBits relies on the movie's shared tables.
    if (source.tagCode == kQvxTagDefineBits && sources)
    {
        // The tables go first, as a decoder must meet them before the image that uses them. A
        // missing tables record is no error here: the stream is then written alone.
        const JpegSourceRecord* tables = sources->Find(JpegSourceTable::kJpegTablesId);
        if (tables && !WriteAll(file, tables->bytes, path))
            return false;
    }
    if (!WriteAll(file, source.bytes, path))
        return false;
    return Repack(file, path);
}

// Rewrites the stored stream through the codec's coefficients: the same pixels in one
// clean JPEG file, whatever quirks the movie's data had.
bool OrigFileFormat::Repack(VFile* file, const VString& path)
{
    file->CloseFile();
    ClearSystemReason();
    VFile* in = TgaFileFormat::OpenForReading(path.ToCStr());
    if (!in)
    {
        PrintError("Can't open file '%s' for reading%s", PrintableText(path).ToCStr(), SystemReason());
        return false;
    }
    QvxJpegCodec* codec = QvxJpegCodec::Create();
    QvxJpegDecoder* decoder = codec ? codec->CreateHeaderDecoder(in) : nullptr;
    if (!decoder)
    {
        in->Release();
        if (codec)
            codec->Release();
        return false;
    }
    jvirt_barray_control** coefficients = nullptr;
    const bool decoded = !decoder->HasFailed() && decoder->ReadCoefficients(&coefficients) == 1 && coefficients;
    // The reader is closed before the same path is opened for truncation. The decoder has to stay
    // alive, since the coefficient arrays belong to it.
    in->CloseFile();
    in->Release();
    if (!decoded)
    {
        // Nothing has touched the file yet: it keeps the stored bytes.
        PrintWarning("The JPEG data in '%s' could not be decoded; it is kept as stored", PrintableText(path).ToCStr());
        delete decoder;
        codec->Release();
        return true;
    }

    // Opening truncates the stored bytes, so this step waits until the coefficients have been
    // read.
    VOsFile* out = new VOsFile(path.ToCStr(), kWriteFlags, 0666);
    bool ok = out->IsOpen() && out->CanWrite();
    if (!ok)
    {
        PrintError("Can't open file '%s' for writing%s", PrintableText(path).ToCStr(), SystemReason());
    }
    else
    {
        QvxJpegEncoder* encoder = codec->CreateTranscodeEncoder(out);
        ok = encoder && encoder->CopyParametersFrom(decoder) && encoder->WriteCoefficients(coefficients) &&
             encoder->Finish();
        delete encoder;
        // CloseFile stands left of && so that it runs even after a failed encode; a failed close
        // also makes the result false.
        ok = out->CloseFile() == VFileCloseResult::Closed && ok;
        if (!ok)
            PrintError("Can't write to '%s' file%s", PrintableText(path).ToCStr(), SystemReason());
    }
    // The decoder may finish only after the encoder is done, because ending a libjpeg
    // decompression frees its coefficient arrays.
    decoder->FinishImage();
    delete decoder;
    out->Release();
    codec->Release();
    return ok;
}

QvxImage* OrigFileFormat::ReadImage(const char* path)
{
    const char* dot = path ? std::strrchr(path, '.') : nullptr;
    if (!dot)
        return nullptr;
    const bool tga = VString::CompareNoCase(dot + 1, "tga") == 0;
    const bool jpg = VString::CompareNoCase(dot + 1, "jpg") == 0;
    if (!tga && !jpg)
        return nullptr;
    VFile* file = TgaFileFormat::OpenForReading(path);
    if (!file)
        return nullptr;
    QvxImage* image = nullptr;
    if (tga)
    {
        image = QvxImage::ReadTga(file, 0);
    }
    else if (QvxJpegCodec* codec = QvxJpegCodec::Create())
    {
        image = QvxImage::ReadJpeg(file, codec);
        codec->Release();
    }
    file->Release();
    return image;
}
