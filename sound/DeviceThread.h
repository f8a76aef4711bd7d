#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace zelvaro {

// Thrown when the audio device did not answer in time, or is still busy with a call that
// did not.
class DeviceNotAnswering : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Runs calls into the audio library on one thread of its own, one at a time, so that a
// device that hangs (a sound server that died, a headset pulled out) never holds the
// caller longer than `limit`. A call that overruns goes on in the background; until it
// has returned, every further call fails at once.
class DeviceThread {
public:
    explicit DeviceThread(std::chrono::milliseconds limit);
    // Ends the thread; one still stuck in a call after `limit` is left behind.
    ~DeviceThread();
    DeviceThread(const DeviceThread&) = delete;
    DeviceThread& operator=(const DeviceThread&) = delete;

    // Runs `call` on the device thread and returns its result, or rethrows its exception.
    // Throws DeviceNotAnswering when the call takes longer than the limit or an earlier
    // call is still running.
    template <class Call>
    auto run(Call&& call) -> decltype(call()) {
        using Result = decltype(call());
        auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<Call>(call));
        std::future<Result> result = task->get_future();
        submit([task] { (*task)(); });
        if (result.wait_for(limit_) != std::future_status::ready) {
            throw DeviceNotAnswering("Das Audiogerät antwortet nicht");
        }
        return result.get();
    }

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        std::function<void()> job;
        bool busy = false;
        bool quit = false;
    };

    void submit(std::function<void()> job);
    static void loop(std::shared_ptr<Shared> shared);

    std::chrono::milliseconds limit_;
    // Shared with the thread, so that a thread left behind never outlives what it uses.
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace zelvaro
