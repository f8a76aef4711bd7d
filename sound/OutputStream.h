#pragma once

#include <portaudio.h>

#include <chrono>

#include "DeviceThread.h"

namespace zelvaro {

// The stereo float output stream on the system's default device. Every call into
// PortAudio runs on a DeviceThread, so none holds the caller longer than the limit. A
// stream is never restarted after it stopped: open() closes it, starts PortAudio afresh
// (so it sees the devices there are now) and opens a new one.
class OutputStream {
public:
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    // Sanitizer builds run the audio libraries' start-up many times slower.
    static constexpr std::chrono::milliseconds kLimit{15000};
#else
    static constexpr std::chrono::milliseconds kLimit{2000};
#endif

    OutputStream(int framerate, PaStreamCallback* callback, void* userData);
    // Closes the stream and ends PortAudio, unless the device does not answer.
    ~OutputStream();
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    // A new stream on the current default device, opened stopped. Throws
    // std::runtime_error with a German text and PortAudio's reason when there is none.
    void open();
    // Starts an open stream; a running stream keeps running.
    void start();
    // Stops after the queued blocks have played; stopping a stopped stream is no error.
    void stop();
    // Whether the stream is open and its callback running.
    bool isActive();

    // Seconds from a block's rendering until it is heard, as the device reported it when
    // the stream was opened.
    double outputLatency() const { return outputLatency_; }

private:
    void closeOnDeviceThread() noexcept;

    int framerate_;
    PaStreamCallback* callback_;
    void* userData_;
    bool initialised_ = false;  // these two belong to the device thread
    PaStream* stream_ = nullptr;
    double outputLatency_ = 0.0;  // written by open(), read after it returned
    DeviceThread device_{kLimit};
};

}  // namespace zelvaro
