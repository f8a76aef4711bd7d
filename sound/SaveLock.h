#pragma once

#include <filesystem>
#include <string>

#include "Tinnitus.h"

namespace zelvaro {

// Holds the save of one patient's pair of files (data file and WAVE file) against the
// save of another window or process in the same folder, from construction to
// destruction: saves run one after the other, so the later one wins both files.
// Waits at most about two seconds for an earlier save, then throws std::runtime_error
// ("Ein anderes Fenster speichert gerade", with the folder). Leaves no file behind.
class SaveLock {
public:
    explicit SaveLock(const std::filesystem::path& dataFile = kDatenDatei);
    ~SaveLock();
    SaveLock(const SaveLock&) = delete;
    SaveLock& operator=(const SaveLock&) = delete;

private:
#ifdef _WIN32
    void* handle_;
    std::wstring name_;
#else
    int fd_;
#endif
};

}  // namespace zelvaro
