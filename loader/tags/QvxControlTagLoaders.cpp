/*
 * Reads the small control tags and records what they say in the load data, the sprite being read
 * or the load process. Each loader takes its fields from the stream in the order the tag stores
 * them, so a field without use is still read to reach the next one. The loaders return nothing: a
 * failure shows as a log line or simply as a missing effect. Exports and scale-9 grids look up an
 * id the load data must already know, while imports register new ids to be bound later.
 */
#include "loader/tags/QvxControlTagLoaders.h"

#include <cstring>
#include <new>

#include "kernel/heap/VMemoryHeap.h"
#include "loader/bind/QvxImportCommand.h"
#include "loader/loading/QvxLoadReportSink.h"
#include "loader/loading/QvxLoadProcess.h"
#include "loader/movie/QvxMovieLoadData.h"
#include "loader/resource/QvxResource.h"
#include "loader/resource/QvxResourceHandle.h"
#include "loader/tags/QvxTagCode.h"

void Qvx_FrameLabelTagLoader(QvxLoadProcess* process, const QvxTagInfo&)
{
    VString label;
    // The label is read before its destination is chosen. Inside a sprite without a sink it is
    // dropped.
    process->GetCurrentStream()->ReadCString(label);
    if (process->IsMainTimeline())
        process->GetLoadData()->LabelCurrentFrame(label.ToCStr(), process->GetLog());
    else if (QvxSpriteFrameSink* sprite = process->GetSpriteSink())
        sprite->AddFrameLabel(label.ToCStr(), process->GetLog());
}

void Qvx_ExportAssetsTagLoader(QvxLoadProcess* process, const QvxTagInfo&)
{
    QvxStream* stream = process->GetCurrentStream();
    uint32_t count = stream->ReadU16();
    process->LogParse("  export: count = %d\n", int(count));
    QvxMovieLoadData* data = process->GetLoadData();
    for (uint32_t i = 0; i < count; ++i)
    {
        // An entry is at least an id and a terminating NUL.
        if (stream->TagBytesLeft() < 3)
        {
            // Entries read before this point stay exported; only the missing ones are given up.
            process->LogWarning("Warning: ExportAssets declares %u entries but holds %u\n", count, i);
            break;
        }
        uint32_t id = stream->ReadU16();
        VString name;
        stream->ReadCString(name);
        process->LogParse("  export: id = %d, name = %s\n", int(id), name.ToCStr());
        // An unknown id costs only its own entry: id and name are already consumed, so the loop
        // goes on at the next one.
        QvxResourceHandle handle;
        if (data->HandleById(&handle, id))
            data->AddExport(name.ToCStr(), handle);
        else
            process->LogError("Export error: don't know how to export QvxResource '%s'\n", name.ToCStr());
    }
}

void Qvx_ImportAssetsTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag)
{
    QvxStream* stream = process->GetCurrentStream();
    QvxMovieLoadData* data = process->GetLoadData();
    VString url;
    stream->ReadCString(url);
    if (tag.TagType == kQvxTagImportAssets2)
    {
        // These two bytes stand between the url and the count in the newer tag. Their values are
        // dropped, but without the reads the count would be taken from them.
        stream->ReadU8();
        stream->ReadU8();
    }
    uint32_t count = stream->ReadU16();
    process->LogParse(tag.TagType == kQvxTagImportAssets2 ? "  importAssets2: SourceUrl = %s, count = %d\n"
                                        : "  importAssets: SourceUrl = %s, count = %d\n",
                      url.ToCStr(), int(count));

    void* block = data->Arena().Alloc(sizeof(QvxImportRecord));
    if (!block)
    {
        process->LogError("Error: QvxLoader - out of memory for the imports of '%s'\n", url.ToCStr());
        return;
    }
    // The record is built in the load data's arena, so nothing here deletes it, not even when the
    // symbol list is cut short.
    QvxImportRecord* record = new (block) QvxImportRecord;
    record->url = url;
    record->frameIndex = data->LoadedFrameCount();
    for (uint32_t i = 0; i < count; ++i)
    {
        // The smallest symbol takes 3 bytes, 2 of id and 1 of NUL, so a count of 65535 over a
        // short tag ends here early.
        if (stream->TagBytesLeft() < 3)
        {
            process->LogWarning("Warning: ImportAssets declares %u symbols but holds %u\n", count, i);
            break;
        }
        QvxImportRecord::Symbol symbol;
        symbol.id = stream->ReadU16();
        stream->ReadCString(symbol.name);
        process->LogParse("  import: id = %d, name = %s\n", int(symbol.id), symbol.name.ToCStr());
        QvxResourceHandle handle;
        // A symbol whose id gets no deferred handle is left out of the record, since it would have
        // no bind index to resolve.
        if (!data->AddDeferredHandle(&handle, symbol.id))
            continue;
        symbol.bindIndex = handle.GetBindIndex();
        record->symbols.PushBack(symbol);
    }
    // The record is handed over with its symbols complete, and before its importIndex is read for
    // the command below. If the command's allocation fails, the import stays registered without
    // one.
    process->AddImport(record);

    if (void* command = data->Arena().Alloc(sizeof(QvxImportCommand)))
        process->AppendInitActionCommand(new (command) QvxImportCommand(record->importIndex));
}

void Qvx_FileAttributesTagLoader(QvxLoadProcess* process, const QvxTagInfo&)
{
    uint32_t flags = process->ReadU16();
    // The whole flag word is stored first; what follows only traces it.
    process->GetLoadData()->SetFileAttributes(flags);
    if (flags == 0 || !process->IsParseTraceOn())
        return;
    process->LogParse("  fileAttr:");
    // The first name printed follows a space and a later one a comma: 0x11 gives "
    // UseNetwork,HasMetadata", 0x10 alone " HasMetadata".
    char separator = ' ';
    if (flags & 0x01)
    {
        process->LogParse("%cUseNetwork", separator);
        separator = ',';
    }
    if (flags & 0x10)
        process->LogParse("%cHasMetadata", separator);
    process->LogParse("\n");
}

void Qvx_MetadataTagLoader(QvxLoadProcess* process, const QvxTagInfo&)
{
    QvxStream* stream = process->GetCurrentStream();
    int64_t length = stream->TagBytesLeft();
    // The cap leaves room for the terminator: the length and the length plus 1 both fit in 32
    // bits.
    if (length > int64_t(UINT32_MAX) - 1)
        length = int64_t(UINT32_MAX) - 1;
    char* text = static_cast<char*>(VMemory::GlobalHeap->Alloc(size_t(length) + 1, &VAllocInfo::General));
    if (!text)
    {
        process->LogError("Error: QvxLoader - out of memory for %lld bytes of metadata\n", (long long)length);
        return;
    }
    if (length > 0)
        stream->ReadBytes(text, size_t(length));
    text[length] = 0;
    // The buffer is freed a few lines below, so StoreMetadata must not hold on to the pointer.
    process->GetLoadData()->StoreMetadata(text, uint32_t(length));
    process->LogParse("  metadata: %.255s\n", text);
    VMemory::GlobalHeap->Free(text);
}

void Scale9GridLoader(QvxLoadProcess* process, const QvxTagInfo&)
{
    QvxStream* stream = process->GetCurrentStream();
    uint32_t id = stream->ReadU16();
    VRectF rect;
    stream->ReadRectangle(&rect);
    process->LogParse("Scale9GridLoader, id=%d, x=%d, y=%d, w=%d, h=%d\n", int(id), int(rect.left), int(rect.top),
                      int(rect.right), int(rect.bottom));
    // Written as a negated comparison, the test refuses an empty grid and NaN edges as well as
    // reversed ones. The message divides by 20 to turn twips into pixels.
    if (!(rect.right > rect.left))
    {
        process->LogWarning("Scale9Grid has negative width %f\n", double((rect.right - rect.left) / 20.0f));
        return;
    }
    if (!(rect.bottom > rect.top))
    {
        process->LogWarning("Scale9Grid has negative height %f\n", double((rect.bottom - rect.top) / 20.0f));
        return;
    }
    QvxResourceHandle handle;
    // Only a handle that already holds a resource can take a grid; other kinds are passed over
    // without a message.
    if (!process->GetLoadData()->HandleById(&handle, id) || handle.GetKind() != QvxResourceHandle::kResource)
        return;
    QvxResource* resource = handle.GetResource();
    if (!resource)
        return;
    // The high byte of the type code tells the family, 0x84 for sprites and 0x81 for buttons.
    // Those that implement QvxScale9GridTarget get the edges turned into a size: left 100 and
    // right 500 become x 100, width 400.
    uint16_t type = resource->TypeCode();
    bool sprite = type >= 0x8400 && type <= 0x84FF;
    bool button = type >= 0x8100 && type <= 0x81FF;
    if (!sprite && !button)
        return;
    if (auto* target = dynamic_cast<QvxScale9GridTarget*>(resource))
        target->SetScale9Grid(VRectF{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top});
}

void Qvx_SetTabIndexTagLoader(QvxLoadProcess* process, const QvxTagInfo&)
{
    process->ReadU16(); // depth
    process->ReadU16(); // tab index
    process->LogParse("SetTabIndex (unused) \n");
}

void Qvx_DebugIdTagLoader(QvxLoadProcess* process, const QvxTagInfo&)
{
    uint8_t bytes[16] = {};
    process->GetCurrentStream()->ReadBytes(bytes, sizeof bytes);
    // Room for two digits from each of the 16 bytes and the NUL. A byte below 16 gives one digit,
    // so 0x0A 0x1F is written "a1f" and the text may be shorter than 32.
    char text[33] = {};
    size_t length = 0;
    static const char digits[] = "0123456789abcdef";
    for (uint8_t byte : bytes)
    {
        if (byte >= 16)
            text[length++] = digits[byte >> 4];
        text[length++] = digits[byte & 15];
    }
    text[length] = 0;
    QvxLoadReportSink* server = QvxLoadReportSink::Current();
    if (!server)
        return;
    uint32_t handle = server->AddSwdHandle(text, process->GetLoadData()->Url().ToCStr());
    // The number is only carried in a pointer-sized field; it is no address and must not be
    // dereferenced.
    process->GetLoadData()->SetDebugIdHandle(reinterpret_cast<void*>(uintptr_t(handle)));
}
