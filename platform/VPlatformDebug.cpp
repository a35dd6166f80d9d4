/*
 * Discards text meant for a debugger; the cast marks it as used.
 */
#include "platform/VPlatformDebug.h"

void VPlatformDebug::Output(const char* text) { (void)text; }
