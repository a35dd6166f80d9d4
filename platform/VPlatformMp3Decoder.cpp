#include "platform/VPlatformMp3Decoder.h"

#include <mpg123.h>

// Input is handed over in pieces so that the library never holds a copy of a large sound.
static const size_t kFeedBytes = 16384;
// Enough for several frames of the largest kind (1152 stereo samples).
static const size_t kOutputSamples = 16384;
static const int kIdleCallLimit = 100000;

VPlatformMp3Decoder::VPlatformMp3Decoder()
{
    mpg123_init(); // needed by old library versions only
    int error = MPG123_OK;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    if (!handle)
    {
        m_setupError = mpg123_plain_strerror(error);
        return;
    }
    // Gapless trimming would cut the encoder's delay and padding by what an info frame
    // says; sounds are wanted frame for frame. The library must not print either.
    bool ok = mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0) == MPG123_OK &&
              mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0) == MPG123_OK &&
              mpg123_format_none(handle) == MPG123_OK;
    // Only 16-bit output, at whatever rate and channel count the data has.
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; ok && i < rateCount; ++i)
        ok = mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16) == MPG123_OK;
    if (!ok)
    {
        m_setupError = mpg123_strerror(handle);
        mpg123_delete(handle);
        return;
    }
    m_handle = handle;
}

VPlatformMp3Decoder::~VPlatformMp3Decoder()
{
    if (m_handle)
    {
        mpg123_close(m_handle);
        mpg123_delete(m_handle);
    }
}

VPlatformMp3Decoder::Result VPlatformMp3Decoder::Decode(const void* data, size_t size, Sink* sink)
{
    m_rate = 0;
    m_channels = 0;
    m_frameCount = 0;
    m_errorText = "";
    if (!m_handle)
        return kNotUsable;
    if (mpg123_open_feed(m_handle) != MPG123_OK)
    {
        m_errorText = mpg123_strerror(m_handle);
        return kCorrupt;
    }

    const unsigned char* in = static_cast<const unsigned char*>(data);
    size_t inLeft = data ? size : 0;
    int16_t out[kOutputSamples];
    Result result = kOk;
    bool fed = false;
    int idleCalls = 0;
    while (result == kOk)
    {
        const unsigned char* piece = nullptr;
        size_t pieceSize = 0;
        if (!fed || inLeft > 0)
        {
            piece = in;
            pieceSize = inLeft < kFeedBytes ? inLeft : kFeedBytes;
            in += pieceSize;
            inLeft -= pieceSize;
            fed = true;
        }
        size_t done = 0;
        int ret = mpg123_decode(m_handle, piece, pieceSize, reinterpret_cast<unsigned char*>(out), sizeof out, &done);
        for (;;)
        {
            // Output that comes with a format change is of the old format.
            if (done > 0)
            {
                if (m_channels == 0)
                    TakeFormat(); // a stream of the previous sound's format is not announced
                size_t frames = m_channels > 0 ? done / (sizeof(int16_t) * size_t(m_channels)) : 0;
                m_frameCount += frames;
                if (sink && frames > 0 && !sink->OnSamples(out, frames))
                {
                    result = kStopped;
                    break;
                }
            }
            if (ret == MPG123_NEW_FORMAT)
            {
                int32_t rate = m_rate, channels = m_channels;
                TakeFormat();
                if (m_frameCount > 0 && (rate != m_rate || channels != m_channels))
                {
                    m_rate = rate;
                    m_channels = channels;
                    result = kFormatChanged;
                    break;
                }
            }
            if (ret == MPG123_NEED_MORE || ret == MPG123_DONE)
                break;
            if (ret == MPG123_ERR)
            {
                m_errorText = mpg123_strerror(m_handle);
                result = kCorrupt;
                break;
            }
            // A library that neither decodes nor asks for input is not followed for ever.
            if (done == 0 && ++idleCalls > kIdleCallLimit)
            {
                m_errorText = "the decoder makes no progress";
                result = kCorrupt;
                break;
            }
            if (done > 0)
                idleCalls = 0;
            done = 0;
            ret = mpg123_decode(m_handle, nullptr, 0, reinterpret_cast<unsigned char*>(out), sizeof out, &done);
        }
        if (inLeft == 0)
            break;
    }
    mpg123_close(m_handle);
    if (result == kOk && m_frameCount == 0)
        result = kNoAudio;
    return result;
}

void VPlatformMp3Decoder::TakeFormat()
{
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(m_handle, &rate, &channels, &encoding) == MPG123_OK)
    {
        m_rate = int32_t(rate);
        m_channels = channels;
    }
}

const char* VPlatformMp3Decoder::ResultText(Result result)
{
    switch (result)
    {
    case kOk:
        return "decoded";
    case kNotUsable:
        return "no MP3 decoder";
    case kNoAudio:
        return "no MP3 audio in the data";
    case kFormatChanged:
        return "MP3 format changes within the sound";
    case kCorrupt:
        return "corrupt MP3 data";
    case kStopped:
        return "decoding stopped";
    }
    return "unknown";
}
