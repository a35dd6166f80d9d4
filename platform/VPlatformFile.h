#pragma once

#include <cstddef>
#include <cstdint>

// Files of the C runtime's buffered streams. Paths are UTF-8 (the system's own byte
// form); positions and sizes are 64-bit.
//
// Every open by path takes a regular file only, and never waits to do so: a FIFO, a
// device, a socket or a directory is refused (AccessDenied) before anything is read or
// written, and a FIFO with no writer or a slow device cannot hold the caller.
namespace VPlatformFile
{
// The portable classes of the runtime errors the kernel reports.
enum class Error
{
    None,
    NotFound,     // ENOENT
    AccessDenied, // EACCES, EPERM, and anything but a regular file opened as one
    IoError,      // any other
    DiskFull,     // ENOSPC
};

struct Handle;

// `mode` is an fopen mode text ("rb", "r+b", "wb", "w+b", "ab", "a+b"). Null on failure,
// with the cause in *error. Only a regular file opens (links are followed); "w" modes
// empty it only once it is known to be one.
Handle* Open(const char* path, const char* mode, Error* error);
// Opens an existing regular file for reading ("rb") without following a symbolic link
// at the path's last step: a link, a directory or anything else that is not a regular
// file is refused (AccessDenied, NotFound when nothing is there).
Handle* OpenReadNoFollow(const char* path, Error* error);
// False when the runtime reported an error on closing; the handle is gone either way.
bool Close(Handle* file, Error* error);

// Bytes read; a short count at the end of the file leaves *error None.
size_t Read(Handle* file, void* buffer, size_t count, Error* error);
size_t Write(Handle* file, const void* bytes, size_t count, Error* error);
bool Flush(Handle* file, Error* error);

// -1 on failure.
int64_t Tell(Handle* file, Error* error);
// origin: 0 start, 1 current, 2 end.
bool Seek(Handle* file, int64_t offset, int origin, Error* error);

struct Status
{
    int64_t modifyTime = 0; // seconds since 1970
    int64_t accessTime = 0;
    int64_t size = 0;
};
// False when the path cannot be examined.
bool GetStatus(const char* path, Status* out);

// What a path names, and which file it is (device and inode): two paths name one file
// when their identities are equal, whatever their spelling.
enum class Kind
{
    Missing, // nothing, or it cannot be examined
    Regular,
    Directory,
    Link,    // only when links are not followed
    Other,   // a FIFO, device or socket
};
struct Identity
{
    uint64_t device = 0;
    uint64_t inode = 0;
};
// With `followLinks` a link is examined through to its target.
Kind GetKind(const char* path, bool followLinks, Identity* identity);
// The same examination, with the status of what the path names as well (when given and
// something is there).
Kind Examine(const char* path, bool followLinks, Identity* identity, Status* status);
// Opens a file for reading ("rb") and reports nothing of it: for a path whose examination
// the caller has made already. Anything but a regular file is still refused.
Handle* OpenRead(const char* path, Error* error);

// Open, with the opened file's kind (always Regular: nothing else opens), identity and
// status (any may be null) taken from the examination Open makes of it anyway: no
// second query by path is needed.
Handle* OpenExamined(const char* path, const char* mode, Error* error, Kind* kind, Identity* identity,
                     Status* status);
// The system's descriptor of an open file, for the platform code that hands files to a
// library of the system (mapped font files).
int DescriptorOf(Handle* file);
// Makes a new file at `path` and opens it for writing, never through an existing name
// or link: null, with the cause in *error, when anything is there already or nothing
// can be made. Nothing more is asked of the system than the making itself.
Handle* CreateNew(const char* path, Error* error);
// Lets writes and reads of `file` go straight to the system, with no buffer of the
// runtime in between (nor the query the runtime makes to size one): for a file that is
// written in large pieces only. Call before anything is read or written.
void SetUnbuffered(Handle* file);
// One read of the system straight into `buffer`, for a file nothing has been read from
// through the runtime: on a regular file a count below `count` marks the end of the
// file, with no further call to learn it.
size_t ReadDirect(Handle* file, void* buffer, size_t count, Error* error);

// Makes a new empty file `prefix` + a unique suffix, never through an existing name or
// link, with the ordinary permissions of a new file; its path goes to *path (a buffer of
// `size` bytes). False when none can be made.
bool CreateUnique(const char* prefix, char* path, size_t size);
// The same file made and opened for writing in one step, so that no second open by
// name can reach anything else: null (nothing left behind, the cause in *error) when
// none can be made.
Handle* CreateUniqueOpen(const char* prefix, char* path, size_t size, Error* error);
// Replaces `to` by `from` in one step (a link at `to` is replaced, not followed).
bool Rename(const char* from, const char* to);
// False when nothing was removed.
bool Remove(const char* path);
}
