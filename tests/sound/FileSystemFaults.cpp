#include "FileSystemFaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <mutex>

namespace zelvaro::testing::faults {

namespace {
std::mutex mutex;
std::vector<Flush> recorded;
}  // namespace

std::vector<Flush> flushes() {
    const std::lock_guard lock(mutex);
    return recorded;
}

void clearFlushes() {
    const std::lock_guard lock(mutex);
    recorded.clear();
}

void record(Flush flush) {
    const std::lock_guard lock(mutex);
    recorded.push_back(flush);
}
Target failFlush = Target::none;
bool refuseUnnamedFiles = false;
std::function<void()> beforeFileFlush;

}  // namespace zelvaro::testing::faults

using namespace zelvaro::testing;

extern "C" int fsync(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) == 0) {
        const bool folder = S_ISDIR(status.st_mode);
        if (!folder && faults::beforeFileFlush) {
            faults::beforeFileFlush();
        }
        faults::record({status.st_ino, folder});
        if (faults::failFlush == (folder ? faults::Target::folder : faults::Target::file)) {
            errno = EIO;
            return -1;
        }
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, unsigned));
        va_end(arguments);
    }
    if ((flags & O_TMPFILE) == O_TMPFILE && faults::refuseUnnamedFiles) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}
