#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zelvaro {

// Runs the engine's device work (start a stream, stop it) on a thread of its own, one
// request at a time, so that the window goes on while a device takes its time or hangs.
// Each request's end is handed to its `done` on that thread, with the failure's text.
class SoundRequests {
public:
    using Done = std::function<void(bool ok, const std::string& failure)>;

    // `interrupt` makes a request that waits on the device give up at once; it is used
    // when closing.
    explicit SoundRequests(std::function<void()> interrupt);
    // Interrupts the request under way and waits for it to end.
    ~SoundRequests();
    SoundRequests(const SoundRequests&) = delete;
    SoundRequests& operator=(const SoundRequests&) = delete;

    // Queues `work`; the caller sends one request at a time.
    void post(std::function<void()> work, Done done);

private:
    void loop();

    std::function<void()> interrupt_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::function<void()> work_;
    Done done_;
    bool busy_ = false;
    bool quit_ = false;
    std::thread thread_;
};

}  // namespace zelvaro
