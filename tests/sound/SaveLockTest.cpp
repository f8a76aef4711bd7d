#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <set>
#include <vector>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "AtomicFile.h"
#include "SaveLock.h"
#include "TempDir.h"
#include "Tinnitus.h"

namespace zelvaro {
namespace {

namespace fs = std::filesystem;
using testing::readBytes;
using testing::TempDir;

// Lets a fixed number of threads take each step together. Not std::barrier: without a
// futex (MinGW), GCC 12's libstdc++ can miss the wake-up of its waiters and hang.
class Steps {
public:
    explicit Steps(int threads) : threads_(threads) {}

    void arriveAndWait() {
        std::unique_lock lock(mutex_);
        const long step = step_;
        if (++arrived_ == threads_) {
            arrived_ = 0;
            ++step_;
            next_.notify_all();
            return;
        }
        next_.wait(lock, [&] { return step_ != step; });
    }

private:
    const int threads_;
    int arrived_ = 0;
    long step_ = 0;
    std::mutex mutex_;
    std::condition_variable next_;
};

// Two windows save at the same moment, each its own patient's pair of files, as the save
// action does: the data file, then the audio file, under one lock. Whichever saves later
// must own both files. Each window works in its own folder; in the shared case the two
// names in each folder are symbolic links into one folder elsewhere.
void saveAtTheSameMomentFromTwoFolders(bool sharedThroughLinks) {
    TempDir dir;
    const fs::path shared = dir.path();
    fs::path folders[2] = {shared, shared};
    if (sharedThroughLinks) {
        for (int i = 0; i < 2; ++i) {
            folders[i] = dir / ("fenster" + std::to_string(i));
            fs::create_directory(folders[i]);
            fs::create_symlink(shared / "TinnitusDaten.csv", folders[i] / "TinnitusDaten.csv");
            fs::create_symlink(shared / "MeinTinnitus.wav", folders[i] / "MeinTinnitus.wav");
        }
    }
    const std::string audioPadding(1 << 20, '.');  // long enough for the saves to overlap
    constexpr int kRounds = 30;
    Steps step(3);  // both windows and the checker

    std::atomic<int> failed{0};
    const auto save = [&](const std::string& patient, const fs::path& folder) {
        Tinnitus tinnitus;
        tinnitus.vorname = patient;
        const fs::path dataFile = folder / "TinnitusDaten.csv";
        const fs::path audioFile = folder / "MeinTinnitus.wav";
        for (int round = 0; round < kRounds; ++round) {
            step.arriveAndWait();
            try {
                const SaveLock lock(dataFile, audioFile);
                tinnitus.speichern(dataFile);
                writeFileAtomically(audioFile, patient + audioPadding);
            } catch (const std::exception& error) {
                ++failed;  // the other window's save still in the way: a fault here
            }
            step.arriveAndWait();
        }
    };
    std::thread first(save, "Erika", folders[0]);
    std::thread second(save, "Max", folders[1]);
    int mixed = 0;
    for (int round = 0; round < kRounds; ++round) {
        step.arriveAndWait();
        step.arriveAndWait();
        const std::string data = readBytes(shared / "TinnitusDaten.csv");
        // After "Vorname;", up to the line end (CR LF on Windows).
        const std::string patient = data.substr(8, data.find_first_of("\r\n") - 8);
        const std::string audio = readBytes(shared / "MeinTinnitus.wav");
        if (audio.substr(0, audio.find('.')) != patient) ++mixed;
    }
    first.join();
    second.join();
    EXPECT_EQ(mixed, 0) << "rounds that left one patient's data with the other's recording";
    EXPECT_EQ(failed, 0) << "saves that failed";
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(shared)) {
        names.insert(entry.path().filename().string());
    }
    std::set<std::string> expected{"MeinTinnitus.wav", "TinnitusDaten.csv"};
    if (sharedThroughLinks) expected.insert({"fenster0", "fenster1"});
    EXPECT_EQ(names, expected) << "the lock left a file beside the patient's files";
}

TEST(SaveLock, ConcurrentSavesInOneFolderLeaveOnePatientsPair) {
    saveAtTheSameMomentFromTwoFolders(false);
}

#ifndef _WIN32
TEST(SaveLock, ConcurrentSavesInTwoFoldersSharingTheFilesLeaveOnePatientsPair) {
    saveAtTheSameMomentFromTwoFolders(true);
}

TEST(SaveLock, LocksTheFoldersTheNamesLeadTo) {
    TempDir dir;
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b" / "audio");
    fs::create_symlink(dir / "b" / "TinnitusDaten.csv", dir / "a" / "TinnitusDaten.csv");
    fs::create_symlink("../b/audio/MeinTinnitus.wav", dir / "a" / "MeinTinnitus.wav");
    const SaveLock lock(dir / "a" / "TinnitusDaten.csv", dir / "a" / "MeinTinnitus.wav");
    const fs::path real = fs::canonical(dir.path());
    // A save whose files lie in either folder the links lead to waits, and gives up
    // naming that folder; the folder of the links themselves is free.
    for (const fs::path& folder : {real / "b", real / "b" / "audio"}) {
        SCOPED_TRACE(folder.string());
        try {
            const SaveLock other(folder / "x.csv", folder / "x.wav");
            ADD_FAILURE() << "the folder was not locked";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(folder.string() + "'"), std::string::npos)
                << error.what();
        }
    }
    EXPECT_NO_THROW(SaveLock(real / "a" / "x.csv", real / "a" / "x.wav"));
}

// The user's own folder that others may not list (mode 0300: write and search only).
TEST(SaveLock, NeedsOnlyTheRightsToWriteAndSearchTheFolder) {
    TempDir dir;
    const fs::path folder = dir / "privat";
    fs::create_directory(folder);
    const bool asOtherUser = ::geteuid() == 0;  // root may read any folder
    if (asOtherUser) {
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    }
    fs::permissions(folder, static_cast<fs::perms>(0300));
    const pid_t child = ::fork();
    if (child == 0) {
        if (asOtherUser && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        try {
            const SaveLock lock(folder / "TinnitusDaten.csv", folder / "MeinTinnitus.wav");
            ::_exit(0);
        } catch (const std::exception& error) {
            std::cerr << error.what() << '\n';
            ::_exit(1);
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    fs::permissions(folder, fs::perms::owner_all);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "refused (3: could not change user)";
}
#endif

// A second window of the same process, saving on the same thread, waits like any other
// and then gives up with the cause.
TEST(SaveLock, ASaveHeldLongerThanTwoSecondsFailsTheOtherWithItsCause) {
    TempDir dir;
    const auto dataFile = dir / "TinnitusDaten.csv";
    const SaveLock held(dataFile, dir / "MeinTinnitus.wav");
    const auto begin = std::chrono::steady_clock::now();
    try {
        const SaveLock second(dataFile, dir / "MeinTinnitus.wav");
        ADD_FAILURE() << "two saves held the same folder";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("Ein anderes Fenster speichert gerade"),
                  std::string::npos)
            << error.what();
    }
    const auto waited = std::chrono::steady_clock::now() - begin;
    EXPECT_GE(waited, std::chrono::milliseconds(1900));
    EXPECT_LT(waited, std::chrono::seconds(10));
}

}  // namespace
}  // namespace zelvaro
