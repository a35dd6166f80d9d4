/*
 * Runs a child program to its end, and sets resource limits on the calling process itself. Run
 * lists the child's standard streams and directory as file actions, lets posix_spawn carry them
 * out in the child, then turns the wait status into one number. The two limit functions read the
 * current pair of limits and change only the soft one, so the soft limit can be moved again later,
 * up to the hard one.
 */
#include "platform/VPlatformProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

int VPlatformProcess::Run(const char* const* argv, const char* workingDirectory, const char* stdoutPath,
                          const char* stderrPath)
{
    if (!argv || !argv[0] || !stdoutPath || !stderrPath)
        return -1;
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    const int flags = O_WRONLY | O_CREAT | O_TRUNC;
    // The output files are opened before the change of directory so that their paths
    // stay relative to the caller.
    bool ready = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
                 posix_spawn_file_actions_addopen(&actions, 1, stdoutPath, flags, 0666) == 0 &&
                 posix_spawn_file_actions_addopen(&actions, 2, stderrPath, flags, 0666) == 0 &&
                 (!workingDirectory || posix_spawn_file_actions_addchdir_np(&actions, workingDirectory) == 0);
    pid_t pid = 0;
    // posix_spawn takes argv[0] as a path and does not search PATH. It returns its error code
    // rather than setting errno, hence the test against 0.
    if (ready && posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ) != 0)
        ready = false;
    posix_spawn_file_actions_destroy(&actions);
    if (!ready)
        return -1;

    int status = 0;
    // A signal handled by this process can interrupt the wait; the child is still running then, so
    // the wait starts again.
    while (waitpid(pid, &status, 0) < 0)
    {
        if (errno != EINTR)
            return -1;
    }
    // A child that calls exit(3) gives 3; one ended by a signal has no exit code and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool VPlatformProcess::LimitFileSize(long long bytes)
{
    // Past the cap the system would stop the process with SIGXFSZ; ignored, the write
    // fails with EFBIG as on a full disk.
    signal(SIGXFSZ, bytes < 0 ? SIG_DFL : SIG_IGN);
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return false;
    // The hard limit is the highest value a process may set without privileges, so lifting the cap
    // goes up to it.
    limit.rlim_cur = bytes < 0 ? limit.rlim_max : static_cast<rlim_t>(bytes);
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

bool VPlatformProcess::LimitAddressSpaceGrowth(long long bytes)
{
    // The first field of statm is the mapped size in pages.
    int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[128] = {};
    ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0)
        return false;
    unsigned long long pages = 0;
    // Stops at the first character that is not a digit: "2500 900" gives 2500.
    for (ssize_t i = 0; i < got && text[i] >= '0' && text[i] <= '9'; ++i)
        pages = pages * 10 + static_cast<unsigned long long>(text[i] - '0');
    long pageSize = sysconf(_SC_PAGESIZE);
    if (pages == 0 || pageSize <= 0 || bytes < 0)
        return false;
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0)
        return false;
    // With 2500 pages of 4096 bytes and 1048576 bytes of growth the limit is 10240000 + 1048576 =
    // 11288576.
    limit.rlim_cur = static_cast<rlim_t>(pages * static_cast<unsigned long long>(pageSize) +
                                         static_cast<unsigned long long>(bytes));
    // setrlimit refuses a soft limit above the hard one, so the growth allowed may be less than
    // asked for.
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max)
        limit.rlim_cur = limit.rlim_max;
    return setrlimit(RLIMIT_AS, &limit) == 0;
}
