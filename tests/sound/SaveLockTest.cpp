#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "AtomicFile.h"
#include "SaveLock.h"
#include "TempDir.h"
#include "Tinnitus.h"

namespace zelvaro {
namespace {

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
// must own both files.
TEST(SaveLock, ConcurrentSavesLeaveOnePatientsPair) {
    TempDir dir;
    const auto dataFile = dir / "TinnitusDaten.csv";
    const auto audioFile = dir / "MeinTinnitus.wav";
    const std::string audioPadding(1 << 20, '.');  // long enough for the saves to overlap
    constexpr int kRounds = 20;
    Steps step(3);  // both windows and the checker

    const auto save = [&](const std::string& patient) {
        Tinnitus tinnitus;
        tinnitus.vorname = patient;
        for (int round = 0; round < kRounds; ++round) {
            step.arriveAndWait();
            {
                const SaveLock lock(dataFile);
                tinnitus.speichern(dataFile);
                writeFileAtomically(audioFile, patient + audioPadding);
            }
            step.arriveAndWait();
        }
    };
    std::thread first(save, "Erika");
    std::thread second(save, "Max");
    for (int round = 0; round < kRounds; ++round) {
        step.arriveAndWait();
        step.arriveAndWait();
        const std::string data = readBytes(dataFile);
        // After "Vorname;", up to the line end (CR LF on Windows).
        const std::string patient = data.substr(8, data.find_first_of("\r\n") - 8);
        const std::string audio = readBytes(audioFile);
        EXPECT_EQ(audio.substr(0, audio.find('.')), patient) << "round " << round;
    }
    first.join();
    second.join();
    EXPECT_EQ(dir.entryCount(), 2u) << "the lock left a file beside the patient's files";
}

// A second window of the same process, saving on the same thread, waits like any other
// and then gives up with the cause.
TEST(SaveLock, ASaveHeldLongerThanTwoSecondsFailsTheOtherWithItsCause) {
    TempDir dir;
    const auto dataFile = dir / "TinnitusDaten.csv";
    const SaveLock held(dataFile);
    const auto begin = std::chrono::steady_clock::now();
    try {
        const SaveLock second(dataFile);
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
