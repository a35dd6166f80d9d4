/*
 * Puts loaders for the two action tags into the tag tables; each one only logs its tag's code as
 * skipped and takes nothing from the tag's body.
 */
#include "script/vm/VASActionTagLoaders.h"

#include "loader/QvxLoadProcess.h"
#include "loader/QvxTagLoaderTables.h"

void Qvx_DoActionTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag)
{
    process->LogParse("  %s: tag %u skipped\n", "Qvx_DoActionTagLoader", tag.TagType);
}

void Qvx_DoInitActionTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag)
{
    process->LogParse("  %s: tag %u skipped\n", "Qvx_DoInitActionTagLoader", tag.TagType);
}

void VAS_RegisterActionTagLoaders()
{
    Qvx_RegisterTagLoader(kQvxTagDoAction, Qvx_DoActionTagLoader);
    Qvx_RegisterTagLoader(kQvxTagDoInitAction, Qvx_DoInitActionTagLoader);
}
