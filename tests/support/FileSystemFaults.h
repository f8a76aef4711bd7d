#pragma once

#include <sys/types.h>

#include <functional>
#include <vector>

namespace zelvaro::testing {

// Controls for the test binary's own file system calls, which stand in for the C library's
// (the executable's definitions take precedence) and otherwise pass each call on.
namespace faults {

enum class Target { none, file, folder };

struct Flush {
    ino_t inode;
    bool folder;
};

// Every fsync since the last clearFlushes, in order.
std::vector<Flush> flushes();
void clearFlushes();
// fsync on this kind of descriptor fails with EIO.
extern Target failFlush;
// Runs just before each fsync of a file (not of a folder).
extern std::function<void()> beforeFileFlush;
// open with O_TMPFILE fails with EOPNOTSUPP, as on a file system without unnamed files.
extern bool refuseUnnamedFiles;
// Runs before each step that changes a file or folder (write, fsync, rename, link, unlink,
// ftruncate) with the step's name and its path ("(file)" or "(folder)" for fsync), and
// before each read of a regular file ("read", ""); a non-zero result fails that step with
// it as errno.
extern std::function<int(const char* step, const char* path)> beforeStep;

}  // namespace faults
}  // namespace zelvaro::testing
