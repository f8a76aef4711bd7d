/*
 * Moves status flags from the audio callback to standard error. Bits gather in pending_; the
 * thread in run() wakes every 50 ms, or when the destructor sets ending_, and prints what has
 * gathered as one line. A condition noted many times within an interval therefore appears once.
 */
#include "StreamStatus.h"

#include <chrono>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace zelvaro {

void reportStreamStatus(PaStreamCallbackFlags status) noexcept {
    struct Flag {
        PaStreamCallbackFlags bit;
        const char* text;
    };
    static constexpr Flag kFlags[] = {
        {paInputUnderflow, "input underflow"},   {paInputOverflow, "input overflow"},
        {paOutputUnderflow, "output underflow"}, {paOutputOverflow, "output overflow"},
        {paPrimingOutput, "priming output"},
    };
    // All five names with prefix, separators and line feed take 97 bytes. append does not check
    // the space, so added flags must still fit.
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

StatusReporter::StatusReporter() : thread_([this] { run(); }) {}

StatusReporter::~StatusReporter() {
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void StatusReporter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        const bool ending = wake_.wait_for(lock, std::chrono::milliseconds(50), [this] {
            return ending_;
        });
        // exchange reads and clears in one step, so a bit noted meanwhile waits for the next
        // round. Standing before the `ending` test, it also prints the last bits.
        if (const PaStreamCallbackFlags status = pending_.exchange(0); status != 0) {
            reportStreamStatus(status);
        }
        if (ending) return;
    }
}

}  // namespace zelvaro
