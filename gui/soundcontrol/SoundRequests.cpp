/*
 * Requests pass through a single slot guarded by mutex_: post() fills it, and loop() empties it,
 * runs the work and then done with the mutex released. busy_ stays set from post() until done has
 * returned, which is what the destructor waits for, calling interrupt_ about every 10 ms.
 */
#include "SoundRequests.h"

#include <chrono>
#include <exception>

namespace zelvaro {

SoundRequests::SoundRequests(std::function<void()> interrupt)
    : interrupt_(std::move(interrupt)), thread_(&SoundRequests::loop, this) {}

SoundRequests::~SoundRequests() {
    std::unique_lock lock(mutex_);
    quit_ = true;
    wake_.notify_all();
    // Interrupted again until it ends: the request may begin another wait after the first.
    while (busy_) {
        lock.unlock();
        interrupt_();
        lock.lock();
        wake_.wait_for(lock, std::chrono::milliseconds(10), [this] { return !busy_; });
    }
    lock.unlock();
    thread_.join();
}

void SoundRequests::post(std::function<void()> work, Done done) {
    const std::lock_guard lock(mutex_);
    work_ = std::move(work);
    done_ = std::move(done);
    busy_ = true;
    wake_.notify_all();
}

void SoundRequests::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return work_ || quit_; });
        if (quit_) {
            busy_ = false;  // a request not yet begun is dropped
            return;
        }
        std::function<void()> work = std::move(work_);
        Done done = std::move(done_);
        // A moved-from std::function has an unspecified state, and the wait above tests work_, so
        // it is emptied explicitly.
        work_ = nullptr;
        done_ = nullptr;
        // Holding the mutex during the work would block the destructor before it could call
        // interrupt_.
        lock.unlock();
        bool ok = true;
        std::string failure;
        try {
            work();
        } catch (const std::exception& error) {
            ok = false;
            failure = error.what();
        } catch (...) {
            ok = false;
            failure = "Unbekannter Fehler des Audiogeräts";
        }
        if (done) {
            done(ok, failure);
        }
        lock.lock();
        busy_ = false;
        wake_.notify_all();
    }
}

}  // namespace zelvaro
