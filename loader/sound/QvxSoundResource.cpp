/*
 * Wraps sound samples as movie resources and loads external sound files through the resource
 * cache. In Qvx_LoadExternalSound the caller that gets a new slot probes the file, builds file
 * reference, sample and resource, and settles the slot; other callers take their result from the
 * lookup. Sample and resource each add a reference to what they wrap, so the builder drops its own
 * once the next layer is made.
 */
#include "loader/sound/QvxSoundResource.h"

#include "kernel/file/VFile.h"
#include "loader/loading/QvxFileOpener.h"
#include "loader/resource/QvxResourceTable.h"
#include "loader/sound/QvxSoundData.h"
#include "loader/sound/QvxSoundSample.h"
#include "loader/sound/QvxSoundTagReader.h"
#include "loader/states/QvxLogState.h"

QvxSoundResource::QvxSoundResource(QvxSoundSample* sample, const QvxCacheKey& key, uint16_t use)
    : m_sample(sample), m_key(key), m_use(use)
{
    if (m_sample)
        m_sample->AddRef();
}

QvxSoundResource::~QvxSoundResource()
{
    if (m_sample)
        m_sample->Release();
}

QvxExternalSoundInfo::QvxExternalSoundInfo(const QvxExternalSoundFields& fields, const VarArerazerInfo* exporterInfo)
    : QvxExternalFileInfo(fields.format, exporterInfo, fields.fileName.ToCStr()), m_exportName(fields.exportName),
      m_value3(fields.value3), m_value4(fields.value4), m_sampleRate(fields.sampleRate),
      m_sampleCount(fields.sampleCount), m_seekSamples(fields.seekSamples)
{
}

// The sound of a file that opened: its reference, sample and resource.
static QvxSoundResource* MakeFileSound(QvxExternalSoundInfo* info, const QvxCacheKey& key)
{
    // Only the path and the numbers from the tag go in here; no sample data is read.
    QvxSoundFileRef* file = new QvxSoundFileRef(info->FileName().ToCStr(), info->SampleRate(), info->SampleCount(), false);
    if (!file)
        return nullptr;
    file->SetSeekSamples(int32_t(info->SeekSamples()));
    QvxSoundSample* sample = file->Path() ? new QvxSoundSample(file) : nullptr;
    // Dropped on both paths: a sample made above holds its own reference, and without one this
    // release lets the file reference go.
    file->Release();
    if (!sample)
        return nullptr;
    QvxSoundResource* resource = new QvxSoundResource(sample, key, info->ResourceUse());
    sample->Release();
    return resource;
}

bool Qvx_LoadExternalSound(QvxExternalSoundInfo* info, QvxFileOpener* fileOpener, QvxResourceTable* table,
                           QvxLogState* log, QvxResource** out)
{
    VString failure("Failed to load sound '");
    failure += info->FileName().ToCStr();
    failure += "'";

    QvxCacheKey key = QvxCacheKey::MakeSoundFileKey(fileOpener, info);
    QvxCacheLookup lookup;
    QvxResource* resource = nullptr;
    VString text;
    // Without a table nothing is opened: the other branch leaves the resource null, and the call
    // logs the failure and answers false.
    if (table && table->BeginLookup(key, &lookup) == QvxCacheLookup::kNewSlot)
    {
        VFile* file = fileOpener ? fileOpener->OpenFile(info->FileName().ToCStr(), 0x21, 0666) : nullptr;
        const bool opened = file && file->IsOpen();
        // The open state is noted before this release, because the file object may not be used
        // after it.
        if (file)
            file->Release();
        if (opened)
            resource = MakeFileSound(info, key);
        // A new slot is settled either way, also when the file opened but its sound could not be
        // built, because other lookups of the same key may be waiting for the outcome.
        if (resource)
            lookup.Slot()->Resolve(resource);
        else
        {
            lookup.Slot()->Fail(failure.ToCStr());
            text = failure;
        }
    }
    else
    {
        resource = table ? lookup.WaitForResource() : nullptr;
        if (!resource)
            text = lookup.ErrorText(failure.ToCStr());
    }
    if (!resource)
    {
        QvxLogState::LogError(log, "Error: %s\n", text.ToCStr());
        return false;
    }
    *out = resource;
    return true;
}
