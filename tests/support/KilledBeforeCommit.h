#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

#include "FileSystemFaults.h"

namespace zelvaro::testing {

// Runs `save` in a child process that is killed just before the save's commit (the removal
// of its journal): the new files are in place, and the journal says how the old ones come
// back. Returns whether the child was killed there.
inline bool killedBeforeCommit(const std::function<void()>& save) {
    const pid_t child = ::fork();
    if (child == 0) {
        faults::beforeStep = [](const char* step, const char* path) {
            if (std::string(step) == "unlink" && std::string(path).ends_with(".zelvaro-journal")) {
                ::raise(SIGKILL);
            }
            return 0;
        };
        save();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace zelvaro::testing
