#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zelvaro {

// Holds the save of one patient's pair of files (data file and WAVE file) against the
// save of another window or process, from construction to destruction: saves run one
// after the other, so the later one wins both files. The lock is taken on each folder the
// two names really lead to (through symbolic links), in a fixed order, so windows in
// different folders that share the files through links wait for each other too.
// Waits at most about two seconds for an earlier save, then throws std::runtime_error
// ("Ein anderes Fenster speichert gerade", with the folder). Leaves no file behind, and
// needs only the rights to write into and search the folders.
class SaveLock {
public:
    // `whileWaiting` runs about every 20 ms while another save holds the lock (a window
    // passes its event processing, so it answers meanwhile).
    SaveLock(const std::filesystem::path& dataFile, const std::filesystem::path& audioFile,
             std::function<void()> whileWaiting = {});
    ~SaveLock();
    SaveLock(const SaveLock&) = delete;
    SaveLock& operator=(const SaveLock&) = delete;

private:
    struct Held;
    void lockFolder(const std::filesystem::path& folder);
    void releaseAll() noexcept;
    void waitABit();

    std::function<void()> whileWaiting_;
    std::vector<std::unique_ptr<Held>> held_;
};

}  // namespace zelvaro
