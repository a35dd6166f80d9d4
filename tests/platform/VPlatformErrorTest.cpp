/*
 * Provokes failures of file and directory calls one by one and compares the text kept by
 * VPlatformError with the system's wording. A table pairs each provoking call with its expected
 * reason, and one loop runs the rows against the same temporary directory. The text is state
 * shared between the calls, apart from their own error results, so each row begins by clearing it.
 */
#include "platform/VPlatformError.h"

#include "platform/VPlatformDirectory.h"
#include "platform/VPlatformFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

// Each failing file or directory call notes the system's words for why, which stay until
// the next failure or Clear; a success notes nothing.
TEST(VPlatformErrorTest, FailedCallsNoteTheSystemsReasonUntilCleared)
{
    TempDir dir;
    dir.WriteFile("file");
    VPlatformFile::Error error;
    struct Case
    {
        const char* what;
        // True means the call failed as intended. The lambdas capture nothing, which lets them
        // convert to this plain function pointer, so the directory and the error slot come in as
        // arguments.
        bool (*fail)(const TempDir& dir, VPlatformFile::Error* error);
        const char* reason;
    };
    const Case cases[] = {
        {"open of a missing file",
         [](const TempDir& d, VPlatformFile::Error* e) {
             return !VPlatformFile::Open((d / "missing").c_str(), "rb", e);
         },
         "No such file or directory"},
        {"open of a directory",
         [](const TempDir& d, VPlatformFile::Error* e) { return !VPlatformFile::Open(d.Path().c_str(), "rb", e); },
         "Is a directory"},
        {"open of a device",
         [](const TempDir&, VPlatformFile::Error* e) { return !VPlatformFile::Open("/dev/null", "rb", e); },
         "Not a regular file"},
        {"new file below a file",
         [](const TempDir& d, VPlatformFile::Error* e) { return !VPlatformFile::CreateNew((d / "file/x").c_str(), e); },
         "Not a directory"},
        {"directory where a file is",
         [](const TempDir& d, VPlatformFile::Error*) { return !VPlatformDirectory::Create((d / "file").c_str()); },
         "Not a directory"},
        {"rename of a missing file",
         [](const TempDir& d, VPlatformFile::Error*) {
             return !VPlatformFile::Rename((d / "missing").c_str(), (d / "other").c_str());
         },
         "No such file or directory"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Two neighbouring rows expect "Not a directory": the new file below a file and the
        // directory where a file is. Without clearing, the second could pass on the text left by
        // the first.
        VPlatformError::Clear();
        EXPECT_STREQ(VPlatformError::LastText(), "");
        ASSERT_TRUE(c.fail(dir, &error));
        EXPECT_STREQ(VPlatformError::LastText(), c.reason);
        // A success after the failure leaves its reason in place.
        VPlatformFile::Handle* file = VPlatformFile::Open((dir / "file").c_str(), "rb", &error);
        ASSERT_NE(file, nullptr);
        VPlatformFile::Close(file, &error);
        EXPECT_STREQ(VPlatformError::LastText(), c.reason);
    }
}
