#pragma once

#include <sys/prctl.h>

#include <csignal>
#include <vector>

namespace zelvaro::testing {

// The arguments for posix_spawn that start `argv` with the parent-death signal set: a
// helper started by a test (sound server, recorder) ends when the test process ends, also
// when a timeout or a crash ends it before its fixtures could stop the helper.
inline std::vector<const char*> tiedToTest(std::vector<const char*> argv) {
    std::vector<const char*> tied{"setpriv", "--pdeathsig", "KILL", "--"};
    tied.insert(tied.end(), argv.begin(), argv.end());
    if (tied.back() != nullptr) tied.push_back(nullptr);
    return tied;
}

// For a child started another way: call in the child before it runs the program.
inline void dieWithParent() { ::prctl(PR_SET_PDEATHSIG, SIGKILL); }

}  // namespace zelvaro::testing
