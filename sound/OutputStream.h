#pragma once

#include <portaudio.h>

#include <chrono>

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
    void open();
    // Starts an open stream; a running stream keeps running.
    void start();
    // Stops after the queued blocks have played; stopping a stopped stream is no error.
    // DeviceNotAnswering after `limit`.
    void stop(std::chrono::milliseconds limit = kLimit);
    // Whether the stream is open and its callback running. DeviceNotAnswering after
    // `limit`.
    bool isActive(std::chrono::milliseconds limit = kLimit);

    // Seconds from a block's rendering until it is heard, as the device reported it when
    // the stream was opened.
    double outputLatency() const { return outputLatency_; }

private:
    void openStreamOnDeviceThread();
    void closeStreamOnDeviceThread() noexcept;
    // Closes the stream and ends PortAudio.
    void closeOnDeviceThread() noexcept;

    int framerate_;
    PaStreamCallback* callback_;
    void* userData_;
    // These belong to the device thread.
    bool initialised_ = false;
    PaStream* stream_ = nullptr;
    bool failed_ = false;  // a device call failed since PortAudio was started
    double outputLatency_ = 0.0;  // written by open(), read after it returned
    DeviceThread device_{kLimit};
};

}  // namespace zelvaro
