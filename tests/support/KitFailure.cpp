/*
 * Sends the kit's failure messages through one process-wide handler, which is never null because
 * setting null restores the default writer.
 */
#include "tests/support/KitFailure.h"

#include <cstdio>

namespace
{
void WriteToStandardError(const std::string& message) { fprintf(stderr, "%s\n", message.c_str()); }

KitFailureHandler g_handler = WriteToStandardError;
}

void SetKitFailureHandler(KitFailureHandler handler) { g_handler = handler ? handler : WriteToStandardError; }

void ReportKitFailure(const std::string& message) { g_handler(message); }
