#pragma once

#include <portaudio.h>

#include <atomic>
#include <chrono>
#include <memory>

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

    OutputStream(int framerate, PaStreamCallback* callback, void* userData);
    // Closes the stream and ends PortAudio, unless the device does not answer at once.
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
    // Whether the stream is open and its callback running. DeviceNotAnswering after
    // `limit`.
    bool isActive(std::chrono::milliseconds limit = kLimit);

    // Every device call waiting now gives up at once with DeviceNotAnswering.
    void interruptWaits() { device_.interruptWaits(); }

    // Seconds from a block's rendering until it is heard, as the device reported it when
    // the stream was opened.
    double outputLatency() const { return state_->outputLatency; }

private:
    // What the calls on the device thread work on. Shared with each call, so that one that
    // returns only after this object is gone (a device that hung) still finds it.
    struct State {
        State(int framerate, PaStreamCallback* callback, void* userData)
            : framerate(framerate), callback(callback), userData(userData) {}
        const int framerate;
        PaStreamCallback* const callback;
        // The engine the callback renders for; null once this object is being destroyed,
        // so that a stream that could not be closed (a device that hung) and comes back to
        // life plays silence instead of reaching a destroyed engine.
        std::atomic<void*> userData;
        std::atomic<int> inCallback{0};
        bool initialised = false;
        PaStream* stream = nullptr;
        bool failed = false;  // a device call failed since PortAudio was started
        std::atomic<double> outputLatency{0.0};
    };

    // The stream's callback: forwards to the engine's while there is one.
    static int forward(const void* input, void* output, unsigned long frames,
                       const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags status,
                       void* state);
    static void openStream(State& state);
    static void closeStream(State& state) noexcept;
    // Closes the stream and ends PortAudio.
    static void closeAll(State& state) noexcept;

    std::shared_ptr<State> state_;
    DeviceThread device_{kLimit};
};

}  // namespace zelvaro
