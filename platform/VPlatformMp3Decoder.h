#pragma once

#include <cstddef>
#include <cstdint>

struct mpg123_handle_struct;

// Decodes MPEG audio held in memory (the MP3 data of a sound: an event sound's frames
// after its seek samples, or a stream's blocks put end to end) to 16-bit signed PCM at
// the data's own rate and channel count. Every decoded frame is delivered whole: there is
// no gapless trimming, so the count is the number of MPEG frames times their samples per
// frame, encoder and decoder delay included. Synchronous; one decoder per thread.
class VPlatformMp3Decoder
{
public:
    enum Result
    {
        kOk = 0,
        kNotUsable,     // the decoding library could not be set up
        kNoAudio,       // no frame could be decoded from the data
        kFormatChanged, // the rate or channel count changed: decoding stopped before it
        kCorrupt,       // the library gave up on the data
        kStopped,       // the sink refused samples
    };

    // Receives decoded samples, interleaved when stereo, in order. Answers false to stop.
    class Sink
    {
    public:
        virtual ~Sink() = default;
        virtual bool OnSamples(const int16_t* samples, size_t frameCount) = 0;
    };

    VPlatformMp3Decoder();
    ~VPlatformMp3Decoder();
    VPlatformMp3Decoder(const VPlatformMp3Decoder&) = delete;
    VPlatformMp3Decoder& operator=(const VPlatformMp3Decoder&) = delete;

    // Whether the library is set up; when not, SetupError says why.
    bool IsUsable() const { return m_handle != nullptr; }
    const char* SetupError() const { return m_setupError; }

    // Decodes `size` bytes from `data`. The sink may be null to learn the format and the
    // count only. Rate, Channels and FrameCount describe what was decoded, also when the
    // result is not kOk (the samples up to the failure reached the sink).
    Result Decode(const void* data, size_t size, Sink* sink);

    int32_t Rate() const { return m_rate; }
    int32_t Channels() const { return m_channels; }
    // PCM sample frames (one sample per channel) decoded.
    uint64_t FrameCount() const { return m_frameCount; }
    // Text of the library's last error after kCorrupt.
    const char* ErrorText() const { return m_errorText; }

    // A text for a result, for messages.
    static const char* ResultText(Result result);

private:
    void TakeFormat();

    mpg123_handle_struct* m_handle = nullptr;
    const char* m_setupError = nullptr;
    const char* m_errorText = "";
    int32_t m_rate = 0;
    int32_t m_channels = 0;
    uint64_t m_frameCount = 0;
};
