#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "SignalAnalysis.h"
#include "TiedToTest.h"

extern char** environ;

namespace zelvaro::testing {

// Records what the sound server plays, from its default sink's monitor, with parec
// (32-bit float, 44100 Hz, stereo). Stops recording when destroyed or on stop().
class MonitorCapture {
public:
    explicit MonitorCapture(std::filesystem::path file) : file_(std::move(file)) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, file_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const auto argv = tiedToTest({"parec", "--device=@DEFAULT_MONITOR@", "--raw",
                                      "--format=float32le", "--rate=44100", "--channels=2",
                                      "--latency-msec=20"});
        const int error = posix_spawnp(&pid_, argv[0], &actions, nullptr,
                                       const_cast<char* const*>(argv.data()), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) {
            throw std::runtime_error(std::string("parec: ") + std::strerror(error));
        }
        // parec needs a moment to connect before anything is played.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

    ~MonitorCapture() { stop(); }

    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }

    // Interleaved stereo samples recorded so far (stop first for all of them).
    std::vector<float> samples() const {
        std::ifstream in(file_, std::ios::binary);
        std::vector<float> data;
        float frame[2];
        while (in.read(reinterpret_cast<char*>(frame), sizeof frame)) {
            data.push_back(frame[0]);
            data.push_back(frame[1]);
        }
        return data;
    }

private:
    std::filesystem::path file_;
    pid_t pid_ = -1;
};

// The level of the tone at `frequency` in one channel as the server plays it now, from
// `length` of capture; about 0 for silence. A capture whose sound has a dropout (a loaded
// machine) is taken again; after three such, the test fails with "capture had dropouts".
inline double heardToneLevel(const std::filesystem::path& file, double frequency, int which = 0,
                             std::chrono::milliseconds length = std::chrono::milliseconds(400),
                             std::size_t needed = 4410) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        MonitorCapture capture(file);
        std::this_thread::sleep_for(length);
        capture.stop();
        const auto samples = channel(capture.samples(), which);
        if (samples.size() < needed) continue;
        if (peak(samples) < 1e-4) {
            return toneAmplitude(std::vector<double>(samples.end() - static_cast<long>(needed),
                                                     samples.end()),
                                 frequency, 44100.0);
        }
        const auto steady = steadyStretch(samples, 0, 441);
        if (steady.size() >= needed) {
            return toneAmplitude(
                std::vector<double>(steady.end() - static_cast<long>(needed), steady.end()),
                frequency, 44100.0);
        }
    }
    ADD_FAILURE() << "capture had dropouts (or too little was captured) three times";
    return -1.0;
}

}  // namespace zelvaro::testing
