#include "SaveLock.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>

#include <cwchar>
#include <mutex>
#include <set>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "PlatformText.h"

namespace zelvaro {
namespace fs = std::filesystem;

namespace {

// Another save takes well under a second; one held longer is stuck or a mistake.
constexpr auto kLongestWait = std::chrono::seconds(2);
constexpr const char* kBusy = "Ein anderes Fenster speichert gerade";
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

namespace {

fs::path folderOf(const fs::path& file) {
    const fs::path folder = fs::absolute(file).parent_path();
    std::error_code ignored;
    const fs::path real = fs::weakly_canonical(folder, ignored);
    return real.empty() ? folder : real;
}

// The mutex's name for a folder: Windows compares file names without regard to case.
std::wstring mutexName(const fs::path& folder) {
    std::wstring key = folder.wstring();
    CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const wchar_t c : key) {
        hash = (hash ^ static_cast<std::uint16_t>(c)) * 1099511628211ull;
    }
    wchar_t text[17];
    swprintf(text, 17, L"%016llx", static_cast<unsigned long long>(hash));
    return L"Global\\Zelvaro-save-" + std::wstring(text);
}

// A Windows mutex may be taken again by the thread that holds it; two windows of one
// process save on one thread, so this process's own saves are kept apart here.
std::mutex heldMutex;
std::set<std::wstring> heldNames;

}  // namespace

// A named mutex per folder, so nothing is left beside the patient's files; one that a
// crashed process held counts as free again.
SaveLock::SaveLock(const fs::path& dataFile) : handle_(nullptr) {
    const fs::path folder = folderOf(dataFile);
    name_ = mutexName(folder);
    const HANDLE handle = CreateMutexW(nullptr, FALSE, name_.c_str());
    if (handle == nullptr) {
        fail(folder, windowsErrorText(GetLastError()));
    }
    DWORD error = 0;
    const bool locked = retryWhileBusy([&](bool& busy) {
        {
            const std::lock_guard lock(heldMutex);
            if (heldNames.count(name_) == 0) {
                const DWORD result = WaitForSingleObject(handle, 0);
                if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) {
                    heldNames.insert(name_);
                    return true;
                }
                if (result != WAIT_TIMEOUT) {
                    error = GetLastError();
                    return false;
                }
            }
        }
        busy = true;
        return false;
    });
    if (!locked) {
        CloseHandle(handle);
        fail(folder, error != 0 ? windowsErrorText(error) : kBusy);
    }
    handle_ = handle;
}

SaveLock::~SaveLock() {
    const std::lock_guard lock(heldMutex);
    heldNames.erase(name_);
    ReleaseMutex(static_cast<HANDLE>(handle_));
    CloseHandle(static_cast<HANDLE>(handle_));
}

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
        fail(folder, error == EWOULDBLOCK || error == EINTR ? kBusy : std::strerror(error));
    }
    fd_ = fd;
}

SaveLock::~SaveLock() { ::close(fd_); }

#endif

}  // namespace zelvaro
