// The button tags through a load process of the test's choosing: DefineButtonSound with and
// without a sound support state, and button records that carry filters.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loader/resource/QvxResourceHandle.h"
#include "loader/sound/QvxSoundInfo.h"
#include "loader/sound/QvxSoundSupportState.h"
#include "player/QvxPlayerTagLoaders.h"
#include "player/button/QvxButtonCharacterDef.h"
#include "tests/loader/LoadProcessTestSupport.h"
#include "tests/support/swf/SwfButtonWriter.h"

namespace
{
class ButtonDefinitionTest : public LoadProcessTest
{
protected:
    void SetUp() override
    {
        LoadProcessTest::SetUp();
        Qvx_RegisterPlayerTagLoaders();
    }

    bool Logged(const std::string& part) const { return m_log->Text().find(part) != std::string::npos; }

    void AddSoundSupport()
    {
        QvxSoundSupportState* sound = new QvxSoundSupportState(nullptr, 0.1f, 15, 2);
        m_states->PutState(0, sound);
        sound->Release();
    }

    QvxButtonCharacterDef* Button(uint32_t id)
    {
        QvxResourceHandle handle;
        if (!m_movie || !m_movie->LoadData()->HandleById(&handle, id))
            return nullptr;
        QvxResource* resource = handle.GetResource();
        if (!resource || resource->TypeCode() != kQvxResourceButton)
            return nullptr;
        return static_cast<QvxButtonCharacterDef*>(resource);
    }

    // Button 10 with one record, its sounds (state 1 names sound 5 with a full SOUNDINFO),
    // then button 11, which must still be read.
    SwfTags ButtonsAroundASoundTag(uint16_t soundButtonId)
    {
        SwfTags tags;
        tags.Add(34, SwfDefineButton2(10, false, {{0x1, 1, 1}}, {}));
        SwfWriter sound;
        sound.U16(soundButtonId);
        sound.U16(0);
        sound.U16(5);
        sound.U8(0x0F); // envelope, loops, out point, in point
        sound.U32(100);
        sound.U32(200);
        sound.U16(3);
        sound.U8(1);
        sound.U32(0);
        sound.U16(0x8000);
        sound.U16(0x8000);
        sound.U16(0);
        sound.U16(0);
        tags.Add(17, sound.Take());
        tags.Add(34, SwfDefineButton2(11, false, {{0x1, 1, 1}}, {}));
        tags.ShowFrame();
        tags.End();
        return tags;
    }
};
} // namespace

TEST_F(ButtonDefinitionTest, ButtonSoundsWithoutAudioAreSkippedWithAWarning)
{
    Load(ButtonsAroundASoundTag(10));
    ASSERT_TRUE(m_headerRead);
    ASSERT_NE(Button(10), nullptr);
    EXPECT_EQ(Button(10)->Sounds(), nullptr);
    EXPECT_NE(Button(11), nullptr) << "the tags after the sounds are read";
    EXPECT_TRUE(Logged("QvxButtonCharacterDef::Read: Audio library is not set. Skipping sound definitions."))
        << m_log->Text();
}

TEST_F(ButtonDefinitionTest, ButtonSoundsWithAudioGiveTheDefinitionItsStateSounds)
{
    AddSoundSupport();
    Load(ButtonsAroundASoundTag(10));
    ASSERT_TRUE(m_headerRead);
    ASSERT_NE(Button(10), nullptr);
    QvxButtonSounds* sounds = Button(10)->Sounds();
    ASSERT_NE(sounds, nullptr);
    // Sound 5 is not defined: its state keeps no sound, and none of the others has one.
    for (const QvxSoundEntry& entry : sounds->Entries)
        EXPECT_EQ(entry.Handle.GetResource(), nullptr);
    EXPECT_NE(Button(11), nullptr);
    EXPECT_FALSE(Logged("Audio library is not set"));
}

TEST_F(ButtonDefinitionTest, ButtonSoundsOfAnUndefinedButtonAreReported)
{
    AddSoundSupport();
    Load(ButtonsAroundASoundTag(99));
    ASSERT_TRUE(m_headerRead);
    EXPECT_TRUE(Logged("Error: ButtonDef 99 referenced in ButtonSound tag not found")) << m_log->Text();
    EXPECT_EQ(Button(10)->Sounds(), nullptr);
    EXPECT_NE(Button(11), nullptr);
}

TEST_F(ButtonDefinitionTest, RecordFiltersAreKeptAndTheRecordAfterThemRead)
{
    SwfWriter body;
    body.U16(10);
    body.U8(0);
    body.U16(0);
    // A record with a filter list of one blur, then a plain record on layer 2.
    body.U8(0x10 | 0x1);
    body.U16(1);
    body.U16(1);
    body.Matrix(false, 0, 0, false, 0, 0, 0, 0);
    body.Bits(0, 2);
    body.Bits(1, 4);
    body.Align();
    body.U8(1);          // one filter
    body.U8(1);          // blur
    body.U32(4 << 16);   // blur x 4.0
    body.U32(2 << 16);   // blur y 2.0
    body.U8(1 << 3);     // one pass
    const std::vector<uint8_t> second = SwfButtonRecords({{0x2, 2, 2}}, true);
    body.Bytes(second);
    SwfTags tags;
    tags.Add(34, body.Take());
    tags.ShowFrame();
    tags.End();
    Load(tags);
    ASSERT_TRUE(m_headerRead);
    QvxButtonCharacterDef* button = Button(10);
    ASSERT_NE(button, nullptr);
    ASSERT_EQ(button->Records().Size(), 2u);
    ASSERT_EQ(button->Records()[0].filters.Size(), 1u);
    EXPECT_EQ(button->Records()[0].filters[0].Kind(), kQvxFilterBlur);
    EXPECT_FLOAT_EQ(button->Records()[0].filters[0].blurX, 4.0f);
    EXPECT_EQ(button->Records()[1].characterId, 2u);
    EXPECT_EQ(button->Records()[1].filters.Size(), 0u);
}

TEST_F(ButtonDefinitionTest, ScalingGridReachesTheButtonDefinition)
{
    SwfTags tags;
    tags.Add(34, SwfDefineButton2(10, false, {{0x1, 1, 1}}, {}));
    SwfWriter grid;
    grid.U16(10);
    grid.Rect(100, 300, 40, 240);
    tags.Add(78, grid.Take());
    tags.ShowFrame();
    tags.End();
    Load(tags);
    ASSERT_TRUE(m_headerRead);
    ASSERT_NE(Button(10), nullptr);
    const VRectF* stored = Button(10)->Scale9Grid();
    ASSERT_NE(stored, nullptr);
    // Kept as x, y, width and height.
    EXPECT_FLOAT_EQ(stored->left, 100.0f);
    EXPECT_FLOAT_EQ(stored->top, 40.0f);
    EXPECT_FLOAT_EQ(stored->right, 200.0f);
    EXPECT_FLOAT_EQ(stored->bottom, 200.0f);
}
