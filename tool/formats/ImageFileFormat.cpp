#include "tool/formats/ImageFileFormat.h"

#include "kernel/VFile.h"
#include "loader/image/QvxImage.h"
#include "tool/MovieExporter.h"

ImageWriteState::~ImageWriteState()
{
    SetImage(nullptr);
    SetFile(nullptr);
}

void ImageWriteState::SetImage(QvxImage* newImage)
{
    if (newImage)
        newImage->AddRef();
    if (image)
        image->Release();
    image = newImage;
}

void ImageWriteState::SetFile(VFile* newFile)
{
    if (newFile)
        newFile->AddRef();
    if (file)
        file->Release();
    file = newFile;
}

const char* ImageWriteState::FilePath() const
{
    const char* path = file ? file->GetPath() : nullptr;
    return path ? path : "";
}

ImageWriteState* ImageFileFormat::PrepareImage(uint32_t id, MovieExporter* exporter, ExportedImage* record,
                                               QvxImage* image, VFile* file, int32_t kind)
{
    m_state.id = id;
    m_state.exporter = exporter;
    m_state.record = record;
    m_state.SetImage(image);
    m_state.SetFile(file);
    m_state.kind = kind;
    m_state.rescaleMode = exporter ? exporter->Settings().rescaleMode : 0;
    return &m_state;
}

void ImageFileFormat::ReleaseImage()
{
    m_state.SetImage(nullptr);
    m_state.SetFile(nullptr);
}
