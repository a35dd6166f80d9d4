// The profiler's outgoing path: encoding a message and compressing it into the frame
// that goes on the wire, for 1,000 Image data messages carrying a 256 KB PNG-like
// image and 100,000 Log messages. The peer is zlib alone (level 1, as the wire asks)
// on the same plain message bytes, in the same run; `ratio` is our time over zlib's.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "kernel/VKernel.h"
#include "profiler/QvxKlyByteStream.h"
#include "profiler/QvxKlyCompressedMsg.h"
#include "profiler/QvxKlyDeflater.h"
#include "profiler/QvxKlyMsgKinds.h"
#include "sdk/SdkSystem.h"

namespace
{
volatile uint64_t g_sink = 0;

// What a PNG file looks like to a compressor: a signature and chunk headers around
// deflate output of a noisy picture, so mostly incompressible with a little structure.
std::vector<uint8_t> PngLikePayload(size_t size)
{
    std::vector<uint8_t> pixels(size * 3);
    uint32_t noise = 12345;
    for (size_t i = 0; i < pixels.size(); ++i)
    {
        noise = noise * 1103515245u + 12345u;
        pixels[i] = uint8_t((i % 4096) / 16 + ((noise >> 16) & 0x3F));
    }
    uLongf packed = compressBound(uLong(pixels.size()));
    std::vector<uint8_t> idat(packed);
    compress2(idat.data(), &packed, pixels.data(), uLong(pixels.size()), 6);
    idat.resize(packed);
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    out.insert(out.end(), 17, 0);
    for (size_t at = 0; out.size() < size; at = (at + 8192) % idat.size())
    {
        const uint8_t header[] = {0, 0, 0x20, 0, 'I', 'D', 'A', 'T'};
        out.insert(out.end(), header, header + sizeof header);
        const size_t n = std::min<size_t>({size_t(8192), idat.size() - at, size - out.size()});
        out.insert(out.end(), idat.begin() + long(at), idat.begin() + long(at + n));
        out.insert(out.end(), 4, 0x5A);
    }
    out.resize(size);
    return out;
}

// Our path for one message: compress it with the deflater kept for the run and write
// the compressed frame, as the connection does before sending. The number of wire bytes.
uint64_t OurFrame(QvxKlyMsg* msg, QvxKlyDeflater* deflater)
{
    uint64_t bytes = 0;
    QvxKlyCompressedMsg* compressed = msg->Deflate(deflater);
    QvxKlyByteStream* wire = new QvxKlyByteStream;
    if (compressed && compressed->Write(wire))
        bytes = wire->Size();
    wire->Release();
    if (compressed)
        compressed->Release();
    return bytes;
}

// The peer for one message: zlib level 1 on its plain bytes into a reused buffer.
uint64_t ZlibAlone(const std::vector<uint8_t>& plain, std::vector<uint8_t>& buffer)
{
    uLongf size = uLongf(buffer.size());
    if (compress2(buffer.data(), &size, plain.data(), uLong(plain.size()), 1) != Z_OK)
        return 0;
    return size;
}

std::vector<uint8_t> PlainBytes(QvxKlyMsg* msg)
{
    QvxKlyByteStream* stream = new QvxKlyByteStream;
    msg->Write(stream);
    std::vector<uint8_t> bytes(stream->Data(), stream->Data() + stream->Size());
    stream->Release();
    return bytes;
}

struct Figures
{
    double ours;
    double zlib;
};

// Times our path and the peer over the same messages, alternating so that both see
// the same load on a shared machine.
Figures Measure(const std::vector<QvxKlyMsg*>& msgs, int repetitions)
{
    std::vector<std::vector<uint8_t>> plain;
    size_t largest = 0;
    for (QvxKlyMsg* msg : msgs)
    {
        plain.push_back(PlainBytes(msg));
        largest = std::max(largest, plain.back().size());
    }
    std::vector<uint8_t> buffer(compressBound(uLong(largest)));
    std::vector<double> ours;
    std::vector<double> zlib;
    for (int r = 0; r < repetitions; ++r)
    {
        ours.push_back(Seconds([&] {
            QvxKlyDeflater deflater;
            uint64_t total = 0;
            for (QvxKlyMsg* msg : msgs)
                total += OurFrame(msg, &deflater);
            g_sink = total;
        }));
        zlib.push_back(Seconds([&] {
            uint64_t total = 0;
            for (const std::vector<uint8_t>& bytes : plain)
                total += ZlibAlone(bytes, buffer);
            g_sink = total;
        }));
    }
    return {Median(ours), Median(zlib)};
}

Figures MeasureImages(int repetitions)
{
    const std::vector<uint8_t> payload = PngLikePayload(256 * 1024);
    QvxKlyByteStream* image = new QvxKlyByteStream;
    image->WriteBytes(payload.data(), int32_t(payload.size()));
    std::vector<QvxKlyMsg*> images;
    for (uint32_t i = 0; i < 1000; ++i)
    {
        QvxKlyImageDataMsg* msg = new QvxKlyImageDataMsg(i);
        msg->SetData(image);
        images.push_back(msg);
    }
    image->Release();
    const Figures figures = Measure(images, repetitions);
    for (QvxKlyMsg* msg : images)
        msg->Release();
    return figures;
}

Figures MeasureLogs(int repetitions)
{
    std::vector<QvxKlyMsg*> logs;
    for (uint32_t i = 0; i < 100000; ++i)
    {
        char text[96];
        snprintf(text, sizeof text, "Frame %u: movie clip _level0.clip%u reached its last frame\n", i, i % 97);
        logs.push_back(new QvxKlyLogMsg(text, 1 + i % 18, 40000 + i));
    }
    const Figures figures = Measure(logs, repetitions);
    for (QvxKlyMsg* msg : logs)
        msg->Release();
    return figures;
}

void Print(const char* name, const Figures& figures)
{
    printf("%s_encode_deflate: %.1f ms\n", name, figures.ours * 1000.0);
    printf("%s_zlib: %.1f ms\n", name, figures.zlib * 1000.0);
    printf("%s_ratio: %.3f x\n", name, figures.ours / figures.zlib);
}
}

// An argument "images" or "logs" runs that part alone (for profiling).
int main(int argc, char** argv)
{
    if (!StartSdkSystem() || !VMemory::GlobalHeap)
    {
        printf("kernel start-up failed\n");
        return 1;
    }
    const std::string only = argc > 1 ? argv[1] : "";
    const int repetitions = 5;
    Figures total = {0, 0};
    if (only != "logs")
    {
        const Figures images = MeasureImages(repetitions);
        Print("image_data", images);
        total.ours += images.ours;
        total.zlib += images.zlib;
    }
    if (only != "images")
    {
        const Figures logs = MeasureLogs(repetitions);
        Print("log", logs);
        total.ours += logs.ours;
        total.zlib += logs.zlib;
    }
    if (only.empty())
        printf("ratio: %.3f\n", total.ours / total.zlib);
    return 0;
}
