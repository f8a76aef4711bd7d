#include "SaveLock.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "PlatformText.h"

namespace zelvaro {
namespace fs = std::filesystem;

namespace {

constexpr auto kLongestWait = std::chrono::seconds(60);
constexpr auto kRetryInterval = std::chrono::milliseconds(20);

[[noreturn]] void fail(const fs::path& what, const std::string& cause) {
    throw std::runtime_error("Speichern kann nicht gesperrt werden '" + utf8Text(what) +
                             "': " + cause);
}

// Tries `attempt` until it succeeds, it fails for another reason than a lock held
// elsewhere, or kLongestWait has passed; a held lock shows as `busy`.
template <class Attempt>
bool retryWhileBusy(Attempt attempt) {
    const auto end = std::chrono::steady_clock::now() + kLongestWait;
    for (;;) {
        bool busy = false;
        if (attempt(busy)) {
            return true;
        }
        if (!busy || std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(kRetryInterval);
    }
}

}  // namespace

#ifdef _WIN32

// A folder handle cannot carry a byte-range lock, so a small lock file beside the data
// file does; it stays there for the next save.
SaveLock::SaveLock(const fs::path& dataFile) : handle_(INVALID_HANDLE_VALUE) {
    fs::path lockFile = dataFile;
    lockFile += ".lock";
    const HANDLE handle = CreateFileW(lockFile.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        fail(lockFile, windowsErrorText(GetLastError()));
    }
    DWORD error = 0;
    const bool locked = retryWhileBusy([&](bool& busy) {
        OVERLAPPED whole{};
        if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                       &whole)) {
            return true;
        }
        error = GetLastError();
        busy = error == ERROR_LOCK_VIOLATION;
        return false;
    });
    if (!locked) {
        CloseHandle(handle);
        fail(lockFile, windowsErrorText(error));
    }
    handle_ = handle;
}

SaveLock::~SaveLock() { CloseHandle(static_cast<HANDLE>(handle_)); }

#else

namespace {

fs::path folderOf(const fs::path& file) {
    const fs::path folder = file.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

}  // namespace

// The lock is an flock on the folder itself, so no lock file is left in it. flock belongs
// to the open file description: two windows of one process exclude each other too.
SaveLock::SaveLock(const fs::path& dataFile) : fd_(-1) {
    const fs::path folder = folderOf(dataFile);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        fail(folder, std::strerror(errno));
    }
    int error = 0;
    const bool locked = retryWhileBusy([&](bool& busy) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        error = errno;
        busy = error == EWOULDBLOCK || error == EINTR;
        return false;
    });
    if (!locked) {
        ::close(fd);
        fail(folder, std::strerror(error));
    }
    fd_ = fd;
}

SaveLock::~SaveLock() { ::close(fd_); }

#endif

}  // namespace zelvaro
