/*
 * Adds run-time defaults to a field definition, keeping flags already set; 240 twips are 12
 * points.
 */
#include "text/QvxTextFieldCharacterDef.h"

void QvxTextFieldCharacterDef::SetDynamicDefaults()
{
    m_textColor = 0xFF000000;
    m_fontHeight = 240.0f;
    m_flags |= kQvxTextReadOnly | kQvxTextSelectable | kQvxTextUseDeviceFont | kQvxTextCsmSettings | kQvxTextRunTime;
}
