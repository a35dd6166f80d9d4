/*
 * Makes a new atlas packer for each call, all from the one copy of the packing parameters taken at
 * construction.
 */
#include "loader/image/QvxImagePackingState.h"

QvxImagePackingState::QvxImagePackingState(const QvxPackingParams& params)
    : QvxState(kQvxStateImagePacking), m_params(params)
{
}

QvxAtlasPacker* QvxImagePackingState::CreatePacker(uint32_t* idCounter, QvxImageMaker* imageMaker,
                                                   const QvxImageCreationRecord& record)
{
    return new QvxAtlasPacker(m_params, idCounter, imageMaker, record);
}
