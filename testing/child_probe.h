// SPDX-License-Identifier: MIT
// For tests of waits that must have a bound: a Unix socket that takes
// connections and never answers them, and a probe run in a child process
// of its own, which an alarm ends should it hang, with what it said on
// standard error.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace layer::testing {

// A listening Unix socket at path that is never accepted from: connections
// to it are made (the kernel's backlog) and never answered. -1 on failure.
inline int ListenSilently(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

struct ChildRun {
    bool exited = false;  // false: ended by a signal (the alarm: it hung)
    int status = -1;  // the exit status, or the signal that ended it
    std::string said;  // its standard error
};

// probe in a forked child with its standard error in stderrPath; its
// return value is the child's exit status.
inline ChildRun RunInChild(const std::string& stderrPath, const std::function<int()>& probe,
                           unsigned alarmSeconds = 30) {
    ChildRun run;
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(alarmSeconds);
        const int err = ::open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (err >= 0) ::dup2(err, 2);
        const int status = probe();
        std::fflush(stderr);
        std::_Exit(status);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return run;
    run.exited = WIFEXITED(status);
    run.status = run.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    std::ifstream in(stderrPath);
    std::ostringstream text;
    text << in.rdbuf();
    run.said = text.str();
    return run;
}

}  // namespace layer::testing
