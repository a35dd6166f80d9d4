#include "text/QvxTextTagLoaders.h"

#include <algorithm>
#include <cstring>

#include "kernel/heap/VMemoryHeap.h"
#include "loader/QvxPartMakers.h"
#include "loader/loading/QvxLoadProcess.h"
#include "loader/movie/QvxMovieLoadData.h"
#include "loader/resource/QvxResource.h"
#include "loader/stream/QvxStream.h"
#include "loader/tags/QvxTagLoaderTables.h"
#include "text/QvxFormatPool.h"
#include "text/QvxStaticTextCharacterDef.h"
#include "text/edit/QvxClipboardState.h"
#include "text/edit/QvxEditKeyBindings.h"
#include "text/field/QvxTextFieldCharacterDef.h"

namespace
{
// Reads the rest of the innermost open tag (nothing when no tag is open) into a block of
// the global heap and runs `read` over a memory stream of it. The outer stream ends at the
// tag's end. The copy grows with the bytes that are really there, so a header declaring
// gigabytes in a short file costs no more than the file: reads past the copy's end give
// zeros, as reads past the tag's data did. False when the copy could not be made.
template <class Read>
bool ReadRestOfTag(QvxStream& stream, QvxParseOptions* options, Read&& read)
{
    constexpr size_t kFirstBlock = 64 * 1024;
    const int64_t left = stream.GetTagDepth() > 0 ? stream.TagBytesLeft() : 0;
    uint8_t* copy = nullptr;
    size_t copied = 0;
    size_t capacity = 0;
    while (int64_t(copied) < left)
    {
        if (copied == capacity)
        {
            const size_t wanted = size_t(std::min<int64_t>(left, std::max<int64_t>(int64_t(capacity) * 2, kFirstBlock)));
            void* grown = copy ? VMemory::GlobalHeap->Realloc(copy, wanted)
                               : VMemory::GlobalHeap->Alloc(wanted, &VAllocInfo::General);
            if (!grown)
            {
                if (copy)
                    VMemory::GlobalHeap->Free(copy);
                return false;
            }
            copy = static_cast<uint8_t*>(grown);
            capacity = wanted;
        }
        const size_t want = capacity - copied;
        const size_t got = stream.ReadBytes(copy + copied, want);
        copied += got;
        if (got < want)
        {
            // The data ends inside the tag: go on from the tag's end, as a whole read would.
            stream.Seek(stream.TagEndOffset());
            break;
        }
    }
    QvxStream body(copy, copied, stream.GetLogger(), options);
    read(body);
    if (copy)
        VMemory::GlobalHeap->Free(copy);
    return true;
}

const char* GridFitName(uint32_t gridFit)
{
    switch (gridFit)
    {
    case 0:
        return "None";
    case 1:
        return "Pixel";
    case 2:
        return "LCD";
    default:
        return "Unknown";
    }
}
} // namespace

bool Qvx_ReadStaticTextTag(QvxStream& stream, QvxParseOptions* options, QvxMovieLoadData* data, uint32_t tagCode,
                           QvxStaticTextCharacterDef* definition)
{
    bool stored = false;
    const bool copied =
        ReadRestOfTag(stream, options, [&](QvxStream& body) { stored = definition->Read(body, data, tagCode); });
    return copied && stored;
}

bool Qvx_ReadEditTextTag(QvxStream& stream, QvxParseOptions* options, QvxMovieLoadData* data,
                         QvxTextFieldCharacterDef* definition)
{
    return ReadRestOfTag(stream, options, [&](QvxStream& body) { definition->Read(body, data); });
}

void Qvx_ReadCsmTextSettingsTag(QvxStream& stream, QvxMovieLoadData* data)
{
    const uint32_t id = stream.ReadU16();
    const uint32_t flagType = stream.ReadBits(2);
    const uint32_t gridFit = stream.ReadBits(3);
    const float thickness = stream.ReadFloat();
    const float sharpness = stream.ReadFloat();
    if (stream.IsParseTraceOn())
    {
        stream.TraceParse("CSMTextSettings, id = %d\n", int(id));
        stream.TraceParse("  FlagType = %s, GridFit = %s\n", flagType ? "Internal" : "System", GridFitName(gridFit));
        stream.TraceParse("  Thinkness = %f, Sharpnesss = %f\n", double(thickness), double(sharpness));
    }
    QvxResourceHandle handle;
    if (!data || !data->HandleById(&handle, id))
        return;
    QvxResource* resource = handle.GetResource();
    if (!resource)
        return;
    switch (resource->TypeCode() & 0xFF00)
    {
    case kQvxResourceEditText:
        static_cast<QvxTextFieldCharacterDef*>(resource)->AddFlags(kQvxTextCsmSettings);
        break;
    case kQvxResourceStaticText:
        static_cast<QvxStaticTextCharacterDef*>(resource)->AddFlags(QvxStaticTextCharacterDef::kCsmSettings);
        break;
    default:
        break;
    }
}

// --- Tag loaders ---------------------------------------------------------------------

namespace
{
// Files a definition under its id on the main timeline; inside a DefineSprite it is read
// but dropped. The loader's reference is released either way.
void Register(QvxLoadProcess* process, uint32_t id, QvxResource* definition)
{
    if (process->IsMainTimeline())
        process->GetLoadData()->AddHandle(id, definition);
    definition->Release();
}
} // namespace

void Qvx_StaticTextTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag)
{
    QvxStream& stream = *process->GetCurrentStream();
    const uint32_t id = stream.ReadU16();
    QvxMovieLoadData* data = process->GetLoadData();
    QvxStaticTextCharacterDef* definition = new (data->Heap()) QvxStaticTextCharacterDef;
    if (!definition)
        return;
    process->LogParse("TextCharacter, id = %d\n", int(id));
    Qvx_ReadStaticTextTag(stream, process->GetParseOptions(), data, tag.TagType, definition);
    Register(process, id, definition);
}

void Qvx_EditTextTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag)
{
    (void)tag;
    QvxStream& stream = *process->GetCurrentStream();
    const uint32_t id = stream.ReadU16();
    QvxMovieLoadData* data = process->GetLoadData();
    QvxTextFieldCharacterDef* definition = new (data->Heap()) QvxTextFieldCharacterDef;
    if (!definition)
        return;
    process->LogParse("EditTextChar, id = %d\n", int(id));
    Qvx_ReadEditTextTag(stream, process->GetParseOptions(), data, definition);
    Register(process, id, definition);
}

void Qvx_CSMTextSettingsTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag)
{
    (void)tag;
    Qvx_ReadCsmTextSettingsTag(*process->GetCurrentStream(), process->GetLoadData());
}

namespace
{
QvxCharacterDefinition* MakeDefaultTextField(VMemoryHeap* heap)
{
    QvxTextFieldCharacterDef* field = new (heap) QvxTextFieldCharacterDef;
    if (field)
        field->SetDynamicDefaults();
    return field;
}
} // namespace

void Qvx_RegisterTextTagLoaders()
{
    Qvx_PartMakers().defaultTextField = MakeDefaultTextField;
    QvxFormatPool::InstallMovieMaker();
    Qvx_PartMakers().clipboard = []() -> QvxState* { return new QvxClipboardState; };
    Qvx_PartMakers().editKeyBindings = []() -> QvxState* { return QvxEditKeyBindings::CreateDefault(); };
    Qvx_RegisterTagLoader(kQvxTagDefineText, Qvx_StaticTextTagLoader);
    Qvx_RegisterTagLoader(kQvxTagDefineText2, Qvx_StaticTextTagLoader);
    Qvx_RegisterTagLoader(kQvxTagDefineEditText, Qvx_EditTextTagLoader);
    Qvx_RegisterTagLoader(kQvxTagCsmTextSettings, Qvx_CSMTextSettingsTagLoader);
}
