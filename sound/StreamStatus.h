#pragma once

#include <portaudio.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zelvaro {

// Writes one line naming the conditions in `status` to standard error with a single
// write call.
void reportStreamStatus(PaStreamCallbackFlags status) noexcept;

// Carries the stream's status conditions off the audio thread: the callback only notes
// them in an atomic, and a thread of its own writes them as one line, at most every
// 50 ms, so that a slow or blocked standard error never holds the audio.
class StatusReporter {
public:
    StatusReporter();
    // Writes what is still noted, then ends the thread.
    ~StatusReporter();
    StatusReporter(const StatusReporter&) = delete;
    StatusReporter& operator=(const StatusReporter&) = delete;

    // For the audio thread: no allocation, no lock, no system call.
    void note(PaStreamCallbackFlags status) noexcept {
        pending_.fetch_or(status, std::memory_order_relaxed);
    }

private:
    void run();

    std::atomic<PaStreamCallbackFlags> pending_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace zelvaro
