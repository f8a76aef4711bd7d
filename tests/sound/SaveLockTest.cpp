#include <gtest/gtest.h>

#include <barrier>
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

// Two windows save at the same moment, each its own patient's pair of files, as the save
// action does: the data file, then the audio file, under one lock. Whichever saves later
// must own both files.
TEST(SaveLock, ConcurrentSavesLeaveOnePatientsPair) {
    TempDir dir;
    const auto dataFile = dir / "TinnitusDaten.csv";
    const auto audioFile = dir / "MeinTinnitus.wav";
    const std::string audioPadding(1 << 20, '.');  // long enough for the saves to overlap
    constexpr int kRounds = 20;
    std::barrier step(3);  // both windows and the checker

    const auto save = [&](const std::string& patient) {
        Tinnitus tinnitus;
        tinnitus.vorname = patient;
        for (int round = 0; round < kRounds; ++round) {
            step.arrive_and_wait();
            {
                const SaveLock lock(dataFile);
                tinnitus.speichern(dataFile);
                writeFileAtomically(audioFile, patient + audioPadding);
            }
            step.arrive_and_wait();
        }
    };
    std::thread first(save, "Erika");
    std::thread second(save, "Max");
    for (int round = 0; round < kRounds; ++round) {
        step.arrive_and_wait();
        step.arrive_and_wait();
        const std::string data = readBytes(dataFile);
        // After "Vorname;", up to the line end (CR LF on Windows).
        const std::string patient = data.substr(8, data.find_first_of("\r\n") - 8);
        const std::string audio = readBytes(audioFile);
        EXPECT_EQ(audio.substr(0, audio.find('.')), patient) << "round " << round;
    }
    first.join();
    second.join();
}

}  // namespace
}  // namespace zelvaro
