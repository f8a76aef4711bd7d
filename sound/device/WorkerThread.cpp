#include "WorkerThread.h"

namespace zelvaro {

WorkerThread::WorkerThread(std::chrono::milliseconds patience)
    : patience_(patience),
      shared_(std::make_shared<Shared>()),
      thread_(&WorkerThread::loop, shared_) {}

WorkerThread::~WorkerThread() {
    std::unique_lock lock(shared_->mutex);
    shared_->quit = true;
    shared_->wake.notify_all();
    const bool idle = shared_->wake.wait_for(lock, patience_, [this] { return !shared_->busy; });
    lock.unlock();
    if (idle) {
        thread_.join();
    } else {
        thread_.detach();
    }
}

bool WorkerThread::give(std::function<void()> job, std::chrono::milliseconds wait) {
    std::unique_lock lock(shared_->mutex);
    // The previous job's result may reach its caller a moment before the thread is free.
    if (!shared_->wake.wait_for(lock, wait, [this] { return !shared_->busy; })) return false;
    shared_->job = std::move(job);
    shared_->busy = true;
    shared_->wake.notify_all();
    return true;
}

bool WorkerThread::waitIdle(std::chrono::milliseconds wait) {
    std::unique_lock lock(shared_->mutex);
    return shared_->wake.wait_for(lock, wait, [this] { return !shared_->busy; });
}

void WorkerThread::loop(std::shared_ptr<Shared> shared) {
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->wake.wait(lock, [&] { return shared->job || shared->quit; });
        if (shared->quit) {
            shared->job = nullptr;  // a job not yet begun is dropped
            shared->busy = false;
            shared->wake.notify_all();
            return;
        }
        std::function<void()> job = std::move(shared->job);
        shared->job = nullptr;
        lock.unlock();
        job();
        job = nullptr;  // what it holds goes on this thread, before the next job
        lock.lock();
        shared->busy = false;
        shared->wake.notify_all();
    }
}

}  // namespace zelvaro
