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
        const char* argv[] = {"parec",
                              "--device=@DEFAULT_MONITOR@",
                              "--raw",
                              "--format=float32le",
                              "--rate=44100",
                              "--channels=2",
                              "--latency-msec=20",
                              nullptr};
        const int error = posix_spawnp(&pid_, "parec", &actions, nullptr,
                                       const_cast<char* const*>(argv), environ);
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

}  // namespace zelvaro::testing
