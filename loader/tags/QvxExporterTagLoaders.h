#pragma once

#include <cstdint>

class QvxLoadProcess;
class QvxResourceHandle;
struct QvxTagInfo;

// The exporter tags of an exported movie (codes 1001 to 1009; ExporterInfo, 1000, is read
// by the header reader; FontTextureInfo, 1002, is the font part's). The load process hands them over only for movies in the
// exported format.
void DefineExternalImage(QvxLoadProcess* process, const QvxTagInfo& tag);             // 1001
void DefineExternalGradientImage(QvxLoadProcess* process, const QvxTagInfo& tag);     // 1003
void DefineGradientMapLoader(QvxLoadProcess* process, const QvxTagInfo& tag);         // 1004
void Qvx_DefineImageRegionTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag);  // 1008
void DefineExternalImage2(QvxLoadProcess* process, const QvxTagInfo& tag);            // 1009

// Registers an image file that an exporter tag names as a resource the binding reads
// (format: the detected-format code, 1 for the movie's recorded image format; width and
// height 0 for the file's own). The file name must stay in the movie's directory: any
// other is refused with a warning. The handle goes to `out` (may be null). False when
// nothing was registered.
bool Qvx_AddExternalImage(QvxResourceHandle* out, QvxLoadProcess* process, uint32_t id, const char* fileName,
                          const char* exportName, uint32_t format, uint16_t width, uint16_t height, uint8_t flags);
