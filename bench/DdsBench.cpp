// DDS output against the texture library used directly (the peer). Images: the JPEG
// bitmaps of the corpus movies (DefineBitsJPEG2 and DefineBitsJPEG3), decoded once, and a
// few made here (an alpha font texture, an RGBA picture with mipmaps, an uncompressed
// one). Ours writes each through ImageResampler::WriteDds into a kernel file, as the DDS
// format does: a copy converted to RGBA, rescaled to powers of two for compressed
// output, turned into B, G, R, A rows and compressed through the output handler (with
// the 8-bit alpha layout for the font texture). The peer gives the library the pixels
// ours compresses: the RGBA copy rescaled before the timing by the converter's own filter
// to the size ours writes, as B, G, R, A rows, with the library's own file output, at the
// same quality and format. Left to round the size itself the library would compress
// other pixels (its own rescale of the images that are not powers of two), which take it
// a different time: the figure would then compare two different pieces of work. The
// library's own program, nvcompress, is a second peer: it reads the same rescaled pixels
// from TGA files written before the timing and writes the same formats (RGBA for the
// 8-bit alpha texture, which it cannot write), its start-up and file reading included;
// the bench stops when the program is missing. Target of ratio: 1.05.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nvtt/nvtt.h>

#include "bench/BenchSupport.h"
#include "kernel/VKernel.h"
#include "kernel/file/VOsFile.h"
#include "tests/support/ProgramRunner.h"
#include "loader/movie/QvxMovieHeader.h"
#include "loader/stream/QvxStream.h"
#include "loader/tags/QvxTagWalk.h"
#include "loader/states/QvxZlibState.h"
#include "loader/image/QvxImage.h"
#include "loader/image/QvxJpegCodec.h"
#include "sdk/SdkSystem.h"
#include "tool/formats/DdsOutput.h"
#include "tool/args/ExportSettings.h"
#include "tool/formats/ImageResampler.h"
#include "tool/formats/JpegSourceTable.h"
#include "tool/formats/TgaFileFormat.h"

namespace fs = std::filesystem;

namespace
{
struct Job
{
    QvxImage* image = nullptr; // as the movie holds it
    QvxImage* rgba = nullptr;  // the peer's input
    DdsWriteOptions options;
};

// The JPEG bitmaps of one movie, decoded.
void AddMovieJpegs(const std::string& path, QvxZlibState* zlib, QvxJpegCodec* codec, const fs::path& work,
                   std::vector<QvxImage*>& images)
{
    std::vector<QvxTagInfo> tags;
    VOsFile* file = new VOsFile(path.c_str(), kFileOpenRead | kFileOpenBuffered);
    {
        QvxStream stream(nullptr, nullptr, nullptr);
        QvxHeaderReadRecord record;
        record.stream = &stream;
        record.file = file;
        record.zlib = zlib;
        if (Qvx_ReadMovieHeader(&record))
            Qvx_WalkTags(stream, record.tagStreamEnd, [&tags](QvxStream&, const QvxTagInfo& info, bool) {
                if (info.TagType == 21 || info.TagType == 35)
                    tags.push_back(info);
                return true;
            });
    }
    file->Release();
    if (tags.empty())
        return;

    JpegSourceTable sources;
    if (!sources.Read(path.c_str(), tags.data(), uint32_t(tags.size())))
        return;
    // The table files the data under the character ids.
    for (uint32_t id = 0; id < 0x10000 && sources.Size(); ++id)
    {
        const JpegSourceRecord* record = sources.Find(id);
        if (!record)
            continue;
        const std::string jpegPath = (work / "source.jpg").string();
        VOsFile* out = new VOsFile(jpegPath.c_str(), kFileOpenWrite | kFileOpenCreate | kFileOpenTruncate);
        out->WriteBytes(record->bytes.Data(), int32_t(record->bytes.Size()));
        out->Release();
        VOsFile* in = new VOsFile(jpegPath.c_str(), kFileOpenRead | kFileOpenBuffered);
        QvxImage* image = QvxImage::ReadJpeg(in, codec);
        in->Release();
        if (image && image->GetWidth() >= 8 && image->GetHeight() >= 8)
            images.push_back(image);
        else if (image)
            image->Release();
    }
}

QvxImage* MakeImage(uint32_t format, uint32_t w, uint32_t h)
{
    QvxImage* image = QvxImage::Create(format, w, h);
    const uint32_t channels = QvxImage::BytesPerPixel(format);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (uint32_t c = 0; c < channels; ++c)
            {
                double v = 127.5 + 127.5 * std::sin(x * 0.05 * (c + 1) + y * 0.031 * (3 - c)) *
                                       std::cos((x + y) * 0.013 + c);
                image->Row(y)[x * channels + c] = uint8_t(v);
            }
    return image;
}

// The library's format for a job, as the converter would choose it.
int32_t FormatOf(const Job& job, uint32_t width, uint32_t height)
{
    int32_t format = ChooseDdsFormat(job.image->GetFormat(), job.options.uncompressed, job.options.dxtVariant,
                                     job.options.dxt1Permitted);
    if ((width < 4 || height < 4) && format != kDdsAlpha8)
        format = kDdsRgba;
    return format;
}

bool PeerCompress(const Job& job, const std::string& path)
{
    QvxImage* rgba = job.rgba;
    const uint32_t w = rgba->GetWidth(), h = rgba->GetHeight();
    std::vector<uint8_t> bgra(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
    {
        const uint8_t* in = rgba->Row(y);
        uint8_t* out = &bgra[size_t(y) * w * 4];
        for (uint32_t x = 0; x < w; ++x, in += 4, out += 4)
        {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = in[3];
        }
    }
    const int32_t format = FormatOf(job, w, h);
    nvtt::InputOptions input;
    input.setTextureLayout(nvtt::TextureType_2D, int(w), int(h), 1);
    input.setMipmapData(bgra.data(), int(w), int(h), 1, 0, 0);
    input.setWrapMode(nvtt::WrapMode_Clamp);
    input.setGamma(2.2f, 2.2f);
    input.setMipmapGeneration(job.options.mipmaps, -1);
    nvtt::CompressionOptions compression;
    compression.setQuality(nvtt::Quality(job.options.quality));
    switch (format)
    {
    case kDdsDxt1:
        compression.setFormat(nvtt::Format_DXT1);
        break;
    case kDdsDxt1a:
        compression.setFormat(nvtt::Format_DXT1a);
        break;
    case kDdsDxt3:
        compression.setFormat(nvtt::Format_DXT3);
        break;
    case kDdsDxt5:
        compression.setFormat(nvtt::Format_DXT5);
        break;
    case kDdsAlpha8:
        compression.setFormat(nvtt::Format_RGBA);
        compression.setPixelFormat(8, 0, 0, 0, 0xFF);
        break;
    default:
        compression.setFormat(nvtt::Format_RGBA);
        break;
    }
    nvtt::OutputOptions output;
    output.setFileName(path.c_str());
    nvtt::Compressor compressor;
    compressor.enableCudaAcceleration(false);
    return compressor.process(input, compression, output);
}

// nvcompress's arguments for a job whose input is `input`.
std::vector<std::string> ToolArguments(const Job& job, const std::string& input, const std::string& output)
{
    std::vector<std::string> args{"-nocuda"};
    switch (FormatOf(job, job.rgba->GetWidth(), job.rgba->GetHeight()))
    {
    case kDdsDxt1:
        args.push_back("-bc1");
        break;
    case kDdsDxt1a:
        args.push_back("-bc1a");
        break;
    case kDdsDxt3:
        args.push_back("-bc2");
        break;
    case kDdsDxt5:
        args.push_back("-bc3");
        break;
    default:
        args.push_back("-rgb");
        break;
    }
    if (!job.options.mipmaps)
        args.push_back("-nomips");
    args.push_back(input);
    args.push_back(output);
    return args;
}

struct Results
{
    size_t jobs = 0, corpusImages = 0;
    uint64_t pixels = 0, ourBytes = 0, peerBytes = 0;
    double ourTime = 0, peerTime = 0, toolTime = 0;
    bool ourFailure = false, peerFailure = false, toolFailure = false;
};

// Everything that holds kernel memory lives here, so that it is gone before the kernel
// shuts down.
Results Measure(const fs::path& work)
{
    Results r;
    std::vector<QvxImage*> corpusImages;
    {
        QvxZlibState* zlib = new QvxZlibState;
        QvxJpegCodec* codec = QvxJpegCodec::Create();
        std::vector<fs::path> paths;
        for (const char* folder : {"tags", "movies"})
            for (const auto& e : fs::directory_iterator(fs::path(VARARERAZ_CORPUS_DIR) / folder))
                if (e.path().extension() == ".swf")
                    paths.push_back(e.path());
        std::sort(paths.begin(), paths.end());
        for (const fs::path& p : paths)
            AddMovieJpegs(p.string(), zlib, codec, work, corpusImages);
        codec->Release();
        zlib->Release();
    }

    std::vector<Job> jobs;
    for (QvxImage* image : corpusImages)
    {
        Job job;
        job.image = image;
        job.options.dxt1Permitted = true; // opaque JPEG pictures as DXT1 (-d1c)
        jobs.push_back(job);
    }
    {
        Job font;
        font.image = MakeImage(Image_A8, 1024, 1024);
        font.options.mipmaps = true;
        jobs.push_back(font);
        Job picture;
        picture.image = MakeImage(Image_RGBA, 512, 512);
        picture.options.dxtVariant = 5;
        picture.options.mipmaps = true;
        jobs.push_back(picture);
        Job plain;
        plain.image = MakeImage(Image_RGBA, 640, 480);
        plain.options.uncompressed = true;
        jobs.push_back(plain);
    }
    // The peers start from the RGBA pixels ours compresses: rescaled as WriteDds rescales
    // them (to the next powers of two for compressed or mipmapped output, with the
    // converter's filter), kept at their size otherwise.
    ImageResampler prepare;
    for (Job& job : jobs)
    {
        const int32_t format = ChooseDdsFormat(job.image->GetFormat(), job.options.uncompressed,
                                               job.options.dxtVariant, job.options.dxt1Permitted);
        const bool compressed = format != kDdsRgba && format != kDdsAlpha8;
        job.rgba = prepare.RescaleCopy(job.image, compressed || job.options.mipmaps ? kRescaleHi : kRescaleNone,
                                       kFilterCubic);
        r.pixels += uint64_t(job.image->GetWidth()) * job.image->GetHeight();
    }

    ImageResampler resampler;
    resampler.SetFilter(kFilterCubic);
    auto ours = [&] {
        for (size_t i = 0; i < jobs.size(); ++i)
        {
            const std::string path = (work / ("ours" + std::to_string(i) + ".dds")).string();
            VOsFile* file = new VOsFile(path.c_str(), kFileOpenWrite | kFileOpenCreate | kFileOpenTruncate);
            if (!resampler.WriteDds(jobs[i].image, file, jobs[i].options))
                r.ourFailure = true;
            file->CloseFile();
            file->Release();
        }
    };
    auto peer = [&] {
        for (size_t i = 0; i < jobs.size(); ++i)
            if (!PeerCompress(jobs[i], (work / ("peer" + std::to_string(i) + ".dds")).string()))
                r.peerFailure = true;
    };

    const std::string nvcompress = VARARERAZ_NVCOMPRESS;
    std::vector<std::vector<std::string>> toolArgs;
    for (size_t i = 0; i < jobs.size(); ++i)
    {
        const std::string input = (work / ("tool" + std::to_string(i) + ".tga")).string();
        VOsFile* file = new VOsFile(input.c_str(), kFileOpenWrite | kFileOpenCreate | kFileOpenTruncate);
        if (!TgaFileFormat::WriteTgaFile(jobs[i].rgba, file))
            r.toolFailure = true;
        file->CloseFile();
        file->Release();
        toolArgs.push_back(ToolArguments(jobs[i], input, (work / ("tool" + std::to_string(i) + ".dds")).string()));
    }
    auto tool = [&] {
        for (const std::vector<std::string>& args : toolArgs)
            if (RunProgram(nvcompress, args).exitCode != 0)
                r.toolFailure = true;
    };

    // Turns, so that a change in the machine's load hits all.
    std::vector<double> ourTimes, peerTimes, toolTimes;
    for (int round = 0; round < 5; ++round)
    {
        ourTimes.push_back(Seconds(ours));
        peerTimes.push_back(Seconds(peer));
        toolTimes.push_back(Seconds(tool));
    }
    r.ourTime = Median(ourTimes);
    r.peerTime = Median(peerTimes);
    r.toolTime = Median(toolTimes);
    for (size_t i = 0; i < jobs.size(); ++i)
    {
        r.ourBytes += fs::file_size(work / ("ours" + std::to_string(i) + ".dds"));
        r.peerBytes += fs::file_size(work / ("peer" + std::to_string(i) + ".dds"));
    }
    for (Job& job : jobs)
    {
        job.image->Release();
        job.rgba->Release();
    }
    r.jobs = jobs.size();
    r.corpusImages = corpusImages.size();
    return r;
}
}

int main()
{
    // The program the build found: without it the bench stops rather than leave its row
    // out.
    std::error_code error;
    if (!fs::is_regular_file(VARARERAZ_NVCOMPRESS, error))
    {
        std::printf("nvcompress: missing at %s (Debian package libnvtt-bin)\n", VARARERAZ_NVCOMPRESS);
        return 1;
    }
    if (!StartSdkSystem())
        return 1;

    fs::path work = fs::temp_directory_path() /
                    ("varareraz-dds-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(work);
    const Results r = Measure(work);
    fs::remove_all(work);
    VKernel::Shutdown();

    std::printf("images: %zu count\n", r.jobs);
    std::printf("corpus_jpeg_images: %zu count\n", r.corpusImages);
    std::printf("pixels: %.2f Mpixel\n", r.pixels / 1e6);
    std::printf("dds_ours: %.1f ms\n", r.ourTime * 1e3);
    std::printf("dds_nvtt: %.1f ms\n", r.peerTime * 1e3);
    std::printf("bytes_ours: %llu bytes\n", (unsigned long long)r.ourBytes);
    std::printf("bytes_nvtt: %llu bytes\n", (unsigned long long)r.peerBytes);
    if (r.ourFailure || r.peerFailure)
        std::printf("failures: ours %d, nvtt %d\n", int(r.ourFailure), int(r.peerFailure));
    std::printf("ratio: %.3f\n", r.ourTime / r.peerTime);
    std::printf("dds_nvcompress: %.1f ms\n", r.toolTime * 1e3);
    if (r.toolFailure)
        std::printf("failures: nvcompress 1\n");
    std::printf("ratio_nvcompress: %.3f\n", r.ourTime / r.toolTime);
    return 0;
}
