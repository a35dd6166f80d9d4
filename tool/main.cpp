#include "kernel/VKernel.h"
#include "tool/DefaultTextReport.h"
#include "tool/FontListReport.h"
#include "tool/ImageFileFormat.h"
#include "tool/ImageFileFormatFactory.h"
#include "tool/MovieExporter.h"
#include "tool/SdkSystem.h"

int main(int argc, char** argv)
{
    // Start-up prints its own message when it fails.
    if (!StartSdkSystem())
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
        exporter.SetReport(kReportDefaultTexts, new DefaultTextExportReport);
        exporter.SetReport(kReportFontList, new FontListExportReport);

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
