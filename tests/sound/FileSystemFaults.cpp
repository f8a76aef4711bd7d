/*
 * Replaces the C library's file calls with versions that consult test hooks and then make the raw
 * system call. A hook can refuse a step by returning an errno value, upon which the wrapper
 * returns -1 and the kernel is not asked. Flushes are also recorded in a list under a mutex, so
 * that a test can read which inodes were flushed and in what order.
 */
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

// Returns a copy made under the lock, so the caller can walk it while other threads go on
// flushing.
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
std::function<int(const char*, const char*)> beforeStep;

}  // namespace zelvaro::testing::faults

using namespace zelvaro::testing;

namespace {

// Returns whether the step may go on; else errno is set.
bool stepAllowed(const char* step, const char* path) {
    // An empty hook lets the step pass. Otherwise 0 means go on and any other value becomes errno:
    // a hook returning ENOSPC makes write() return -1 with ENOSPC.
    if (!faults::beforeStep) return true;
    if (const int error = faults::beforeStep(step, path); error != 0) {
        errno = error;
        return false;
    }
    return true;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t size) {
    // Only regular files count: the test's own output goes on as it is.
    struct stat status {};
    if (faults::beforeStep && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        !stepAllowed("write", "")) {
        return -1;
    }
    // The raw system call is needed here: calling ::write would enter this function again.
    return ::syscall(SYS_write, fd, data, size);
}

extern "C" ssize_t read(int fd, void* data, size_t size) {
    struct stat status {};
    if (faults::beforeStep && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        !stepAllowed("read", "")) {
        return -1;
    }
    return ::syscall(SYS_read, fd, data, size);
}

extern "C" int ftruncate(int fd, off_t length) {
    if (!stepAllowed("ftruncate", "")) return -1;
    return static_cast<int>(::syscall(SYS_ftruncate, fd, length));
}

extern "C" int rename(const char* from, const char* to) {
    if (!stepAllowed("rename", to)) return -1;
    return static_cast<int>(::syscall(SYS_rename, from, to));
}

extern "C" int link(const char* from, const char* to) {
    if (!stepAllowed("link", to)) return -1;
    return static_cast<int>(::syscall(SYS_link, from, to));
}

// Reported as "link" too, so a hook sees one step name for both ways of linking.
extern "C" int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    if (!stepAllowed("link", to)) return -1;
    return static_cast<int>(::syscall(SYS_linkat, fromFolder, from, toFolder, to, flags));
}

extern "C" int unlink(const char* path) {
    if (!stepAllowed("unlink", path)) return -1;
    return static_cast<int>(::syscall(SYS_unlink, path));
}

extern "C" int fsync(int fd) {
    struct stat status {};
    const bool known = ::fstat(fd, &status) == 0;
    if (!stepAllowed("fsync", known && S_ISDIR(status.st_mode) ? "(folder)" : "(file)")) {
        return -1;
    }
    if (known) {
        const bool folder = S_ISDIR(status.st_mode);
        // Runs before the flush is recorded and without the mutex held, so the hook may call
        // flushes() and does not yet find this one there.
        if (!folder && faults::beforeFileFlush) {
            faults::beforeFileFlush();
        }
        // Recorded before the failure below, so a flush that fails with EIO is in the list too.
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
    // The mode argument is there only when a file may be created. O_TMPFILE contains the bits of
    // O_DIRECTORY, so the whole mask is compared; a plain nonzero test would also match opening a
    // folder.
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
