#pragma once

class QvxLoadProcess;
struct QvxTagInfo;

// DefineShape 1 to 4 (tags 2, 22, 32, 83) and DefineMorphShape 1 and 2 (46, 84).
void ShapeLoader(QvxLoadProcess* process, const QvxTagInfo& tag);
void ShapeMorphLoader(QvxLoadProcess* process, const QvxTagInfo& tag);
