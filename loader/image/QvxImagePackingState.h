#pragma once

#include <cstdint>

#include "loader/image/QvxAtlasPacker.h"
#include "loader/states/QvxState.h"

class QvxImageMaker;
struct QvxImageCreationRecord;

// Image packing (state id 32): installed by a host that wants the bitmaps of the movies it
// loads packed into shared textures while they are bound. Its presence makes every load
// bind once, at the end. It carries the packing parameters and makes one packer per bind.
class QvxImagePackingState : public QvxState
{
public:
    explicit QvxImagePackingState(const QvxPackingParams& params);

    // A packer for one bind with one reference, made from the global heap; null without
    // memory. The arguments are those of the QvxAtlasPacker constructor.
    virtual QvxAtlasPacker* CreatePacker(uint32_t* idCounter, QvxImageMaker* imageMaker,
                                         const QvxImageCreationRecord& record);

    const QvxPackingParams& GetParams() const { return m_params; }

protected:
    ~QvxImagePackingState() override = default;

private:
    QvxPackingParams m_params;
};
