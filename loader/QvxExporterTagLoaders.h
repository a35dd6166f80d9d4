#pragma once

class QvxLoadProcess;
struct QvxTagInfo;

// The exporter tags of an exported movie (codes 1001 to 1009; ExporterInfo, 1000, is read
// by the header reader). The load process hands them over only for movies in the
// exported format.
void DefineExternalImage(QvxLoadProcess* process, const QvxTagInfo& tag);             // 1001
void FontTextureInfo(QvxLoadProcess* process, const QvxTagInfo& tag);                 // 1002
void DefineExternalGradientImage(QvxLoadProcess* process, const QvxTagInfo& tag);     // 1003
void DefineGradientMapLoader(QvxLoadProcess* process, const QvxTagInfo& tag);         // 1004
void Qvx_DefineImageRegionTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag);  // 1008
void DefineExternalImage2(QvxLoadProcess* process, const QvxTagInfo& tag);            // 1009
