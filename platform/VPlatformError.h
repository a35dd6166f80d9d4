#pragma once

// Why the last call of the platform layer on the file system failed in the calling
// thread, in the system's own words, for the messages that report the failure. The
// platform's file and directory calls note each failure here; a caller clears the note
// before the work whose failure it will report, so that an older failure (or a failure
// that did not come from the system at all) is never given as the reason.
namespace VPlatformError
{
void Clear();
// Notes the system's error number of a call that has just failed.
void Note(int systemError);
// Notes a reason the system has no number for ("Not a regular file").
void NoteText(const char* text);
// The system's words for the failure noted last ("No such file or directory",
// "Permission denied", "No space left on device"); "" when none was noted since Clear.
const char* LastText();
}
