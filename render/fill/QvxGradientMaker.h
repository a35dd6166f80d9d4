#pragma once

#include "loader/resource/QvxResourceMaker.h"
#include "render/fill/QvxGradientImage.h"

class QvxImageMaker;
class QvxTextureState;
class QvxResourceTable;

// Makes the image resource (use 2) of a gradient fill while its movie is bound: the
// FILLSTYLE reader registers every gradient fill under the movie's next generated id
// (type 5) with this maker and the gradient as data. Equal gradients of any fill, shape
// or movie share one image through the loader's resource cache. The image holder comes
// from the load's image creator; without one the resource holds no image.
class QvxGradientMaker : public QvxResourceMaker
{
public:
    static QvxGradientMaker& Instance();

    void AddRef(void* data) override;
    void Release(void* data) override;
    bool MakeResource(void* data, QvxResourceHandle* out, QvxBindContext* context, VMemoryHeap* heap) override;

    // The image resource for a gradient through the cache of `table` (made by the first
    // caller, shared with every later one), or null; one reference for the caller.
    static QvxResource* MakeImageResource(QvxGradientDef* gradient, QvxResourceTable* table,
                                          const QvxGradientParams* params, QvxImageMaker* imageMaker,
                                          QvxTextureState* rendererState, QvxLogState* log, bool threaded);
};
