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
    if (ready && posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ) != 0)
        ready = false;
    posix_spawn_file_actions_destroy(&actions);
    if (!ready)
        return -1;

    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
    {
        if (errno != EINTR)
            return -1;
    }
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
    limit.rlim_cur = bytes < 0 ? limit.rlim_max : static_cast<rlim_t>(bytes);
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}
