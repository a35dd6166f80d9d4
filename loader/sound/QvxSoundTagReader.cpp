/*
 * Turns the bodies of sound tags into reference-counted sound data, stream heads and start
 * records. Sample bytes take one path: the tag's remaining bytes are gathered into a temporary
 * array, then decoded from ADPCM or copied with sign and byte order adjusted into a sound buffer.
 * A stream is built over several calls: the head comes first, and its blocks then append to the
 * data the head holds, which is created at the first block with bytes in it. External sounds bring
 * no samples in the tag; a stream of that kind gets its data through AttachStreamFile. The
 * renderer's capability bits decide early whether a sound is read at all.
 */
#include "loader/sound/QvxSoundTagReader.h"

#include <cstring>

#include "kernel/containers/VArray.h"
#include "loader/sound/QvxAdpcmDecoder.h"
#include "loader/movie/QvxMovieLoadData.h"
#include "loader/sound/QvxSoundData.h"
#include "loader/sound/QvxSoundInfo.h"
#include "loader/sound/QvxSoundRenderer.h"
#include "loader/sound/QvxSoundSample.h"
#include "loader/stream/QvxStream.h"
#include "loader/sound/QvxStreamSoundHead.h"

// The step by which the array grows, so a tag that declares a huge length but holds few bytes
// costs at most about one piece of unused memory.
static const int64_t kReadPiece = 65536;

// Reads the rest of the open tag, as far as the data goes, into `out`; false when that
// is more than `limit` bytes or no memory could be had. A declared length is never
// allocated before the bytes are there.
static bool ReadTagRest(QvxStream* stream, VArray<uint8_t>& out, uint64_t limit)
{
    // The array is emptied first, so what a caller had in it is lost even when the read fails.
    out.Clear();
    int64_t left = stream->TagBytesLeft();
    while (left > 0)
    {
        const int64_t piece = left < kReadPiece ? left : kReadPiece;
        const uint32_t had = out.Size();
        // Tested before the array grows, and in 64 bits so that the sum cannot wrap. One byte past
        // the limit is let through here; the test at the end then refuses it if that byte was
        // really there.
        if (uint64_t(had) + uint64_t(piece) > limit + 1 || !out.Resize(had + uint32_t(piece)))
            return false;
        const size_t got = stream->ReadBytes(out.Data() + had, size_t(piece));
        // A short read means the data ended before the declared length. The array is cut back to
        // the bytes received, and the sound is kept with those rather than refused.
        if (got < size_t(piece))
        {
            out.Resize(had + uint32_t(got));
            break;
        }
        left -= piece;
    }
    return uint64_t(out.Size()) <= limit;
}

// Copies uncompressed samples into sound memory: 16-bit samples are little-endian in the
// tag, 8-bit ones unsigned, and both are kept as the machine's signed samples. Other
// formats are copied as they are.
static void CopyRaw(uint8_t* out, const uint8_t* in, size_t n, uint32_t format, bool is16Bit)
{
    const bool pcm = format == kQvxSoundFormatNative || format == kQvxSoundFormatPcm;
    if (pcm && is16Bit)
    {
        const size_t values = n / 2;
        for (size_t i = 0; i < values; ++i)
        {
            // Built from single bytes, so the result does not depend on the machine's byte order:
            // 0x34 0x12 gives 0x1234, or 4660. The memcpy below stores it without requiring `out`
            // to be aligned.
            const int16_t v = int16_t(in[2 * i] | in[2 * i + 1] << 8);
            memcpy(out + 2 * i, &v, 2);
        }
        // An odd length leaves half a sample at the end; it is copied unchanged so that all `n`
        // bytes of the output are set.
        if (n & 1)
            out[n - 1] = in[n - 1];
    }
    else if (pcm)
    {
        // Moves the middle of the unsigned range to zero: 128 becomes 0, 255 becomes 127, and 0
        // becomes 0x80, which is -128 as a signed byte.
        for (size_t i = 0; i < n; ++i)
            out[i] = uint8_t(in[i] - 128);
    }
    else if (n > 0)
        memcpy(out, in, n);
}

QvxSoundTagReader::QvxSoundTagReader(QvxSoundRenderer* renderer) : m_renderer(renderer)
{
    if (m_renderer)
        m_renderer->AddRef();
}

QvxSoundTagReader::~QvxSoundTagReader()
{
    if (m_renderer)
        m_renderer->Release();
}

uint32_t QvxSoundTagReader::RendererCapabilities()
{
    // The bits tested here name what the renderer cannot do, so the 0 given without a renderer
    // means that nothing is turned away.
    uint32_t flags = 0;
    if (m_renderer)
        m_renderer->GetCapabilities(&flags);
    return flags;
}

uint32_t QvxSoundTagReader::SampleRateOf(uint32_t rateCode)
{
    static const uint32_t kRates[4] = {5512, 11025, 22050, 44100};
    // The mask keeps the index inside the table for any argument. Code 2 gives 22050.
    return kRates[rateCode & 3];
}

uint32_t QvxSoundTagReader::SoundFlags(uint32_t format, bool is16Bit, bool stereo)
{
    // ADPCM is kept decoded, as 16-bit samples whatever the size field says.
    if (format == kQvxSoundFormatAdpcm)
        is16Bit = true;
    // Exactly one of the two size flags is set. A format that is neither uncompressed, ADPCM nor
    // MP3 ends up with no format flag, just its size and stereo bits.
    uint32_t flags = is16Bit ? kQvxSound16Bit : kQvxSound8Bit;
    if (stereo)
        flags |= kQvxSoundStereo;
    if (format == kQvxSoundFormatNative || format == kQvxSoundFormatAdpcm || format == kQvxSoundFormatPcm)
        flags |= kQvxSoundPcm;
    else if (format == kQvxSoundFormatMp3)
        flags |= kQvxSoundMp3;
    return flags;
}

QvxSoundBuffer* QvxSoundTagReader::ReadDefineSoundBody(QvxStream* stream, uint16_t* id)
{
    const uint32_t capabilities = RendererCapabilities();
    *id = stream->ReadU16();
    // The four bit fields, 4 + 2 + 1 + 1, fill one byte, so the sample count after them starts on
    // a byte boundary. They must be read in this order.
    const uint32_t format = stream->ReadBits(4);
    const uint32_t rate = SampleRateOf(stream->ReadBits(2));
    const bool is16Bit = stream->ReadBits(1) != 0;
    const bool stereo = stream->ReadBits(1) != 0;
    const uint32_t declaredSamples = stream->ReadU32();
    // MP3 data is preceded by a signed seek count. It has to be taken off here, since everything
    // left in the tag after it is stored as sound data.
    int32_t seekSamples = 0;
    if (format == kQvxSoundFormatMp3)
        seekSamples = stream->ReadS16();
    stream->TraceParse("define sound: ch=%d, format=%d, rate=%d, 16=%d, stereo=%d, ct=%d\n", *id, int(format),
                       int(rate), int(is16Bit), int(stereo), int(declaredSamples));
    if ((capabilities & kQvxSoundRendererNoMp3) && format == kQvxSoundFormatMp3)
        return nullptr;

    VArray<uint8_t> body;
    // ADPCM decodes to at most 8 times its size (2-bit mono codes into 16-bit samples).
    const uint64_t bodyLimit = format == kQvxSoundFormatAdpcm ? QvxSoundBuffer::kMaxBytes / 4 : QvxSoundBuffer::kMaxBytes;
    if (!ReadTagRest(stream, body, bodyLimit))
    {
        stream->LogError("Error: QvxSoundTagReader - the data of sound %d is too large to be held\n", *id);
        return nullptr;
    }

    const uint32_t flags = SoundFlags(format, is16Bit, stereo);
    QvxSoundBuffer* buffer = nullptr;
    uint64_t bytes = body.Size();
    if (format == kQvxSoundFormatAdpcm)
    {
        // The code size stands at the start of the ADPCM data, so it is read before the capacity
        // can be worked out and before Decode is called.
        QvxAdpcmDecoder decoder(body.Data(), body.Size());
        const int codeBits = decoder.ReadCodeBits();
        uint64_t samples = declaredSamples;
        // The declared count is cut to what the body can hold, which bounds both the allocation
        // and the decoding by bytes that were really read.
        const uint64_t capacity = decoder.CapacitySamples(codeBits, stereo);
        if (samples > capacity)
            samples = capacity;
        // Each sample is one 16-bit value per channel: 1000 stereo samples take 4000 bytes.
        bytes = samples * (stereo ? 4 : 2);
        // The body limit alone does not ensure this: 2-bit codes grow about eightfold, so a body
        // of a quarter of kMaxBytes could come to twice kMaxBytes. No buffer is made then, and the
        // failure branch below reports it.
        if (bytes <= QvxSoundBuffer::kMaxBytes)
            buffer = new QvxSoundBuffer(flags, rate, samples, size_t(bytes));
        // A buffer whose size is not the one asked for is treated as a failed allocation, so
        // nothing is written into it.
        if (buffer && buffer->ByteSize() == bytes)
            decoder.Decode(reinterpret_cast<int16_t*>(buffer->Data()), samples, codeBits, stereo);
    }
    else
    {
        buffer = new QvxSoundBuffer(flags, rate, declaredSamples, size_t(bytes));
        if (buffer && buffer->ByteSize() == bytes)
            CopyRaw(buffer->Data(), body.Data(), size_t(bytes), format, is16Bit);
        if (buffer)
            buffer->SetSeekSamples(seekSamples);
    }
    // Shared failure exit of both branches: no buffer, or one of the wrong size. The latter is
    // still an object with a reference, which must be released before null is returned.
    if (!buffer || buffer->ByteSize() != bytes)
    {
        stream->LogError("Error: QvxSoundTagReader - no memory for the %llu bytes of sound %d\n",
                         (unsigned long long)bytes, *id);
        if (buffer)
            buffer->Release();
        return nullptr;
    }
    return buffer;
}

QvxStreamSoundHead* QvxSoundTagReader::ReadSoundStreamHeadBody(QvxStream* stream, uint32_t tagCode)
{
    stream->TraceParse("SoundStreamHead%c\n", tagCode == kQvxTagSoundStreamHead2 ? '2' : ' ');
    if (RendererCapabilities() & kQvxSoundRendererNoStreams)
        return nullptr;
    QvxStreamSoundHead* head = new QvxStreamSoundHead;
    if (!head)
        return nullptr;
    // Two bytes of bit fields follow, playback first and stream second, each 4 + 2 + 1 + 1 bits.
    // The reserved bits must be consumed, or all later fields would shift.
    stream->ReadBits(4); // reserved
    head->PlaybackRate = SampleRateOf(stream->ReadBits(2));
    head->Playback16Bit = stream->ReadBits(1) != 0;
    head->PlaybackStereo = stream->ReadBits(1) != 0;
    head->StreamFormat = stream->ReadBits(4);
    head->StreamRate = SampleRateOf(stream->ReadBits(2));
    head->Stream16Bit = stream->ReadBits(1) != 0;
    head->StreamStereo = stream->ReadBits(1) != 0;
    head->SamplesPerFrame = stream->ReadU16();
    // Present for MP3 alone; for other formats LatencySeek keeps its default of 0.
    if (head->StreamFormat == kQvxSoundFormatMp3)
        head->LatencySeek = stream->ReadS16();
    stream->TraceParse("  PlaybackSoundRate: %d\n  PlaybackSound16bit: %d\n  PlaybackStereo: %d\n  SoundCompression: %d\n",
                       int(head->PlaybackRate), int(head->Playback16Bit), int(head->PlaybackStereo),
                       int(head->StreamFormat));
    stream->TraceParse("  StreamSoundRate: %d\n  StreamSound16bit: %d\n  StreamStereo: %d\n  StreamSampleCount: %d\n  "
                       "LatencySeek: %d\n",
                       int(head->StreamRate), int(head->Stream16Bit), int(head->StreamStereo),
                       int(head->SamplesPerFrame), int(head->LatencySeek));
    // Tested after all fields are read and traced. The head is still owned here, so it is released
    // rather than handed out.
    if (head->SamplesPerFrame == 0)
    {
        head->Release();
        return nullptr;
    }
    return head;
}

void QvxSoundTagReader::ReadSoundStreamBlockBody(QvxStream* stream, QvxStreamSoundHead* head, uint32_t frame)
{
    const uint32_t capabilities = RendererCapabilities();
    if ((capabilities & kQvxSoundRendererNoStreams) || !head)
        return;
    const uint32_t format = head->StreamFormat;
    if ((capabilities & kQvxSoundRendererNoMp3) && format == kQvxSoundFormatMp3)
        return;
    int64_t size = stream->TagBytesLeft();
    stream->TraceParse("SoundStreamBlock: size=%d", int(size));
    // An empty block returns before the head is touched: it neither creates the stream's data nor
    // moves its end frame.
    if (size == 0)
        return;

    if (!head->Sample())
    {
        // Set again if an earlier attempt to create the sample failed, so the first frame is that
        // of the block whose sample was made.
        head->FirstFrame = frame;
        QvxStreamSoundBuffer* data =
            new QvxStreamSoundBuffer(SoundFlags(format, head->Stream16Bit, head->StreamStereo), head->StreamRate);
        // The sample holds its own reference to the data, so the one from `new` is dropped below.
        // If the sample could not be made, that same release frees the data.
        QvxSoundSample* sample = data ? new QvxSoundSample(data) : nullptr;
        if (data)
        {
            data->SetSeekSamples(head->LatencySeek);
            data->Release();
        }
        if (!sample)
            return;
        // The head adds a reference of its own, and the local one is then given up.
        head->SetSample(sample);
        sample->Release();
    }
    // Moved before the block's content is examined, so an MP3 block too short to carry data still
    // extends the stream's frames.
    head->EndFrame = frame;

    uint64_t samples = head->SamplesPerFrame;
    if (format == kQvxSoundFormatMp3)
    {
        // A block too short for its sample count and seek samples carries no data.
        if (size < 4)
            return;
        // An MP3 block states its own sample count, which replaces the head's. These two fields
        // are the 4 bytes taken from `size`.
        samples = stream->ReadU16();
        stream->ReadU16(); // seek samples
        size -= 4;
    }
    if (size == 0)
        return;

    // The head may hold data that is not a stream buffer, such as a file reference from
    // AttachStreamFile; blocks are appended just to a stream buffer.
    QvxStreamSoundBuffer* data = head->Sample()->SoundData() ? head->Sample()->SoundData()->AsStream() : nullptr;
    if (!data)
        return;
    VArray<uint8_t> body;
    if (!ReadTagRest(stream, body, QvxSoundBuffer::kMaxBytes))
    {
        stream->LogError("Error: QvxSoundTagReader - a stream block is too large to be held\n");
        return;
    }
    // The tag may declare bytes that the stream does not have, so the array can be empty although
    // `size` was not.
    if (body.Size() == 0)
        return;

    const bool stereo = head->StreamStereo;
    uint8_t* at = nullptr;
    uint64_t bytes = body.Size();
    if (format == kQvxSoundFormatAdpcm)
    {
        // Each block gets a decoder of its own and starts with its own code size; no decoder state
        // is carried over from the block before.
        QvxAdpcmDecoder decoder(body.Data(), body.Size());
        const int codeBits = decoder.ReadCodeBits();
        const uint64_t capacity = decoder.CapacitySamples(codeBits, stereo);
        if (samples > capacity)
            samples = capacity;
        // Returns before AppendBlock, so there is no Unlock to pair with it.
        if (samples == 0)
            return;
        bytes = samples * (stereo ? 4 : 2);
        at = data->AppendBlock(samples, size_t(bytes));
        if (at)
            decoder.Decode(reinterpret_cast<int16_t*>(at), samples, codeBits, stereo);
    }
    else
    {
        // Uncompressed blocks hold what their length says: writers alternate counts
        // around a fractional rate per frame (1837 and 1838 at 22050 Hz and 12 fps) and
        // the head gives only one of them.
        if (format == kQvxSoundFormatNative || format == kQvxSoundFormatPcm)
            samples = bytes / ((stereo ? 2 : 1) * (head->Stream16Bit ? 2 : 1));
        // For 16-bit stereo, 7352 bytes make 7352 / (2 * 2) = 1838 samples. MP3 comes here with
        // the count from its block.
        at = data->AppendBlock(samples, size_t(bytes));
        if (at)
            CopyRaw(at, body.Data(), size_t(bytes), format, head->Stream16Bit);
    }
    // Ends the access begun by AppendBlock and is called even when that gave null. The samples
    // must be written through `at` before this point.
    data->Unlock();
    if (!at)
        stream->LogError("Error: QvxSoundTagReader - no memory for a stream block of %llu bytes\n",
                         (unsigned long long)bytes);
}

bool QvxSoundTagReader::ReadStartSoundBody(QvxStream* stream, QvxMovieLoadData* movie, QvxSoundEntry* out)
{
    const uint16_t id = stream->ReadU16();
    QvxResourceHandle handle;
    if (!movie || !movie->HandleById(&handle, id))
    {
        // The start information is left unread and `out` unchanged.
        stream->LogError("StartSoundLoader: SoundId %d is not defined\n", id);
        return false;
    }
    out->Handle = handle;
    out->SoundId = id;
    out->Info.Read(stream);
    stream->TraceParse("StartSound tag: id=%d, stop = %d, loop ct = %d\n", id, out->Info.SyncStop, out->Info.LoopCount);
    return true;
}

QvxButtonSounds* QvxSoundTagReader::ReadButtonSoundInfo(QvxStream* stream, QvxMovieLoadData* movie)
{
    // `movie` is used without a test, so unlike in ReadStartSoundBody it must not be null.
    QvxButtonSounds* sounds = new (movie->Heap()) QvxButtonSounds;
    if (!sounds)
        return nullptr;
    stream->TraceParse("button sound options:\n");
    for (int state = 0; state < QvxButtonSounds::kStateCount; ++state)
    {
        const uint16_t id = stream->ReadU16();
        // An id of 0 has no start information behind it; the next state's id follows directly.
        if (id == 0)
            continue;
        QvxSoundEntry& entry = sounds->Entries[state];
        QvxResourceHandle handle;
        if (movie->HandleById(&handle, id))
        {
            entry.Handle = handle;
            entry.SoundId = id;
        }
        else
            stream->TraceParse("sound tag not found, SoundId=%d, button state #=%i", id, state);
        stream->TraceParse("\n  SoundId = %d\n", id);
        // Read even for an id the movie does not define: the record is in the tag either way, and
        // skipping it would make the next state's id be read from the middle of it.
        entry.Info.Read(stream);
    }
    return sounds;
}

void QvxSoundTagReader::ReadDefineExternalSoundBody(QvxStream* stream, QvxExternalSoundFields* out)
{
    out->id = stream->ReadU16();
    out->format = stream->ReadU16();
    out->value3 = stream->ReadU16();
    out->value4 = stream->ReadU16();
    out->sampleRate = stream->ReadU32();
    out->sampleCount = stream->ReadU32();
    out->seekSamples = stream->ReadU32();
    // The export name comes before the file name in the tag, although the trace prints them the
    // other way round.
    stream->ReadCountedString(out->exportName);
    stream->ReadCountedString(out->fileName);
    stream->TraceParse("  DefineExternalSound: id = 0x%X, fmt = %d, name = '%s', exp = '%s'\n", out->id,
                       int(out->format), out->fileName.ToCStr(), out->exportName.ToCStr());
}

QvxStreamSoundHead* QvxSoundTagReader::ReadDefineExternalStreamSoundBody(QvxStream* stream, VString& fileName)
{
    // Size and channel count are read just to step over them; the head's Stream16Bit and
    // StreamStereo stay false. The rate that follows is in hertz, not a 2-bit code.
    const uint32_t format = stream->ReadU16();
    stream->ReadU16(); // bits per sample
    stream->ReadU16(); // channels
    QvxStreamSoundHead* head = new QvxStreamSoundHead;
    if (!head)
        return nullptr;
    head->StreamFormat = format;
    head->StreamRate = stream->ReadU32();
    head->TotalSamples = stream->ReadU32();
    head->LatencySeek = int32_t(stream->ReadU32());
    head->FirstFrame = stream->ReadU32();
    head->EndFrame = stream->ReadU32();
    stream->ReadCountedString(fileName);
    stream->TraceParse("  DefineExternalStreamSound: fmt = %d, name = '%s'\n", int(format), fileName.ToCStr());
    // The frames from the first to the last that carried blocks each held about as many
    // samples.
    const uint64_t frames = head->EndFrame >= head->FirstFrame ? uint64_t(head->EndFrame - head->FirstFrame) + 1 : 1;
    // Rounds to the nearest count: 18375 samples over frames 0 to 9 give (18375 + 5) / 10 = 1838.
    // `frames` is at least 1, even when the end frame lies before the first, so the division is
    // defined.
    uint64_t perFrame = (head->TotalSamples + frames / 2) / frames;
    // Held to the range of the 16-bit field from which SoundStreamHead fills the same member.
    head->SamplesPerFrame = perFrame > 0xFFFF ? 0xFFFF : uint32_t(perFrame);
    return head;
}

// The head's rate, sample count and latency seek are copied into the file reference here, so they
// must be filled in beforehand. On failure the head keeps the sample it had.
bool QvxSoundTagReader::AttachStreamFile(QvxStreamSoundHead* head, const char* path)
{
    QvxSoundFileRef* file = new QvxSoundFileRef(path, head->StreamRate, head->TotalSamples, true);
    if (!file)
        return false;
    // A null path in the new object counts as a failure; no sample is made, and the release below
    // then frees the file reference.
    bool ok = file->Path() != nullptr;
    file->SetSeekSamples(head->LatencySeek);
    QvxSoundSample* sample = ok ? new QvxSoundSample(file) : nullptr;
    file->Release();
    if (!sample)
        return false;
    head->SetSample(sample);
    sample->Release();
    return true;
}
