#include "kernel/VKernel.h"
#include "tool/AlignedSysAllocator.h"
#include "tool/ImageFileFormat.h"
#include "tool/ImageFileFormatFactory.h"
#include "tool/MovieExporter.h"

// Starts the kernel with the heap "Global" the converter runs on.
static bool StartSdkSystem(VSystemAllocator* allocator)
{
    VHeapDesc desc;
    desc.flags = 0;
    desc.minAlignment = 16;
    desc.granularity = 0x4000;
    desc.reserve = 0x4000;
    desc.threshold = 0x40000;
    desc.limit = 0;
    desc.heapId = 1;
    desc.arena = 0;
    return VKernel::Startup(desc, allocator);
}

int main(int argc, char** argv)
{
    // Start-up prints its own message when it fails.
    if (!StartSdkSystem(AlignedSysAllocator::Instance()))
        return -1;
    if (argc <= 0)
    {
        VKernel::Shutdown();
        return 0;
    }

    int exitCode = 0;
    {
        MovieExporter exporter(0);
        for (uint32_t i = 0; i < ImageFormatFactoryCount(); ++i)
        {
            if (ImageFileFormat* format = ImageFormatFactoryAt(i)->Create())
                exporter.AddImageFormat(format->GetFormatCode(), format);
        }
        // Sound export needs a sound file format, which is not part of this build yet.
        exporter.SetSoundFormat(nullptr);

        if (argc == 1)
        {
            exporter.PrintUsage();
            exitCode = -1;
        }
        else if (exporter.ParseArgs(argc, argv))
        {
            exporter.ExportFiles();
        }
    }
    VKernel::Shutdown();
    return exitCode;
}
