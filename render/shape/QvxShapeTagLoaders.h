#pragma once

class QvxLoadProcess;
struct QvxTagInfo;

// DefineShape 1 to 4 (tags 2, 22, 32, 83) and DefineMorphShape 1 and 2 (46, 84).
void ShapeLoader(QvxLoadProcess* process, const QvxTagInfo& tag);
void ShapeMorphLoader(QvxLoadProcess* process, const QvxTagInfo& tag);

// Installs the shape loaders in the loader's tag tables and the gradient maker in its
// makers; called once at start-up.
void Qvx_RegisterRenderTagLoaders();
