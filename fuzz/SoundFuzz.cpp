// Fuzzes the sound tag reader (DefineSound, stream heads and blocks, the external sound
// tags and sound info records), the ADPCM decoder and the MP3 decoder. Sound data must
// agree with its counts, ADPCM decoding within the data's capacity must stay inside it,
// and stream data must read back as long as it was appended.

#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "kernel/VKernel.h"
#include "loader/sound/QvxAdpcmDecoder.h"
#include "loader/states/QvxLogState.h"
#include "loader/QvxParseOptions.h"
#include "loader/sound/QvxSoundData.h"
#include "loader/sound/QvxSoundInfo.h"
#include "loader/sound/QvxSoundSample.h"
#include "loader/sound/QvxSoundTagReader.h"
#include "loader/stream/QvxStream.h"
#include "loader/sound/QvxStreamSoundHead.h"
#include "loader/tags/QvxTagWalk.h"
#include "platform/VPlatformMp3Decoder.h"
#include "tests/support/Inflate.h"

namespace
{
// A renderer that only reports capabilities (the reader asks nothing else of it).
class CapabilityRenderer : public QvxSoundRenderer
{
public:
    // The flags are fixed at construction, so each reader built on a renderer meets the same
    // capabilities for every input.
    explicit CapabilityRenderer(uint32_t flags) : m_flags(flags) {}
    // The bits are ORed in, so whatever the caller already had in the word survives. The caller
    // therefore has to initialise it.
    void GetCapabilities(uint32_t* flags) override { *flags |= m_flags; }
    QvxSoundRendererSample* CreateSample(QvxSoundData*) override { return nullptr; }
    QvxSoundChannel* CreateChannel(QvxSoundRendererSample*, int) override { return nullptr; }

private:
    uint32_t m_flags;
};

VPlatformMp3Decoder* g_mp3 = nullptr;
FormattingLog* g_log = nullptr;
QvxParseOptions* g_trace = nullptr;
// Slot 0 has no renderer, slot 1 one without MP3 support and slot 2 one without stream support.
// They are built once and serve every input.
QvxSoundTagReader* g_readers[3] = {};

// Caps the bytes given to one decode call. Longer data is cut to this length rather than skipped,
// so its start is still decoded.
const size_t kMp3Limit = 1 << 16;

// The channel count is checked only after a successful decode; any other result is accepted, since
// arbitrary bytes need not be MP3 data.
void DecodeMp3(const uint8_t* data, size_t size)
{
    if (size > kMp3Limit)
        size = kMp3Limit;
    VPlatformMp3Decoder::Result r = g_mp3->Decode(data, size, nullptr);
    if (r == VPlatformMp3Decoder::kOk)
        FuzzCheck(g_mp3->Channels() == 1 || g_mp3->Channels() == 2);
}

// Borrows the sound: the caller releases it afterwards. A null data pointer is accepted only
// together with a size of zero.
void CheckEvent(QvxSoundBuffer* sound)
{
    FuzzCheck(sound->Data() != nullptr || sound->ByteSize() == 0);
    FuzzCheck(sound->ByteSize() <= QvxSoundBuffer::kMaxBytes);
    if (sound->Flags() & kQvxSoundMp3)
        DecodeMp3(sound->Data(), sound->ByteSize());
}

// A head may have no sample, or a sample whose data is not a stream. In those cases the frame
// range is all that gets checked.
void CheckStream(QvxStreamSoundHead* head)
{
    FuzzCheck(head->FirstFrame <= head->EndFrame);
    QvxSoundData* data = head->Sample() ? head->Sample()->SoundData() : nullptr;
    QvxStreamSoundBuffer* stream = data ? data->AsStream() : nullptr;
    if (!stream)
        return;
    // The total is taken before reading, then compared with what the reads deliver. If the seek to
    // 0 fails nothing is collected, so the comparison passes only for an empty stream.
    const uint64_t total = stream->TotalBytes();
    std::vector<uint8_t> bytes;
    if (stream->Seek(0))
    {
        uint8_t piece[4096];
        while (size_t n = stream->Read(piece, sizeof piece))
            bytes.insert(bytes.end(), piece, piece + n);
    }
    FuzzCheck(bytes.size() == total);
    if (data->Flags() & kQvxSoundMp3)
        DecodeMp3(bytes.data(), bytes.size());
}

// Index 0 of both arrays is the main timeline, index 1 the current sprite. Heads are kept until
// the walk is over because later blocks are handed to them, and only then are they checked and
// released.
void ReadSounds(QvxStream& stream, int64_t end, QvxSoundTagReader* reader)
{
    uint32_t frames[2] = {0, 0};
    QvxStreamSoundHead* heads[2] = {nullptr, nullptr};
    std::vector<QvxStreamSoundHead*> all;
    Qvx_WalkTags(stream, end, [&](QvxStream& s, const QvxTagInfo& info, bool inside) {
        const int timeline = inside ? 1 : 0;
        switch (info.TagType)
        {
        case kQvxTagDefineSprite:
            // Each sprite starts with no frames and no head. The main timeline's entries stay, so
            // its stream continues after the sprite.
            frames[1] = 0;
            heads[1] = nullptr;
            break;
        case kQvxTagShowFrame:
            ++frames[timeline];
            break;
        case kQvxTagDefineSound:
        {
            uint16_t id = 0;
            if (QvxSoundBuffer* sound = reader->ReadDefineSoundBody(&s, &id))
            {
                CheckEvent(sound);
                sound->Release();
            }
            break;
        }
        case kQvxTagStartSound:
        {
            // Skips the sound's character id, which precedes the sound info in the tag.
            s.ReadU16();
            QvxSoundInfo soundInfo;
            soundInfo.Read(&s);
            FuzzCheck(soundInfo.Envelope.Size() <= 255);
            for (const QvxSoundEnvelopeRecord& r : soundInfo.Envelope)
                QvxSoundInfo::EnvelopePoint(r);
            break;
        }
        case kQvxTagSoundStreamHead:
        case kQvxTagSoundStreamHead2:
            if (QvxStreamSoundHead* head = reader->ReadSoundStreamHeadBody(&s, info.TagType))
            {
                // A later head on the same timeline replaces this one in heads, so this list is
                // what keeps it reachable for the check and the release.
                all.push_back(head);
                heads[timeline] = head;
            }
            break;
        case kQvxTagSoundStreamBlock:
            // The head is null when a block arrives before any head on its timeline; the reader is
            // called all the same.
            reader->ReadSoundStreamBlockBody(&s, heads[timeline], frames[timeline]);
            break;
        case kQvxTagDefineExternalSound:
        {
            QvxExternalSoundFields fields;
            reader->ReadDefineExternalSoundBody(&s, &fields);
            break;
        }
        case kQvxTagDefineExternalStreamSound:
        {
            VString name;
            if (QvxStreamSoundHead* head = reader->ReadDefineExternalStreamSoundBody(&s, name))
            {
                // This head is released at once and never enters the list, so no stream block
                // reaches it and CheckStream does not run on it.
                QvxSoundTagReader::AttachStreamFile(head, name.ToCStr());
                FuzzCheck(head->SamplesPerFrame <= 0xFFFF);
                head->Release();
            }
            break;
        }
        default:
            break;
        }
        return true;
    });
    for (QvxStreamSoundHead* head : all)
    {
        CheckStream(head);
        head->Release();
    }
}

void FuzzAdpcm(const uint8_t* data, size_t size)
{
    QvxAdpcmDecoder decoder(data, size);
    // The code size is read from the data first, because both the capacity and the decoding depend
    // on it.
    const int bits = decoder.ReadCodeBits();
    const bool pastEnd = decoder.IsPastEnd(); // an input of no bytes has no code size
    const bool stereo = size & 1;
    const uint64_t capacity = decoder.CapacitySamples(bits, stereo);
    const uint64_t samples = capacity < 100000 ? capacity : 100000;
    // One extra value at the end serves as a guard. Ten stereo samples give 21 values, and the
    // last must still be 0x1234 after decoding.
    std::vector<int16_t> out(size_t(samples * (stereo ? 2 : 1)) + 1, 0x1234);
    decoder.Decode(out.data(), samples, bits, stereo);
    // Compared with the state before decoding, not with false, because an empty input is past its
    // end already.
    FuzzCheck(decoder.IsPastEnd() == pastEnd);
    FuzzCheck(out.back() == 0x1234);
}
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartSdkSystem();
    g_mp3 = new VPlatformMp3Decoder;
    g_log = new FormattingLog;
    g_trace = new QvxParseOptions(kQvxParseTraceTags);
    g_readers[0] = new QvxSoundTagReader(nullptr);
    CapabilityRenderer* noMp3 = new CapabilityRenderer(kQvxSoundRendererNoMp3);
    CapabilityRenderer* noStreams = new CapabilityRenderer(kQvxSoundRendererNoStreams);
    g_readers[1] = new QvxSoundTagReader(noMp3);
    g_readers[2] = new QvxSoundTagReader(noStreams);
    // These drop only the local references, and must follow the construction of the readers that
    // take the renderers.
    noMp3->Release();
    noStreams->Release();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Sizes up to 100 use the reader without a renderer. Above that, 104 bytes select reader 1
    // (104 / 3 = 34, even) and 101 bytes reader 2 (33, odd).
    QvxSoundTagReader* reader = g_readers[size % 3 == 2 && size > 100 ? 1 + (size / 3) % 2 : 0];
    QvxParseOptions* options = (size & 1) && size < 65536 ? g_trace : nullptr;

    // A movie: its tags behind the header (a compressed body inflated, within limits).
    std::vector<uint8_t> body;
    const uint8_t* tags = nullptr;
    size_t tagsSize = 0;
    if (size > 8 && data[1] == 'W' && data[2] == 'S')
    {
        if (data[0] == 'F')
        {
            tags = data + 8;
            tagsSize = size - 8;
        }
        else if (data[0] == 'C')
        {
            // At most 4 MB of the body, as far as it inflates.
            body = InflateBytes(data + 8, size - 8, 1u << 22);
            // Points into body, which must stay unchanged until the tags have been read.
            tags = body.data();
            tagsSize = body.size();
        }
    }
    if (tags && tagsSize > 0)
    {
        // The top five bits of the first byte give the width of the rectangle's four fields. A
        // first byte of 0x78 means 15 bits each: 5 + 60 bits, rounded up to 9 bytes. The 4 bytes
        // added below are the frame rate and frame count.
        const size_t rectBytes = (5 + 4 * size_t(tags[0] >> 3) + 7) / 8;
        if (rectBytes + 4 <= tagsSize)
        {
            QvxStream stream(tags + rectBytes + 4, tagsSize - rectBytes - 4, g_log, options);
            ReadSounds(stream, int64_t(tagsSize - rectBytes - 4), reader);
        }
    }

    // The bytes as a tag list, as ADPCM data and as MP3 data.
    QvxStream raw(data, size, g_log, options);
    // This runs for movies too, whose header bytes are then read as tags.
    ReadSounds(raw, int64_t(size), reader);
    FuzzAdpcm(data, size);
    DecodeMp3(data, size);
    return 0;
}
