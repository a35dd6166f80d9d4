/*
 * Keeps one process-wide packer pointer, null until installed and replaced by later installs.
 */
#include "loader/QvxFontTexturePacker.h"

namespace
{
QvxFontTexturePacker* s_packer = nullptr;
}

QvxFontTexturePacker* QvxFontTexturePacker::Installed()
{
    return s_packer;
}

void QvxFontTexturePacker::Install(QvxFontTexturePacker* packer)
{
    s_packer = packer;
}
