#pragma once

#include <cstdint>

#include "kernel/text/VString.h"
#include "loader/resource/QvxCacheKey.h"
#include "loader/resource/QvxExternalFileInfo.h"
#include "loader/resource/QvxResource.h"

class QvxFileOpener;
class QvxLogState;
class QvxResourceTable;
class QvxSoundSample;
struct QvxExternalSoundFields;

// A sound as a movie resource (type 0x404): the binding holds it and the exporter visits
// it. Embedded sounds have no cache key; sounds of external files are shared through
// the resource cache under their sound-file key.
class QvxSoundResource : public QvxResource
{
public:
    static const uint16_t kMovieSoundUse = 4;

    // Takes a reference to `sample`.
    QvxSoundResource(QvxSoundSample* sample, const QvxCacheKey& key, uint16_t use = kMovieSoundUse);

    QvxSoundSample* Sample() const { return m_sample; }
    uint16_t Use() const { return m_use; }

    QvxCacheKey CacheKey() const override { return m_key; }
    uint16_t TypeCode() const override { return uint16_t(kQvxResourceSound | m_use); }

protected:
    ~QvxSoundResource() override;

private:
    QvxSoundSample* m_sample;
    QvxCacheKey m_key;
    uint16_t m_use;
};

// The description of a sound file named by a DefineExternalSound tag. Its file name is
// the name as the tag gives it until the loader replaces it with the resolved path.
class QvxExternalSoundInfo : public QvxExternalFileInfo
{
public:
    QvxExternalSoundInfo(const QvxExternalSoundFields& fields, const VarArerazerInfo* exporterInfo);
    QvxExternalSoundInfo(const QvxExternalSoundInfo& other) = default;

    void SetFileName(const char* path) { m_fileName = path; }

    uint16_t ResourceUse() const { return m_resourceUse; }
    const VString& ExportName() const { return m_exportName; }
    // The tag's third and fourth 16-bit fields (bits per sample and channels, as the
    // converter writes them).
    uint16_t Value3() const { return m_value3; }
    uint16_t Value4() const { return m_value4; }
    uint32_t SampleRate() const { return m_sampleRate; }
    uint32_t SampleCount() const { return m_sampleCount; }
    uint32_t SeekSamples() const { return m_seekSamples; }

protected:
    ~QvxExternalSoundInfo() override = default;

private:
    uint16_t m_resourceUse = QvxSoundResource::kMovieSoundUse;
    VString m_exportName;
    uint16_t m_value3 = 0;
    uint16_t m_value4 = 0;
    uint32_t m_sampleRate = 0;
    uint32_t m_sampleCount = 0;
    uint32_t m_seekSamples = 0;
};

// The resource of an external sound file, made once per file opener and path through
// the resource cache's table: `info` names the file by its resolved path. The file is
// opened only to see that it is there; the sound's data stays in it. A file that does
// not open fails the cache's slot with "Failed to load sound '<path>'", which the log
// also gets, and the answer is false; a later load tries the file again. With a resource
// `*out` holds one reference.
bool Qvx_LoadExternalSound(QvxExternalSoundInfo* info, QvxFileOpener* fileOpener, QvxResourceTable* table,
                           QvxLogState* log, QvxResource** out);
