/*
 * Keeps one process-wide maker pointer, null until installed; a later install replaces it.
 */
#include "player/QvxFormatPoolBase.h"

namespace
{
QvxFormatPoolBase::Maker s_maker = nullptr;
} // namespace

void QvxFormatPoolBase::InstallMaker(Maker maker)
{
    s_maker = maker;
}

QvxFormatPoolBase::Maker QvxFormatPoolBase::GetMaker()
{
    return s_maker;
}
