/*
 * Makes a one-frame clip, setting the count before FinishLoading copies it.
 */
#include "player/QvxSpriteDefinition.h"

void QvxSpriteDefinition::InitAsEmptyClip()
{
    m_declaredFrameCount = 1;
    FinishLoading();
}
