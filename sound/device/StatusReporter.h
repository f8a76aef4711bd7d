#pragma once

#include <atomic>
#include <memory>

#include "BlockCallback.h"

namespace zelvaro {

// Carries the stream's status conditions off the audio thread: the callback only notes
// them in an atomic, and a thread of its own writes them to standard error as one line
// ("Audio-Status: output underflow, ..."). While the stream plays it looks every 50 ms;
// otherwise it sleeps until the stream plays again. It writes without holding anything the
// other threads need, so a slow or blocked standard error holds neither the audio nor the
// program's end.
class StatusReporter {
public:
    StatusReporter();
    // Has what is still noted written, waiting a moment at most: a thread blocked on
    // standard error is left behind.
    ~StatusReporter();
    StatusReporter(const StatusReporter&) = delete;
    StatusReporter& operator=(const StatusReporter&) = delete;

    // For the audio thread: no allocation, no lock, no system call.
    void note(PaStreamCallbackFlags status) noexcept {
        pending_.fetch_or(status, std::memory_order_relaxed);
    }

    // Whether the stream plays. When it stops, what was noted is written once more.
    void watch(bool playing);

private:
    struct Shared;

    std::atomic<PaStreamCallbackFlags> pending_{0};
    std::shared_ptr<Shared> shared_;
};

}  // namespace zelvaro
