/*
 * Runs device calls one at a time on a separate thread, so that a hanging one need not hold the
 * caller. submit places a job and sets busy; loop runs it unlocked, then clears busy. One
 * condition variable serves both directions, hence notify_all.
 */
#include "DeviceThread.h"

namespace zelvaro {

DeviceThread::DeviceThread(std::chrono::milliseconds limit)
    : limit_(limit), shared_(std::make_shared<Shared>()), thread_(&DeviceThread::loop, shared_) {}

DeviceThread::~DeviceThread() {
    std::unique_lock lock(shared_->mutex);
    shared_->quit = true;
    shared_->wake.notify_all();
    const bool idle = shared_->wake.wait_for(lock, std::chrono::milliseconds(250),
                                             [this] { return !shared_->busy; });
    lock.unlock();
    if (idle) {
        thread_.join();
    } else {
        // Joining a thread stuck in its job would hang here too; loop's own shared_ptr keeps
        // Shared alive after this object is gone.
        thread_.detach();
    }
}

void DeviceThread::submit(std::function<void()> job) {
    std::unique_lock lock(shared_->mutex);
    // The previous call's result reaches its caller a moment before the thread is free.
    if (!shared_->wake.wait_for(lock, std::chrono::milliseconds(100),
                                [this] { return !shared_->busy; })) {
        throw DeviceNotAnswering("Das Audiogerät antwortet noch nicht");
    }
    shared_->job = std::move(job);
    shared_->busy = true;
    shared_->wake.notify_all();
}

void DeviceThread::loop(std::shared_ptr<Shared> shared) {
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->wake.wait(lock, [&] { return shared->job || shared->quit; });
        // quit counts only when no job waits, so one already submitted still runs.
        if (!shared->job) {
            return;
        }
        std::function<void()> job = std::move(shared->job);
        shared->job = nullptr;
        lock.unlock();
        job();  // catches its own failures and hands their text to the caller
        // Destroys what the job captured before busy clears, and outside the lock.
        job = nullptr;
        lock.lock();
        shared->busy = false;
        shared->wake.notify_all();
    }
}

}  // namespace zelvaro
