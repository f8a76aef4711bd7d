#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "BlockCallback.h"
#include "DeviceThread.h"

namespace zelvaro {

// The stereo float output stream on the system's default device. Every call into
// PortAudio runs on a DeviceThread, so none holds the caller longer than the limit.
// PortAudio is started once and kept; open() closes the stream there is and opens a new
// one on it. Only after a device call failed, or when no stream can be opened, does it
// start PortAudio afresh, so that it sees the devices there are now. (A stream is not
// restarted after a stop: where its sound server went away meanwhile, PortAudio's ALSA
// path can hang in the start.)
class OutputStream {
public:
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    // Sanitizer builds run the audio libraries' start-up many times slower.
    static constexpr std::chrono::milliseconds kLimit{15000};
#else
    static constexpr std::chrono::milliseconds kLimit{2000};
#endif

    // `render` fills each block for `engine`.
    OutputStream(int framerate, BlockCallback render, void* engine);
    // From its start on, no callback reaches the engine; one under way is waited for (it
    // never waits itself). Then closes the stream and ends PortAudio, unless the device does
    // not answer at once.
    ~OutputStream();
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    // A new stream on the current default device, opened stopped. Throws
    // std::runtime_error with a German text and PortAudio's reason when there is none.
    // DeviceNotAnswering after `limit`.
    void open(std::chrono::milliseconds limit = kLimit);
    // Starts an open stream; a running stream keeps running.
    void start(std::chrono::milliseconds limit = kLimit);
    // Stops after the queued blocks have played; stopping a stopped stream is no error.
    // DeviceNotAnswering after `limit`.
    void stop(std::chrono::milliseconds limit = kLimit);
    // Whether the stream is open, running and rendering for the engine. DeviceNotAnswering
    // after `limit`.
    bool isActive(std::chrono::milliseconds limit = kLimit);
    // Every call that failed or gave up (open, start, stop, isActive) has left the engine
    // cut off from the stream: no callback reaches it until an open succeeds, so that the
    // engine's caller alone writes what the callback would (a device that is stopping or
    // hangs may still ask for blocks; it gets silence and ends itself). cutOff() does the
    // same for a caller that gives up on its own; it returns once no callback is under way.
    void cutOff() noexcept { shut(Gate::cutOff); }

    // Every device call waiting now gives up at once with DeviceNotAnswering.
    void interruptWaits() { device_.interruptWaits(); }

    // Seconds from a block's rendering until it is heard, as the device reported it when
    // the stream was opened.
    double outputLatency() const;

private:
    enum class Gate { open, cutOff, ended };

    // What the calls on the device thread work on (PortAudio's stream among it). Shared with
    // each call, so that one that returns only after this object is gone (a device that
    // hung) still finds it.
    struct State;

    static int forward(const void* input, void* output, unsigned long frames,
                       const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags status,
                       void* state);
    static void openStream(State& state);
    static void closeStream(State& state) noexcept;
    // Closes the stream and ends PortAudio.
    static void closeAll(State& state) noexcept;

    // Runs a device call; after a failure the engine is cut off from the stream.
    template <class Call>
    auto call(Call&& job, std::chrono::milliseconds limit) -> decltype(job());
    // No callback reaches the engine from now until `gate` opens again; returns once one
    // under way has ended.
    void shut(Gate gate) noexcept;

    std::shared_ptr<State> state_;
    DeviceThread device_{kLimit};
};

}  // namespace zelvaro
