/*
 * Turns movie sounds into WAV files: PCM is converted block by block, MP3 is decoded to 16-bit
 * samples. A sound is examined first, which yields its shape or a reason for refusing it; writing
 * then puts down a header with provisional sizes, streams the samples, pads odd data and goes back
 * to store the final sizes. The size limit is checked in 64 bits during the examination, before
 * sizes are cast to 32 bits. The decoder and the gathered stream bytes are members used by both
 * steps, so one object handles one sound at a time.
 */
#include "tool/formats/WavFile.h"

#include <cstring>

#include "kernel/file/VFile.h"
#include "loader/sound/QvxSoundData.h"
#include "tool/run/Console.h"
#include "tool/writer/ExportedSound.h"

namespace
{
// The largest data chunk a WAV file can describe: its RIFF size (file size - 8) is a
// 32-bit number and counts the header and the pad byte.
constexpr uint64_t kMaxWavDataBytes = 0xFFFFFFFFull - (kWavHeaderBytes - 8) - 1;
constexpr uint32_t kCopyBytes = 4096;
// The largest stream gathered into memory for decoding, as the loader's sound buffers.
constexpr uint64_t kMaxStreamBytes = QvxSoundBuffer::kMaxBytes;

void PutU16(uint8_t* at, uint32_t v)
{
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
}

void PutU32(uint8_t* at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(v >> (8 * i));
}

// A count of 0 succeeds without touching the file, as happens when a stream ends exactly on a
// block boundary and the last read returns nothing.
bool WriteAll(VFile* file, const void* bytes, uint32_t count)
{
    return count == 0 || file->WriteBytes(bytes, int32_t(count)) == int32_t(count);
}

// Writes the decoder's samples as little-endian 16-bit values, counting what was written.
class WavSampleSink : public VPlatformMp3Decoder::Sink
{
public:
    WavSampleSink(VFile* file, uint32_t channels, uint64_t limit) : m_file(file), m_channels(channels), m_limit(limit)
    {
    }

    // One pass converts at most 2048 values, which is what m_bytes holds: 1152 stereo frames are
    // 2304 values, written as 2048 and 256. The limit is tested before the write, so the total
    // never exceeds it.
    bool OnSamples(const int16_t* samples, size_t frameCount) override
    {
        size_t values = frameCount * m_channels;
        while (values > 0)
        {
            const size_t n = values < sizeof m_bytes / 2 ? values : sizeof m_bytes / 2;
            if (m_written + n * 2 > m_limit)
                return Fail();
            for (size_t i = 0; i < n; ++i)
                PutU16(m_bytes + 2 * i, uint16_t(samples[i]));
            if (!WriteAll(m_file, m_bytes, uint32_t(n * 2)))
                return Fail();
            m_written += n * 2;
            samples += n;
            values -= n;
        }
        return true;
    }

    uint64_t Written() const { return m_written; }
    bool Failed() const { return m_failed; }

private:
    bool Fail()
    {
        m_failed = true;
        return false;
    }

    VFile* m_file;
    uint32_t m_channels;
    uint64_t m_limit;
    uint64_t m_written = 0;
    bool m_failed = false;
    uint8_t m_bytes[kCopyBytes];
};

// Uncompressed bytes as a WAV file holds them: 8-bit samples unsigned, 16-bit samples
// little-endian (the loader keeps the machine's signed samples).
void ToWavBytes(const uint8_t* in, uint8_t* out, size_t n, bool is16Bit)
{
    if (!is16Bit)
    {
        // Adding 128 modulo 256 moves the silent level from 0 to 128; a stored 0xFF, which is -1,
        // becomes 127.
        for (size_t i = 0; i < n; ++i)
            out[i] = uint8_t(in[i] + 128);
        return;
    }
    size_t i = 0;
    for (; i + 1 < n; i += 2)
    {
        int16_t v;
        // memcpy reads the sample in the machine's byte order without needing an aligned address;
        // PutU16 then puts the low byte first.
        std::memcpy(&v, in + i, 2);
        PutU16(out + i, uint16_t(v));
    }
    if (i < n)
        out[i] = in[i];
}
} // namespace

// Both size fields get dataSize for now. FinishWav rewrites them at offsets 4 and 40, so a change
// to this layout must be made there too.
bool WriteWavHeader(VFile* file, uint32_t rate, uint32_t channels, uint32_t bits, uint32_t dataSize)
{
    uint8_t h[kWavHeaderBytes];
    std::memcpy(h, "RIFF", 4);
    PutU32(h + 4, dataSize);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    PutU32(h + 16, 16);
    PutU16(h + 20, 1);
    PutU16(h + 22, channels);
    PutU32(h + 24, rate);
    // Bytes per second: 44100 Hz, stereo and 16 bits give 2 * 2 * 44100 = 176400, with 4 bytes per
    // frame in the next field.
    PutU32(h + 28, channels * (bits / 8) * rate);
    PutU16(h + 32, channels * (bits / 8));
    PutU16(h + 34, bits);
    std::memcpy(h + 36, "data", 4);
    PutU32(h + 40, dataSize);
    return file && WriteAll(file, h, sizeof h);
}

// The RIFF size is taken from the file itself, hence the flush before asking for it: a file of
// 1044 bytes gets 1036. The position ends up at 44, just after the data size, so further writes
// would land on the samples.
bool FinishWav(VFile* file, uint32_t dataSize)
{
    if (!file || !file->FlushBuffers())
        return false;
    const int64_t size = file->GetSize64();
    if (size < 8 || size - 8 > int64_t(UINT32_MAX))
        return false;
    uint8_t v[4];
    PutU32(v, uint32_t(size - 8));
    if (file->SetPosition64(4, kFileOriginStart) != 4 || !WriteAll(file, v, 4))
        return false;
    PutU32(v, dataSize);
    if (file->SetPosition64(40, kFileOriginStart) != 40 || !WriteAll(file, v, 4))
        return false;
    return file->FlushBuffers();
}

// The pointer is borrowed, either from the sound's buffer or from m_streamBytes, where it lasts
// until the next call or Clear.
bool WavFileFormat::DataOf(QvxSoundData* sound, const uint8_t** data, size_t* size)
{
    *data = nullptr;
    *size = 0;
    if (QvxSoundBuffer* buffer = sound->AsBuffer())
    {
        *data = buffer->Data();
        *size = buffer->ByteSize();
        return *data != nullptr;
    }
    QvxStreamSoundBuffer* stream = sound->AsStream();
    if (!stream)
        return false;
    const uint64_t total = stream->TotalBytes();
    m_streamBytes.Clear();
    if (total == 0 || total > kMaxStreamBytes || !m_streamBytes.Resize(uint32_t(total)) || !stream->Seek(0))
        return false;
    size_t have = 0;
    // A read may return less than asked, so the loop goes on until the total is reached or a read
    // gives 0. Getting fewer bytes than TotalBytes() is accepted, and the size handed back is the
    // real count.
    while (have < total)
    {
        const size_t n = stream->Read(m_streamBytes.Data() + have, size_t(total - have));
        if (n == 0)
            break;
        have += n;
    }
    stream->Seek(0);
    *data = m_streamBytes.Data();
    *size = have;
    return have > 0;
}

// PCM is measured from its byte size alone. MP3 is decoded once in full without a sink, because
// its rate, channels and length come from the decoder; WriteSound decodes again for the samples.
bool WavFileFormat::Examine(QvxSoundData* sound, WavSoundShape* shape, const char** reason)
{
    *shape = WavSoundShape();
    *reason = "";
    const uint32_t flags = sound ? sound->Flags() : 0;
    if (!sound || (flags & kQvxSoundExternal))
    {
        *reason = "it has no data";
        return false;
    }
    if (flags & kQvxSoundPcm)
    {
        shape->rate = sound->SampleRate();
        shape->channels = sound->IsStereo() ? 2 : 1;
        shape->bits = sound->Is16Bit() ? 16 : 8;
        if (QvxSoundBuffer* buffer = sound->AsBuffer())
            shape->dataBytes = buffer->Data() ? buffer->ByteSize() : 0;
        else if (QvxStreamSoundBuffer* stream = sound->AsStream())
            shape->dataBytes = stream->TotalBytes();
        if (shape->dataBytes == 0)
        {
            *reason = "it has no data";
            return false;
        }
        // A sample here covers all channels: 176400 bytes of 16-bit stereo are 44100.
        shape->sampleCount = shape->dataBytes / (shape->channels * (shape->bits / 8));
    }
    else if (flags & kQvxSoundMp3)
    {
        if (!m_decoder.IsUsable())
        {
            *reason = "the MP3 decoder cannot be used";
            return false;
        }
        const uint8_t* data;
        size_t size;
        if (!DataOf(sound, &data, &size))
        {
            *reason = "it has no data";
            return false;
        }
        const VPlatformMp3Decoder::Result result = m_decoder.Decode(data, size, nullptr);
        if (result != VPlatformMp3Decoder::kOk)
        {
            *reason = result == VPlatformMp3Decoder::kNoAudio ? "no MP3 frame could be decoded"
                      : result == VPlatformMp3Decoder::kFormatChanged
                          ? "its MP3 frames change rate or channels"
                          : "its MP3 data is damaged";
            return false;
        }
        shape->rate = uint32_t(m_decoder.Rate());
        shape->channels = uint32_t(m_decoder.Channels());
        shape->bits = 16;
        shape->sampleCount = m_decoder.FrameCount();
        shape->dataBytes = shape->sampleCount * shape->channels * 2;
        shape->decoded = true;
    }
    else
    {
        *reason = "its compression is not supported";
        return false;
    }
    if (shape->dataBytes > kMaxWavDataBytes)
    {
        *reason = "it is too long for a WAV file";
        return false;
    }
    return true;
}

bool WavFileFormat::WriteSound(QvxSoundData* sound, VFile* file, ExportedSound* record)
{
    WavSoundShape shape;
    const char* reason;
    return Examine(sound, &shape, &reason) && WriteSound(sound, shape, file, record);
}

// shape has to come from a successful Examine of the same sound. The tests on channels and bits
// keep the frame division at the end from dividing by 0.
bool WavFileFormat::WriteSound(QvxSoundData* sound, const WavSoundShape& shape, VFile* file, ExportedSound* record)
{
    if (!sound || !file || !record || shape.channels == 0 || shape.bits < 8)
        return false;
    if (!WriteWavHeader(file, shape.rate, shape.channels, shape.bits, uint32_t(shape.dataBytes)))
        return false;

    uint64_t written = 0;
    if (shape.decoded)
    {
        const uint8_t* data;
        size_t size;
        if (!DataOf(sound, &data, &size))
            return false;
        WavSampleSink sink(file, shape.channels, kMaxWavDataBytes);
        const VPlatformMp3Decoder::Result result = m_decoder.Decode(data, size, &sink);
        m_streamBytes.Clear();
        if (result != VPlatformMp3Decoder::kOk || sink.Failed())
            return false;
        written = sink.Written();
    }
    else
    {
        uint8_t bytes[kCopyBytes];
        uint8_t out[kCopyBytes];
        if (QvxSoundBuffer* buffer = sound->AsBuffer())
        {
            const uint8_t* data = buffer->Data();
            for (; written < shape.dataBytes;)
            {
                // 10000 bytes go out as 4096, 4096 and 1808. The even block size keeps 16-bit
                // samples whole.
                const uint64_t left = shape.dataBytes - written;
                const uint32_t n = left < kCopyBytes ? uint32_t(left) : kCopyBytes;
                ToWavBytes(data + written, out, n, shape.bits == 16);
                if (!WriteAll(file, out, n))
                    return false;
                written += n;
            }
        }
        else if (QvxStreamSoundBuffer* stream = sound->AsStream())
        {
            if (!stream->Seek(0))
                return false;
            // Blocks of 16-bit data hold whole samples, so a sample never straddles reads
            // of an even size.
            for (;;)
            {
                const size_t n = stream->Read(bytes, kCopyBytes);
                // More bytes than examined would escape the size check already made, so that is a
                // failure. Fewer are accepted, as the final sizes follow what was written.
                if (written + n > shape.dataBytes)
                    return false;
                ToWavBytes(bytes, out, n, shape.bits == 16);
                if (!WriteAll(file, out, uint32_t(n)))
                    return false;
                written += n;
                if (n < kCopyBytes)
                    break;
            }
            stream->Seek(0);
        }
    }

    uint64_t dataSize = written;
    // RIFF chunks take up an even number of bytes. written keeps the count without the pad: 5
    // bytes of 8-bit mono fill 6 in the file but are recorded as 5 samples.
    if (dataSize & 1)
    {
        const uint8_t pad = 0;
        if (!WriteAll(file, &pad, 1))
            return false;
        ++dataSize;
    }
    if (!FinishWav(file, uint32_t(dataSize)))
        return false;

    // The record is filled only once the file is complete, so a failure leaves it as it was.
    record->formatCode = kSoundFormatWav;
    record->sampleRate = shape.rate;
    record->bits = shape.bits;
    record->channels = shape.channels;
    const uint64_t frames = written / (shape.channels * (shape.bits / 8));
    record->sampleCount = uint32_t(frames);
    record->seekSamples = (sound->Flags() & kQvxSoundMp3) && sound->SeekSamples() > 0 ? uint32_t(sound->SeekSamples()) : 0;
    return true;
}

// Null, after a message, when the decoder cannot be used; otherwise the caller owns the object.
WavFileFormat* CreateWavFormat()
{
    WavFileFormat* format = new WavFileFormat;
    if (!format)
        return nullptr;
    if (!format->IsUsable())
    {
        PrintError("The MP3 decoder can't be used (%s); sounds will not be exported.",
                   format->SetupError() ? format->SetupError() : "unknown reason");
        delete format;
        return nullptr;
    }
    return format;
}
