#include "platform/VPlatformFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/VPlatformError.h"

namespace VPlatformFile
{
static FILE* AsStream(Handle* h) { return reinterpret_cast<FILE*>(h); }

// The portable class of a failed call's error; the system's own reason is noted for the
// messages that report it.
static Error FromErrno(int e)
{
    VPlatformError::Note(e);
    switch (e)
    {
    case ENOENT: return Error::NotFound;
    case EACCES:
    case EPERM:
    case EISDIR: return Error::AccessDenied;
    case ENOSPC: return Error::DiskFull;
    default: return Error::IoError;
    }
}

static Kind KindOf(const struct stat& st)
{
    if (S_ISREG(st.st_mode))
        return Kind::Regular;
    if (S_ISDIR(st.st_mode))
        return Kind::Directory;
    if (S_ISLNK(st.st_mode))
        return Kind::Link;
    return Kind::Other;
}

Handle* Open(const char* path, const char* mode, Error* error)
{
    return OpenExamined(path, mode, error, nullptr, nullptr, nullptr);
}

// The open(2) flags of an fopen mode text ("rb", "r+b", "wb", "w+b", "ab", "a+b"), and
// whether the file is emptied once it is known to be a regular one. False for any other
// text.
static bool FlagsOfMode(const char* mode, int* flags, bool* truncate)
{
    bool update = false;
    for (const char* p = mode + 1; *p; ++p)
    {
        if (*p == '+')
            update = true;
        else if (*p != 'b')
            return false;
    }
    *truncate = false;
    switch (mode[0])
    {
    case 'r': *flags = update ? O_RDWR : O_RDONLY; return true;
    case 'w':
        *flags = (update ? O_RDWR : O_WRONLY) | O_CREAT;
        *truncate = true;
        return true;
    case 'a': *flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; return true;
    default: return false;
    }
}

// Opens `path` with the open(2) `flags` and keeps it only when it is a regular file. The
// open never waits: a FIFO without a writer or a device would otherwise hold the caller
// for ever, so it is made non-blocking, examined by its descriptor and closed again
// unless it is a regular file, whose descriptor is then made blocking as usual. No
// device becomes the controlling terminal, and no descriptor outlives an exec (plug-ins
// and helpers must not inherit open inputs). -1 on failure, with the cause in *error: a
// directory, FIFO, device or socket is AccessDenied.
static int OpenRegular(const char* path, int flags, struct stat* st, Error* error)
{
    errno = 0;
    const int fd = path ? open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666) : -1;
    if (fd < 0)
    {
        // A link at the last step, where links are not followed, reports ELOOP.
        *error = !path ? Error::NotFound
                 : errno == ELOOP && (flags & O_NOFOLLOW) ? Error::AccessDenied
                                                           : FromErrno(errno);
        return -1;
    }
    const bool examined = fstat(fd, st) == 0;
    if (!examined || !S_ISREG(st->st_mode))
    {
        if (!examined)
            VPlatformError::Note(errno);
        else if (S_ISDIR(st->st_mode))
            VPlatformError::Note(EISDIR);
        else
            VPlatformError::NoteText("Not a regular file");
        close(fd);
        *error = Error::AccessDenied;
        return -1;
    }
    const int status = fcntl(fd, F_GETFL);
    if (status == -1 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1)
    {
        *error = FromErrno(errno);
        close(fd);
        return -1;
    }
    *error = Error::None;
    return fd;
}

// The runtime's stream over an open descriptor, which it owns from then on; null (the
// descriptor closed) when none can be made.
static Handle* StreamOf(int fd, const char* mode, Error* error)
{
    errno = 0;
    FILE* f = fdopen(fd, mode);
    if (!f)
    {
        *error = FromErrno(errno ? errno : ENOMEM);
        close(fd);
        return nullptr;
    }
    *error = Error::None;
    return reinterpret_cast<Handle*>(f);
}

Handle* OpenExamined(const char* path, const char* mode, Error* error, Kind* kind, Identity* identity,
                     Status* status)
{
    int flags = 0;
    bool truncate = false;
    if (!mode || !FlagsOfMode(mode, &flags, &truncate))
    {
        *error = Error::IoError;
        return nullptr;
    }
    struct stat st;
    const int fd = OpenRegular(path, flags, &st, error);
    if (fd < 0)
        return nullptr;
    // Only a regular file is emptied, once it is known to be one.
    if (truncate && st.st_size != 0)
    {
        if (ftruncate(fd, 0) != 0)
        {
            *error = FromErrno(errno);
            close(fd);
            return nullptr;
        }
        st.st_size = 0;
    }
    Handle* file = StreamOf(fd, mode, error);
    if (!file)
        return nullptr;
    if (kind)
        *kind = Kind::Regular;
    if (identity)
    {
        identity->device = static_cast<uint64_t>(st.st_dev);
        identity->inode = static_cast<uint64_t>(st.st_ino);
    }
    if (status)
    {
        status->modifyTime = static_cast<int64_t>(st.st_mtime);
        status->accessTime = static_cast<int64_t>(st.st_atime);
        status->size = static_cast<int64_t>(st.st_size);
    }
    return file;
}

Handle* CreateNew(const char* path, Error* error)
{
    // "x" makes the runtime create exclusively (O_EXCL), which never follows a link at
    // the path; "e" closes the descriptor on exec. A file made that way is a new empty
    // regular file, so it needs no examination.
    errno = 0;
    FILE* f = path ? fopen(path, "wbxe") : nullptr;
    if (!f)
    {
        const int e = errno ? errno : ENOENT;
        const Error mapped = FromErrno(e);
        *error = e == EEXIST ? Error::AccessDenied : mapped;
        return nullptr;
    }
    *error = Error::None;
    return reinterpret_cast<Handle*>(f);
}

int DescriptorOf(Handle* file) { return fileno(AsStream(file)); }

void SetUnbuffered(Handle* file) { setvbuf(AsStream(file), nullptr, _IONBF, 0); }

size_t ReadDirect(Handle* file, void* buffer, size_t count, Error* error)
{
    const int fd = fileno(AsStream(file));
    for (;;)
    {
        errno = 0;
        const ssize_t got = read(fd, buffer, count);
        if (got >= 0)
        {
            *error = Error::None;
            return static_cast<size_t>(got);
        }
        if (errno != EINTR)
        {
            *error = FromErrno(errno);
            return 0;
        }
    }
}

Handle* OpenReadNoFollow(const char* path, Error* error)
{
    struct stat st;
    const int fd = OpenRegular(path, O_RDONLY | O_NOFOLLOW, &st, error);
    return fd < 0 ? nullptr : StreamOf(fd, "rb", error);
}

bool Close(Handle* file, Error* error)
{
    errno = 0;
    if (fclose(AsStream(file)) != 0)
    {
        *error = FromErrno(errno);
        return false;
    }
    *error = Error::None;
    return true;
}

size_t Read(Handle* file, void* buffer, size_t count, Error* error)
{
    FILE* f = AsStream(file);
    errno = 0;
    size_t got = fread(buffer, 1, count, f);
    *error = Error::None;
    if (got < count && ferror(f))
    {
        *error = FromErrno(errno);
        clearerr(f);
    }
    else if (got < count)
    {
        // End of file is no error; clear it so that later writes and seeks start afresh.
        clearerr(f);
    }
    return got;
}

size_t Write(Handle* file, const void* bytes, size_t count, Error* error)
{
    FILE* f = AsStream(file);
    errno = 0;
    size_t put = fwrite(bytes, 1, count, f);
    *error = Error::None;
    if (put < count)
    {
        *error = FromErrno(errno ? errno : EIO);
        clearerr(f);
    }
    return put;
}

bool Flush(Handle* file, Error* error)
{
    errno = 0;
    if (fflush(AsStream(file)) != 0)
    {
        *error = FromErrno(errno);
        clearerr(AsStream(file));
        return false;
    }
    *error = Error::None;
    return true;
}

int64_t Tell(Handle* file, Error* error)
{
    errno = 0;
    off_t pos = ftello(AsStream(file));
    if (pos < 0)
    {
        *error = FromErrno(errno);
        return -1;
    }
    *error = Error::None;
    return static_cast<int64_t>(pos);
}

bool Seek(Handle* file, int64_t offset, int origin, Error* error)
{
    int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    errno = 0;
    if (fseeko(AsStream(file), static_cast<off_t>(offset), whence) != 0)
    {
        *error = FromErrno(errno);
        return false;
    }
    *error = Error::None;
    return true;
}

bool GetStatus(const char* path, Status* out)
{
    struct stat st;
    if (!path || stat(path, &st) != 0)
        return false;
    out->modifyTime = static_cast<int64_t>(st.st_mtime);
    out->accessTime = static_cast<int64_t>(st.st_atime);
    out->size = static_cast<int64_t>(st.st_size);
    return true;
}

Kind GetKind(const char* path, bool followLinks, Identity* identity)
{
    return Examine(path, followLinks, identity, nullptr);
}

Kind Examine(const char* path, bool followLinks, Identity* identity, Status* status)
{
    struct stat st;
    if (!path || (followLinks ? stat(path, &st) : lstat(path, &st)) != 0)
        return Kind::Missing;
    if (identity)
    {
        identity->device = static_cast<uint64_t>(st.st_dev);
        identity->inode = static_cast<uint64_t>(st.st_ino);
    }
    if (status)
    {
        status->modifyTime = static_cast<int64_t>(st.st_mtime);
        status->accessTime = static_cast<int64_t>(st.st_atime);
        status->size = static_cast<int64_t>(st.st_size);
    }
    return KindOf(st);
}

Handle* OpenRead(const char* path, Error* error)
{
    struct stat st;
    const int fd = OpenRegular(path, O_RDONLY, &st, error);
    return fd < 0 ? nullptr : StreamOf(fd, "rb", error);
}

// The descriptor of a new file `prefix` + a unique suffix, opened for writing; -1 when
// none can be made.
static int CreateUniqueDescriptor(const char* prefix, char* path, size_t size)
{
    static unsigned counter = 0;
    if (!prefix || !path || size == 0)
        return -1;
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        ++counter;
        const int n = snprintf(path, size, "%s.%ld-%u.tmp", prefix, static_cast<long>(getpid()), counter);
        if (n < 0 || static_cast<size_t>(n) >= size)
            return -1;
        // O_EXCL with O_CREAT never opens through an existing name, links included.
        const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

bool CreateUnique(const char* prefix, char* path, size_t size)
{
    const int fd = CreateUniqueDescriptor(prefix, path, size);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

Handle* CreateUniqueOpen(const char* prefix, char* path, size_t size, Error* error)
{
    errno = 0;
    const int fd = CreateUniqueDescriptor(prefix, path, size);
    if (fd < 0)
    {
        *error = FromErrno(errno ? errno : ENAMETOOLONG);
        return nullptr;
    }
    // "w" on a descriptor truncates nothing: the file is new and empty.
    FILE* f = fdopen(fd, "wb");
    if (!f)
    {
        *error = FromErrno(errno);
        close(fd);
        unlink(path);
        return nullptr;
    }
    *error = Error::None;
    return reinterpret_cast<Handle*>(f);
}

bool Rename(const char* from, const char* to)
{
    if (from && to && rename(from, to) == 0)
        return true;
    VPlatformError::Note(from && to ? errno : ENOENT);
    return false;
}

bool Remove(const char* path) { return path && unlink(path) == 0; }
}
