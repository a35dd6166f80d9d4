#include "sdk/SdkSystem.h"
#include "tool/MovieExporter.h"
#include "tool/formats/ImageFileFormat.h"
#include "tool/formats/ImageFileFormatFactory.h"
#include "tool/formats/WavFile.h"
#include "tool/reports/DefaultTextReport.h"
#include "tool/reports/FontListReport.h"
#include "tool/reports/FsCommandReport.h"
#include "tool/run/ImageExport.h"
#include "tool/run/SoundExport.h"
#include "tool/run/TextureExport.h"

int main(int argc, char** argv)
{
    // Start-up prints its own message when it fails.
    if (!StartSdkSystem())
        return -1;
    if (argc <= 0)
    {
        StopSdkSystem();
        return 0;
    }

    int exitCode = 0;
    {
        MovieExporter exporter(0);
        exporter.SetTextureExport(new TextureExport);
        for (uint32_t i = 0; i < ImageFormatFactoryCount(); ++i)
        {
            if (ImageFileFormat* format = ImageFormatFactoryAt(i)->Create())
                exporter.AddImageFormat(format->GetFormatCode(), format);
        }
        exporter.SetImageExport(new ImageExportRunStage);
        // Without a usable MP3 decoder the converter runs without sound export.
        WavFileFormat* wav = CreateWavFormat();
        exporter.SetSoundFormat(wav);
        if (wav)
            exporter.SetSoundExport(new SoundExportRunStage(wav));
        exporter.SetReport(kReportFsCommands, new FsCommandExportReport);
        exporter.SetReport(kReportDefaultTexts, new DefaultTextExportReport);
        exporter.SetReport(kReportFontList, new FontListExportReport);

        // Without arguments, or with a command line that cannot be read (an unknown
        // option, a misplaced file name, a value of the wrong kind), nothing is attempted:
        // exit code 255. A run that tried its files ends with 0 whatever became of them;
        // its last line on standard error counts the files that failed.
        if (argc == 1)
        {
            exporter.PrintUsage();
            exitCode = -1;
        }
        else if (exporter.ParseArgs(argc, argv))
            exporter.ExportFiles();
        else if (!exporter.HelpRequested())
            exitCode = -1;
    }
    StopSdkSystem();
    return exitCode;
}
