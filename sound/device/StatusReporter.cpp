#include "StatusReporter.h"

#include <portaudio.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace zelvaro {
namespace {

// One line naming the conditions in `status`, written with a single write call.
void writeStatusLine(PaStreamCallbackFlags status) noexcept {
    struct Flag {
        PaStreamCallbackFlags bit;
        const char* text;
    };
    static constexpr Flag kFlags[] = {
        {paInputUnderflow, "input underflow"},   {paInputOverflow, "input overflow"},
        {paOutputUnderflow, "output underflow"}, {paOutputOverflow, "output overflow"},
        {paPrimingOutput, "priming output"},
    };
    char line[160];
    std::size_t length = 0;
    const auto append = [&](const char* text) {
        const std::size_t n = std::strlen(text);
        std::memcpy(line + length, text, n);
        length += n;
    };
    append("Audio-Status:");
    const char* separator = " ";
    for (const Flag& flag : kFlags) {
        if ((status & flag.bit) != 0) {
            append(separator);
            append(flag.text);
            separator = ", ";
        }
    }
    line[length++] = '\n';
#ifdef _WIN32
    _write(2, line, static_cast<unsigned>(length));
#else
    [[maybe_unused]] const auto ignored = ::write(STDERR_FILENO, line, length);
#endif
}

}  // namespace

// Shared with the thread, which may outlive the reporter when standard error blocks.
struct StatusReporter::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    bool playing = false;
    bool look = false;  // one more look, though the stream does not play
    bool ending = false;
    bool ended = false;
    std::atomic<PaStreamCallbackFlags>* pending = nullptr;
    std::atomic<PaStreamCallbackFlags> last{0};  // what the thread reports after the end
};

StatusReporter::StatusReporter() : shared_(std::make_shared<Shared>()) {
    shared_->pending = &pending_;
    std::thread([shared = shared_] {
        std::unique_lock lock(shared->mutex);
        for (;;) {
            if (shared->playing) {
                shared->wake.wait_for(lock, std::chrono::milliseconds(50),
                                      [&] { return shared->ending || shared->look; });
            } else {
                shared->wake.wait(
                    lock, [&] { return shared->ending || shared->look || shared->playing; });
            }
            shared->look = false;
            const bool ending = shared->ending;
            // Once ending, the reporter may be gone: its last flags were handed over.
            const PaStreamCallbackFlags status =
                ending ? shared->last.exchange(0) : shared->pending->exchange(0);
            lock.unlock();
            if (status != 0) {
                writeStatusLine(status);
            }
            lock.lock();
            if (ending) {
                shared->ended = true;
                shared->wake.notify_all();
                return;
            }
        }
    }).detach();
}

StatusReporter::~StatusReporter() {
    std::unique_lock lock(shared_->mutex);
    shared_->last = pending_.exchange(0);
    shared_->ending = true;
    shared_->wake.notify_all();
    // Written at once unless standard error blocks; then the line is the thread's alone.
    shared_->wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return shared_->ended; });
}

void StatusReporter::watch(bool playing) {
    const std::lock_guard lock(shared_->mutex);
    shared_->playing = playing;
    shared_->look = !playing;
    shared_->wake.notify_all();
}

}  // namespace zelvaro
