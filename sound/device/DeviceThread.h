#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>

#include "WorkerThread.h"

namespace zelvaro {

// The text of the failure being handled, for a call into the audio device: its own text, or
// a German word where it has none. Call inside a catch block.
inline std::string deviceFailureText() {
    try {
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "Unbekannter Fehler des Audiogeräts";
    }
}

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
    // The thread ends with this object; one still stuck in a call a quarter of a second
    // later is left behind, so that closing is never held by a device that hangs.
    explicit DeviceThread(std::chrono::milliseconds limit)
        : limit_(limit), worker_(std::chrono::milliseconds(250)) {}

    // Runs `call` on the device thread and returns its result, or throws a
    // std::runtime_error with the text of its failure. Throws DeviceNotAnswering when the
    // call takes longer than the limit or an earlier call is still running.
    template <class Call>
    auto run(Call&& call) -> decltype(call()) {
        return run(std::forward<Call>(call), limit_);
    }
    // The same with a limit of its own, for a caller with less time, such as one closing.
    template <class Call>
    auto run(Call&& call, std::chrono::milliseconds limit) -> decltype(call()) {
        using Result = decltype(call());
        using Value = std::conditional_t<std::is_void_v<Result>, std::monostate, Result>;
        // The answer is copied across under a lock rather than handed over as an
        // exception object: nothing is shared whose lifetime the two threads would have
        // to agree on.
        struct Answer {
            std::mutex mutex;
            std::condition_variable ready;
            bool done = false;
            std::optional<Value> value;
            std::string failure;
        };
        auto answer = std::make_shared<Answer>();
        const bool given = worker_.give(
            [answer, call = std::forward<Call>(call)]() mutable {
                std::optional<Value> value;
                std::string failure;
                try {
                    if constexpr (std::is_void_v<Result>) {
                        call();
                        value.emplace();
                    } else {
                        value.emplace(call());
                    }
                } catch (...) {
                    failure = deviceFailureText();
                }
                const std::lock_guard lock(answer->mutex);
                answer->value = std::move(value);
                answer->failure = std::move(failure);
                answer->done = true;
                answer->ready.notify_all();
            },
            std::chrono::milliseconds(100));
        if (!given) throw DeviceNotAnswering("Das Audiogerät antwortet noch nicht");
        const unsigned interruptions = interruptions_.load();
        const auto end = std::chrono::steady_clock::now() + limit;
        std::unique_lock lock(answer->mutex);
        // Waited for in short steps, so that an interruption is seen at once.
        while (!answer->done) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= end || interruptions_.load() != interruptions) {
                throw DeviceNotAnswering("Das Audiogerät antwortet nicht");
            }
            answer->ready.wait_for(lock, std::min<std::chrono::steady_clock::duration>(
                                             end - now, std::chrono::milliseconds(10)));
        }
        if (!answer->value) {
            throw std::runtime_error(answer->failure);
        }
        if constexpr (!std::is_void_v<Result>) {
            return std::move(*answer->value);
        }
    }

    // Every call waiting now gives up at once with DeviceNotAnswering; the calls go on in
    // the background as after a timeout.
    void interruptWaits() { interruptions_.fetch_add(1); }

private:
    std::chrono::milliseconds limit_;
    std::atomic<unsigned> interruptions_{0};
    WorkerThread worker_;
};

}  // namespace zelvaro
