/*
 * Answers tag 1004 with a warning and leaves its body unread.
 */
#include "loader/QvxExporterTagLoaders.h"

#include "loader/QvxLoadProcess.h"

void DefineGradientMapLoader(QvxLoadProcess* process, const QvxTagInfo&)
{
    process->LogWarning("Deprecated tag 1004 - DefineGradientMapLoader encountered, ignored\n");
}
