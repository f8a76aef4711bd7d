#include "SaveLock.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <windows.h>

#include <cwchar>
#include <mutex>
#include <set>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "LinkWalk.h"
#include "SaveNames.h"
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

// The folder a file name really leads to: symbolic links to the file are followed (the
// file itself need not exist), and the folder's own path is made canonical.
fs::path realFolderOf(fs::path file) {
    try {
        file = followLinks(file);
    } catch (const std::runtime_error&) {
        // The save itself says what is wrong with the link; the lock takes its folder.
    }
    std::error_code noFolder;
    fs::path folder = fs::absolute(file, noFolder).parent_path();
    if (noFolder) {
        // The working folder was deleted while the program ran: nothing can be saved there.
        throw std::runtime_error(files::goneFolderText(file.parent_path().empty()
                                                           ? fs::path(".")
                                                           : file.parent_path()));
    }
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(folder, error);
    return error || canonical.empty() ? folder : canonical;
}

}  // namespace

#ifdef _WIN32

namespace {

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
struct SaveLock::Held {
    HANDLE mutex = nullptr;
    std::wstring name;
};

void SaveLock::lockFolder(const fs::path& folder) {
    auto held = std::make_unique<Held>(Held{nullptr, mutexName(folder)});
    held->mutex = CreateMutexW(nullptr, FALSE, held->name.c_str());
    if (held->mutex == nullptr) {
        fail(folder, windowsErrorText(GetLastError()));
    }
    const auto end = std::chrono::steady_clock::now() + kLongestWait;
    DWORD error = 0;
    for (;;) {
        {
            const std::lock_guard lock(heldMutex);
            if (heldNames.count(held->name) == 0) {
                const DWORD result = WaitForSingleObject(held->mutex, 0);
                if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) {
                    heldNames.insert(held->name);
                    held_.push_back(std::move(held));
                    return;
                }
                if (result != WAIT_TIMEOUT) {
                    error = GetLastError();
                    break;
                }
            }
        }
        if (std::chrono::steady_clock::now() >= end) {
            break;
        }
        waitABit();
    }
    CloseHandle(held->mutex);
    fail(folder, error != 0 ? windowsErrorText(error) : kBusy);
}

void SaveLock::releaseAll() noexcept {
    const std::lock_guard lock(heldMutex);
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
        heldNames.erase((*it)->name);
        ReleaseMutex((*it)->mutex);
        CloseHandle((*it)->mutex);
    }
    held_.clear();
}

#else

// Two locks per folder, both gone with the process that held them and neither leaving a
// file: an abstract socket named after the folder's device and inode, which any process
// on the machine can take whatever its rights on the folder (write and search suffice),
// and an flock on the folder itself where it can be read, which also holds on a network
// file system shared with other machines.
struct SaveLock::Held {
    int socket = -1;
    int folder = -1;
};

namespace {

void closeHeld(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

void SaveLock::lockFolder(const fs::path& folder) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) {
        fail(folder, std::strerror(errno));
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const int length = std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1,
                                     "zelvaro-save-%llx-%llx",
                                     static_cast<unsigned long long>(status.st_dev),
                                     static_cast<unsigned long long>(status.st_ino));
    const auto addressLength =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);

    const auto end = std::chrono::steady_clock::now() + kLongestWait;
    for (;;) {
        Held held;
        int error = 0;
        held.socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (held.socket < 0) {
            fail(folder, std::strerror(errno));
        }
        bool busy = false;
        if (::bind(held.socket, reinterpret_cast<const sockaddr*>(&address), addressLength) != 0) {
            error = errno;
            busy = error == EADDRINUSE;
        } else {
            held.folder = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (held.folder >= 0) {
                if (::flock(held.folder, LOCK_EX | LOCK_NB) != 0) {
                    error = errno;
                    busy = error == EWOULDBLOCK || error == EINTR;
                }
            } else if (errno != EACCES) {
                error = errno;
            }
        }
        if (error == 0) {
            held_.push_back(std::make_unique<Held>(held));
            return;
        }
        closeHeld(held.folder);
        closeHeld(held.socket);
        if (!busy) {
            fail(folder, std::strerror(error));
        }
        if (std::chrono::steady_clock::now() >= end) {
            fail(folder, kBusy);
        }
        waitABit();
    }
}

void SaveLock::releaseAll() noexcept {
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
        closeHeld((*it)->folder);
        closeHeld((*it)->socket);
    }
    held_.clear();
}

#endif

void SaveLock::waitABit() {
    if (whileWaiting_) {
        whileWaiting_();  // the window answers while another save finishes
    }
    std::this_thread::sleep_for(kRetryInterval);
}

SaveLock::SaveLock(const fs::path& dataFile, const fs::path& audioFile,
                   std::function<void()> whileWaiting)
    : whileWaiting_(std::move(whileWaiting)) {
    std::vector<fs::path> folders = {realFolderOf(dataFile), realFolderOf(audioFile)};
    // One order for every save, so that two saves never each hold what the other waits for.
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    try {
        for (const fs::path& folder : folders) {
            lockFolder(folder);
        }
    } catch (...) {
        releaseAll();
        throw;
    }
}

SaveLock::~SaveLock() { releaseAll(); }

}  // namespace zelvaro
