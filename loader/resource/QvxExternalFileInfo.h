#pragma once

#include <cstdint>

#include "kernel/VRefCounted.h"
#include "kernel/text/VString.h"

struct VarArerazerInfo;

// The description of an external image or sound file that an exporter tag names. Image
// and sound descriptions extend it; the file keys of the cache hash and compare it.
class QvxExternalFileInfo : public VRefCounted
{
public:
    QvxExternalFileInfo() = default;
    QvxExternalFileInfo(uint32_t format, const VarArerazerInfo* exporterInfo, const char* fileName)
        : m_format(format), m_exporterInfo(exporterInfo), m_fileName(fileName)
    {
    }
    QvxExternalFileInfo(const QvxExternalFileInfo& other) = default;

    uint32_t Format() const { return m_format; }
    const VarArerazerInfo* ExporterInfo() const { return m_exporterInfo; }
    const VString& FileName() const { return m_fileName; }

    // String hash of the file name (no case folding) XOR the format word.
    uint32_t Hash() const { return VString::HashBytes(m_fileName.ToCStr(), m_fileName.GetSize()) ^ m_format; }

protected:
    ~QvxExternalFileInfo() override = default;

    uint32_t m_format = 1;
    // The movie's exporter information, or null when the movie has none. The movie data
    // that owns it outlives every description made while loading it.
    const VarArerazerInfo* m_exporterInfo = nullptr;
    VString m_fileName;
};
