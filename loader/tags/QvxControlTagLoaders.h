#pragma once

#include "kernel/math/VRectF.h"

class QvxLoadProcess;
struct QvxTagInfo;

// The control tags that the loader handles itself.
void Qvx_FrameLabelTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag);     // 43
void Qvx_ExportAssetsTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag);   // 56
void Qvx_ImportAssetsTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag);   // 57, 71
void Qvx_FileAttributesTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag); // 69
void Qvx_MetadataTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag);       // 77
void Scale9GridLoader(QvxLoadProcess* process, const QvxTagInfo& tag);            // 78
void Qvx_SetTabIndexTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag);    // 66
void Qvx_DebugIdTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag);        // 63

// A definition that can be drawn through a scale-9 grid (sprite and button definitions):
// DefineScalingGrid gives it the grid {x, y, width, height} in twips.
class QvxScale9GridTarget
{
public:
    virtual void SetScale9Grid(const VRectF& grid) = 0;

protected:
    ~QvxScale9GridTarget() = default;
};
