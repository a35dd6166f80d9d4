/*
 * Checks how a SOUNDINFO record is parsed, converted and played. Record builds the bytes, and Read
 * wraps them in a StartSound tag and parses them into a QvxSoundInfo. The flags byte decides which
 * fields follow it, so a test picks its case by choosing flags. The later tests turn envelope
 * records into seconds and levels, and start channels on a fake renderer whose channels list their
 * calls as text, so that both the values and the order of the calls can be compared.
 */
#include "loader/sound/QvxSoundInfo.h"

#include "loader/QvxParseOptions.h"
#include "loader/sound/QvxSoundData.h"
#include "loader/stream/QvxStream.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/fakes/FakeSoundRenderer.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/swf/SwfWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
class QvxSoundInfoTest : public KernelTest
{
protected:
    // Reads a SOUNDINFO record from inside a StartSound tag, after the sound id.
    QvxSoundInfo Read(const std::vector<uint8_t>& record, CapturingLog* log = nullptr)
    {
        SwfWriter body;
        body.U16(1);
        body.Bytes(record);
        SwfTags tags;
        tags.Add(15, body.Take(), true);
        QvxParseOptions* options = new QvxParseOptions(kQvxParseTraceTags);
        QvxSoundInfo info;
        {
            // The inner scope ends the stream before the options it was given are released.
            QvxStream stream(tags.Data().data(), tags.Data().size(), log, options);
            QvxTagInfo tag;
            stream.EnterTag(&tag);
            // Consumes the sound id, so that the record's flags byte is the next thing info.Read
            // sees.
            stream.ReadU16();
            info.Read(&stream);
            stream.LeaveTag();
        }
        options->Release();
        return info;
    }

    // A value whose flag is clear is not written at all, so callers may pass numbers that never
    // reach the bytes. A negative declaredPoints writes the true envelope size; any other value
    // goes out as the count whatever the envelope holds, which is how a count that does not match
    // the data is made.
    static std::vector<uint8_t> Record(uint32_t flags, uint32_t in, uint32_t out, uint16_t loops,
                                       const std::vector<QvxSoundEnvelopeRecord>& envelope, int declaredPoints = -1)
    {
        SwfWriter w;
        w.U8(uint8_t(flags));
        if (flags & 0x01)
            w.U32(in);
        if (flags & 0x02)
            w.U32(out);
        if (flags & 0x04)
            w.U16(loops);
        if (flags & 0x08)
        {
            // The count is a single byte, so 255 is the largest that can be declared.
            w.U8(uint8_t(declaredPoints < 0 ? envelope.size() : size_t(declaredPoints)));
            for (const QvxSoundEnvelopeRecord& r : envelope)
            {
                w.U32(r.Pos44);
                w.U16(r.LeftLevel);
                w.U16(r.RightLevel);
            }
        }
        return w.Take();
    }
};

// Flag bits of the record's first byte.
enum : uint32_t
{
    kInPoint = 0x01,
    kOutPoint = 0x02,
    kLoops = 0x04,
    kEnvelope = 0x08,
    kNoMultiple = 0x10,
    kStop = 0x20,
};
}

TEST_F(QvxSoundInfoTest, FieldsAreReadOnlyWhenFlaggedAndTracedInOrder)
{
    CapturingLog* log = new CapturingLog;
    QvxSoundInfo all = Read(Record(kInPoint | kOutPoint | kLoops | kEnvelope | kNoMultiple, 4410, 88200, 3,
                                   {{0, 32768, 0}, {44100, 16384, 32768}}),
                            log);
    EXPECT_EQ(all.SyncStop, 0);
    EXPECT_EQ(all.SyncNoMultiple, 1);
    EXPECT_EQ(all.HasInPoint, 1);
    EXPECT_EQ(all.InPoint, 4410u);
    EXPECT_EQ(all.OutPoint, 88200u);
    EXPECT_EQ(all.LoopCount, 3);
    ASSERT_EQ(all.Envelope.Size(), 2u);
    EXPECT_EQ(all.Envelope[1].Pos44, 44100u);
    EXPECT_EQ(all.Envelope[1].LeftLevel, 16384);
    EXPECT_EQ(all.Envelope[1].RightLevel, 32768);
    const std::string traces = log->Text(kQvxLogParse);
    // The flag lines run from the envelope bit down to the in point bit, while the values follow
    // in the order they stand in the record.
    const std::string expected = "  HasEnvelope = 1\n  HasLoops = 1\n  HasOutPoint = 1\n  HasInPoint = 1\n"
                                 "  InPoint = 4410\n  OutPoint = 88200\n  LoopCount = 3\n  envelope size = 2\n";
    // Without this check a shorter trace would make the subtraction below wrap round, and substr
    // would throw instead of failing the test.
    ASSERT_GE(traces.size(), expected.size());
    EXPECT_EQ(traces.substr(traces.size() - expected.size()), expected); // behind the tag's own trace
    log->Release();

    // Only the loop count: the other values stay 0 and nothing else is read.
    QvxSoundInfo loops = Read(Record(kLoops | kStop, 0, 0, 7, {}));
    EXPECT_EQ(loops.SyncStop, 1);
    EXPECT_EQ(loops.LoopCount, 7);
    EXPECT_EQ(loops.HasInPoint, 0);
    EXPECT_EQ(loops.InPoint, 0u);
    EXPECT_EQ(loops.Envelope.Size(), 0u);
}

TEST_F(QvxSoundInfoTest, EnvelopeCountBeyondTheTagReadsOnlyTheRecordsThere)
{
    // The count says 255 but only two records of 8 bytes follow, so reading has to stop at the end
    // of the tag with two points.
    QvxSoundInfo info = Read(Record(kEnvelope, 0, 0, 0, {{10, 1, 2}, {20, 3, 4}}, 255));
    ASSERT_EQ(info.Envelope.Size(), 2u);
    EXPECT_EQ(info.Envelope[1].Pos44, 20u);
    EXPECT_EQ(info.Envelope[1].RightLevel, 4);
}

TEST_F(QvxSoundInfoTest, EnvelopePointsAreWholeMillisecondsAndHundredths)
{
    const struct
    {
        // Time is Pos44 / 44 in whole milliseconds: 44100 / 44 = 1002, which gives 1.002. Levels
        // are cut to whole hundredths of 32768: 327 * 100 / 32768 is just under 1 and gives 0, 328
        // gives 0.01, and 65535 gives 1.99, so a level above 1 is not clamped.
        QvxSoundEnvelopeRecord record;
        float time, left, right;
    } rows[] = {
        {{44100, 32768, 16384}, 1.002f, 1.0f, 0.5f},
        {{43, 0, 327}, 0.0f, 0.0f, 0.0f},     // under a millisecond; under a hundredth
        {{88, 328, 65535}, 0.002f, 0.01f, 1.99f},
        {{0xFFFFFFFF, 32767, 1}, float(0xFFFFFFFFu / 44) / 1000.0f, 0.99f, 0.0f},
    };
    for (const auto& row : rows)
    {
        QvxSoundEnvelopePoint p = QvxSoundInfo::EnvelopePoint(row.record);
        EXPECT_FLOAT_EQ(p.time, row.time);
        EXPECT_FLOAT_EQ(p.left, row.left);
        EXPECT_FLOAT_EQ(p.right, row.right);
    }
}

TEST_F(QvxSoundInfoTest, ChannelStartsWithVolumeEnvelopeAndLoopsThenResumes)
{
    FakeSoundRenderer* renderer = new FakeSoundRenderer;
    QvxSoundBuffer* data = new QvxSoundBuffer(kQvxSound16Bit | kQvxSoundPcm, 22050, 44100, 88200);
    QvxSoundRendererSample* sample = renderer->CreateSample(data);
    data->Release();

    const struct
    {
        // A plain in or out point still needs a loops call, with a count of 1, because that call
        // carries the points. With no loops and no points the call is left out. The points are in
        // seconds at the sample's rate: 11025 / 22050 = 0.5 and 44100 / 22050 = 2.
        uint32_t flags;
        uint16_t loops;
        std::vector<std::string> calls;
    } rows[] = {
        {kInPoint | kOutPoint | kLoops | kEnvelope, 3, {"volume 0.5", "envelope 2", "loops 3 0.5 2", "resume"}},
        {kInPoint, 0, {"volume 0.5", "loops 1 0.5 0", "resume"}},
        {kOutPoint, 0, {"volume 0.5", "loops 1 0 2", "resume"}},
        {kLoops, 2, {"volume 0.5", "loops 2 0 0", "resume"}},
        {0, 0, {"volume 0.5", "resume"}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.flags);
        // Points and envelope are passed for each row, and the row's flags decide which of them
        // get into the record.
        QvxSoundInfo info = Read(Record(row.flags, 11025, 44100, row.loops, {{44100, 32768, 16384}, {0, 0, 0}}));
        QvxSoundChannel* channel = info.StartChannel(renderer, sample, 0.5f);
        ASSERT_NE(channel, nullptr);
        FakeSoundChannel* fake = renderer->channels.back();
        EXPECT_EQ(fake, channel);
        EXPECT_EQ(renderer->lastChannelMode, 1);
        // Resume comes last, so volume, envelope and loops are in place before the channel plays.
        EXPECT_EQ(fake->calls, row.calls);
        EXPECT_TRUE(fake->IsPlaying());
        if (row.flags & kEnvelope)
        {
            ASSERT_EQ(fake->envelope.size(), 2u);
            EXPECT_FLOAT_EQ(fake->envelope[0].time, 1.002f);
            EXPECT_FLOAT_EQ(fake->envelope[0].right, 0.5f);
        }
        // StartChannel hands its caller a reference, which has to be given back in each round.
        channel->Release();
    }

    // A renderer that gives no channel and a missing renderer both end in a null channel, so
    // callers have to test the result.
    renderer->refuseChannels = true;
    EXPECT_EQ(QvxSoundInfo().StartChannel(renderer, sample, 1.0f), nullptr);
    EXPECT_EQ(QvxSoundInfo().StartChannel(nullptr, sample, 1.0f), nullptr);
    sample->Release();
    renderer->Release();
}
