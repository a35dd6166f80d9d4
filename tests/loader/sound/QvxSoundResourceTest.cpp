/*
 * Checks sound resources, both those made from data in a movie and those that stand for an
 * external file. Info builds the description of an external sound, and Load passes it with an
 * opener, the cache's table and the log to Qvx_LoadExternalSound. The cache and the log live for a
 * whole test, so a second Load can show whether a resource was shared, and whether a failure left
 * anything behind. Each resource that Load returns carries a reference the test must release.
 */
#include "loader/sound/QvxSoundResource.h"

#include "loader/loading/QvxFileOpener.h"
#include "loader/resource/QvxResourceCache.h"
#include "loader/sound/QvxSoundData.h"
#include "loader/sound/QvxSoundSample.h"
#include "loader/sound/QvxSoundTagReader.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/fakes/CapturingLog.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
class QvxSoundResourceTest : public KernelTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes up first and goes down last, so the objects made here live
        // entirely within it.
        KernelTest::SetUp();
        m_cache = new QvxResourceCache(false);
        m_opener = new QvxFileOpener;
        m_log = new CapturingLog;
    }
    void TearDown() override
    {
        m_log->Release();
        m_opener->Release();
        m_cache->Release();
        KernelTest::TearDown();
    }

    // The description of a DefineExternalSound tag, its name resolved to `path`.
    static QvxExternalSoundInfo* Info(const std::string& path)
    {
        // These values are distinct where it matters, so the tests can follow each one into the
        // file reference or the copy.
        QvxExternalSoundFields fields;
        fields.id = 3;
        fields.format = 20;
        fields.value3 = 16;
        fields.value4 = 1;
        fields.sampleRate = 11025;
        fields.sampleCount = 16538;
        fields.seekSamples = 1105;
        fields.exportName = "tone";
        fields.fileName = "tone.wav";
        QvxExternalSoundInfo* info = new QvxExternalSoundInfo(fields, nullptr);
        // Replaces the name from the tag, so the path is the one that loading and hashing see.
        info->SetFileName(path.c_str());
        return info;
    }

    QvxResource* Load(const std::string& path, QvxFileOpener* opener)
    {
        QvxExternalSoundInfo* info = Info(path);
        QvxResource* resource = nullptr;
        bool ok = Qvx_LoadExternalSound(info, opener, m_cache->Table(), m_log, &resource);
        // The description is given up straight after the load, so the resource cannot count on the
        // caller keeping it.
        info->Release();
        // Success and a non-null resource must go together; a caller may test either one.
        EXPECT_EQ(ok, resource != nullptr);
        return resource;
    }

    QvxResourceCache* m_cache = nullptr;
    QvxFileOpener* m_opener = nullptr;
    CapturingLog* m_log = nullptr;
};
}

TEST_F(QvxSoundResourceTest, EmbeddedSoundIsAMovieSoundWithoutKey)
{
    QvxSoundBuffer* data = new QvxSoundBuffer(kQvxSound16Bit | kQvxSoundPcm, 22050, 2, 4);
    QvxSoundSample* sample = new QvxSoundSample(data);
    data->Release();
    QvxSoundResource* resource = new QvxSoundResource(sample, QvxCacheKey());
    // One reference is the test's and one the resource's, so the release below leaves the sample
    // alive inside the resource.
    EXPECT_EQ(sample->GetRefCount(), 2);
    sample->Release();
    EXPECT_EQ(resource->TypeCode(), 0x404);
    EXPECT_TRUE(resource->CacheKey().IsEmpty());
    EXPECT_EQ(resource->ExtraInterface(), nullptr);
    EXPECT_FALSE(resource->IsCharacterDefinition());
    // The pointer may still be compared although the test gave up its reference, because the
    // sample holds the data.
    EXPECT_EQ(resource->Sample()->SoundData(), data);
    resource->Release();
}

TEST_F(QvxSoundResourceTest, OneFileThroughOneOpenerIsOneSharedResource)
{
    TempDir dir;
    // Four bytes are enough for the loads below to succeed, so loading does not depend on a
    // complete sound file.
    dir.WriteFile("tone.wav", "RIFF");
    QvxResource* first = Load(dir / "tone.wav", m_opener);
    QvxResource* second = Load(dir / "tone.wav", m_opener);
    ASSERT_NE(first, nullptr);
    // The second load finds the first one's resource through its key. Both calls still gave a
    // reference, hence the two releases further down.
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->TypeCode(), 0x404);
    EXPECT_EQ(first->CacheKey().KeyKind(), uint32_t(kQvxKeyFile));
    EXPECT_STREQ(first->CacheKey().FileName(), (dir / "tone.wav").c_str());

    QvxSoundData* data = static_cast<QvxSoundResource*>(first)->Sample()->SoundData();
    QvxSoundFileRef* file = data ? data->AsFileRef() : nullptr;
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(file->Path(), (dir / "tone.wav").c_str());
    // Compared as a whole: the format fields of the description add no further flag bits.
    EXPECT_EQ(file->Flags(), uint32_t(kQvxSoundExternal));
    EXPECT_EQ(file->SampleRate(), 11025u);
    EXPECT_EQ(file->SampleCount(), 16538u);
    EXPECT_EQ(file->SeekSamples(), 1105);

    // Another opener is another key.
    QvxFileOpener* other = new QvxFileOpener;
    QvxResource* third = Load(dir / "tone.wav", other);
    // The path is the same and the first resource is still alive, so only the opener can make the
    // keys differ.
    EXPECT_NE(third, first);
    third->Release();
    other->Release();
    second->Release();
    first->Release();
    EXPECT_EQ(m_log->Count(kQvxLogError), 0u);
}

TEST_F(QvxSoundResourceTest, MissingFileFailsWithItsNameAndIsTriedAgainLater)
{
    TempDir dir;
    const std::string path = dir / "late.wav";
    EXPECT_EQ(Load(path, m_opener), nullptr);
    EXPECT_EQ(m_log->Text(kQvxLogError), "Error: Failed to load sound '" + path + "'\n");
    // The failed load must leave no entry in the table, or the next try could meet the failure
    // instead of the file that has arrived since.
    EXPECT_EQ(m_cache->Table()->EntryCount(), 0u);

    dir.WriteFile("late.wav", "RIFF");
    QvxResource* resource = Load(path, m_opener);
    ASSERT_NE(resource, nullptr);
    // The count is still the one from the failed try, so the successful load logged no error.
    EXPECT_EQ(m_log->Count(kQvxLogError), 1u);
    resource->Release();
}

TEST_F(QvxSoundResourceTest, ExternalSoundInfoCopiesEveryFieldAndHashesAsAFile)
{
    QvxExternalSoundInfo* info = Info("/sounds/tone.wav");
    // The copy starts with a reference of its own, so it and the original are released separately.
    QvxExternalSoundInfo* copy = new QvxExternalSoundInfo(*info);
    EXPECT_EQ(copy->Format(), 20u);
    EXPECT_STREQ(copy->FileName().ToCStr(), "/sounds/tone.wav");
    EXPECT_STREQ(copy->ExportName().ToCStr(), "tone");
    EXPECT_EQ(copy->ResourceUse(), 4);
    EXPECT_EQ(copy->Value3(), 16);
    EXPECT_EQ(copy->Value4(), 1);
    EXPECT_EQ(copy->SampleRate(), 11025u);
    EXPECT_EQ(copy->SampleCount(), 16538u);
    EXPECT_EQ(copy->SeekSamples(), 1105u);
    QvxExternalFileInfo* plain = new QvxExternalFileInfo(20, nullptr, "/sounds/tone.wav");
    // The plain description has the same format and path but no sound fields, so equal hashes mean
    // that the rate, counts and export name do not change the hash.
    EXPECT_EQ(copy->Hash(), plain->Hash());
    plain->Release();
    copy->Release();
    info->Release();
}
