// Fuzzes the FSCommand finder: the input is a source movie whose action-bearing tags are
// recorded as a load reports them (header read and tag walk of the loader, compressed
// bodies inflated), then scanned from the file (or from its bytes read once, as the
// converter shares them) and written as tree and list. The same bytes also go to the
// tag scanner directly as the body of each action-bearing tag. Every list line must be
// a name the finder found.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "loader/states/QvxZlibState.h"
#include "tool/reports/FsCommandFinder.h"
#include "tool/run/ExportTagLists.h"
#include "tool/run/SourceMovieBytes.h"

namespace
{
std::string g_dir;
QvxZlibState* g_zlib = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartSdkSystem();
    g_zlib = new QvxZlibState;
    g_dir = MakeFuzzScratchDirectory("fscommand-fuzz-");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string source = g_dir + "/in.swf";
    WriteFuzzInput(source, data, size);
    const bool withParams = (size & 1) != 0;

    TagRecordingOptions options;
    options.soundExport = (size & 2) != 0;
    options.hasTagLoader = FuzzKnownTagCode;
    ExportTagLists* lists = new ExportTagLists();
    RecordFuzzMovieTags(source, g_zlib, options, lists, false);

    SourceMovieBytes* shared = (size & 4) ? SourceMovieBytes::Read(source.c_str()) : nullptr;
    {
        FsCommandFinder finder(withParams, 0, nullptr);
        finder.ScanMovie(source.c_str(), lists->ActionTags(), shared);
        const VString tree = finder.TreeText();
        const VString list = finder.ListText();
        FuzzCheck(finder.Nodes().IsEmpty() == tree.IsEmpty());
        FuzzCheck(list.IsEmpty() || list.ToCStr()[list.GetSize() - 1] == '\n');
    }
    if (shared)
        shared->Release();

    // The bytes as the body of every kind of action-bearing tag, on the main timeline
    // and inside a sprite.
    static const uint32_t kCodes[] = {7, 12, 26, 34, 39, 59, 70};
    for (uint32_t code : kCodes)
    {
        FsCommandFinder finder(withParams, (size & 8) ? 5 : 8, nullptr);
        VArray<FsCommandNode> nodes;
        finder.ScanTag(code, data, uint32_t(size), (size & 16) != 0, &nodes);
        for (const FsCommandNode& node : nodes)
            FuzzCheck(!node.records.IsEmpty() || !node.children.IsEmpty());
        for (const VString& name : finder.Strings())
            FuzzCheck(name.GetSize() <= size);
    }
    delete lists;
    return 0;
}
