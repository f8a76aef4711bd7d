#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace zelvaro {

// A thread of its own that runs the jobs it is given, one at a time: what waits on an
// audio device runs here, so that the thread that gave the job can go on.
class WorkerThread {
public:
    // On destruction a job under way is waited for `patience` at most; a thread still in
    // it then is left behind (it keeps what it shares with this object), so that a device
    // that hangs never holds the end of the program.
    explicit WorkerThread(std::chrono::milliseconds patience);
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Hands `job` to the thread once the job before it has ended, waiting `wait` at most
    // for that; returns whether it was handed over. A job catches its own failures.
    bool give(std::function<void()> job, std::chrono::milliseconds wait);
    // Waits `wait` at most until no job is waiting or under way; returns whether so.
    bool waitIdle(std::chrono::milliseconds wait);

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        std::function<void()> job;
        bool busy = false;
        bool quit = false;
    };

    static void loop(std::shared_ptr<Shared> shared);

    std::chrono::milliseconds patience_;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace zelvaro
