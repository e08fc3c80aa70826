#pragma once
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tollvane::test {

// Runs `body` in a forked child whose files cannot grow past `limitBytes`, with SIGXFSZ ignored: a write past the
// limit fails with EFBIG, as one on a full disk fails with ENOSPC, wherever the writer meets it (its write, or the
// flush of a buffer it kept). The child's exit status is what `body` returns; -1 when it did not exit.
inline int runWithFileSizeLimit(rlim_t limitBytes, const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit { };
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = limitBytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(body());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace tollvane::test
