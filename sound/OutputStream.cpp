#include "OutputStream.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace zelvaro {
namespace {

constexpr int kChannels = 2;

[[noreturn]] void throwPortAudio(const char* what, PaError error) {
    throw std::runtime_error(std::string(what) + ": " + Pa_GetErrorText(error));
}

}  // namespace

OutputStream::OutputStream(int framerate, PaStreamCallback* callback, void* userData)
    : framerate_(framerate), callback_(callback), userData_(userData) {
    open();
}

OutputStream::~OutputStream() {
    try {
        device_.run([this] { closeOnDeviceThread(); }, std::chrono::milliseconds(200));
    } catch (const std::exception&) {
        // The device hangs; the stream is left to the end of the process.
    }
}

void OutputStream::open() {
    device_.run([this] {
        closeStreamOnDeviceThread();
        if (initialised_ && !failed_) {
            // PortAudio keeps running; a stream that cannot be opened on it gets one more
            // try on a fresh start, which looks at the devices there are now.
            try {
                openStreamOnDeviceThread();
                return;
            } catch (const std::runtime_error&) {
            }
        }
        closeOnDeviceThread();
        if (const PaError error = Pa_Initialize(); error != paNoError) {
            throwPortAudio("Audiosystem kann nicht gestartet werden", error);
        }
        initialised_ = true;
        openStreamOnDeviceThread();
    });
}

void OutputStream::openStreamOnDeviceThread() {
    PaError error = paDeviceUnavailable;
    const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
    if (device != paNoDevice) {
        // The device's safe latency rather than its lowest: a busy machine then plays on
        // without gaps. At most 0.1 s (Windows' MME offers 0.2 s), so that a slider still
        // answers at once.
        const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
        PaStreamParameters output{};
        output.device = device;
        output.channelCount = kChannels;
        output.sampleFormat = paFloat32;
        output.suggestedLatency =
            info != nullptr ? std::max(info->defaultLowOutputLatency,
                                       std::min(info->defaultHighOutputLatency, 0.1))
                            : 0.05;
        error = Pa_OpenStream(&stream_, nullptr, &output, framerate_,
                              paFramesPerBufferUnspecified, paNoFlag, callback_, userData_);
    }
    if (error != paNoError) {
        stream_ = nullptr;
        failed_ = true;
        const bool noDevice = Pa_GetDefaultOutputDevice() == paNoDevice ||
                              error == paInvalidDevice || error == paDeviceUnavailable;
        throwPortAudio(noDevice ? "Kein Audioausgabegerät gefunden"
                                : "Audioausgabe kann nicht geöffnet werden",
                       error);
    }
    const PaStreamInfo* info = Pa_GetStreamInfo(stream_);
    outputLatency_ = info != nullptr ? info->outputLatency : 0.0;
}

void OutputStream::start() {
    device_.run([this] {
        if (stream_ == nullptr) {
            throw std::runtime_error("Audioausgabe ist nicht geöffnet");
        }
        const PaError error = Pa_StartStream(stream_);
        if (error != paNoError && error != paStreamIsNotStopped) {
            failed_ = true;
            throwPortAudio("Audioausgabe kann nicht gestartet werden", error);
        }
    });
}

void OutputStream::stop(std::chrono::milliseconds limit) {
    device_.run([this] {
        if (stream_ == nullptr) {
            return;
        }
        const PaError error = Pa_StopStream(stream_);
        if (error != paNoError && error != paStreamIsStopped) {
            failed_ = true;
            throwPortAudio("Audioausgabe kann nicht gestoppt werden", error);
        }
    }, limit);
}

bool OutputStream::isActive(std::chrono::milliseconds limit) {
    return device_.run([this] { return stream_ != nullptr && Pa_IsStreamActive(stream_) == 1; },
                       limit);
}

void OutputStream::closeStreamOnDeviceThread() noexcept {
    if (stream_ != nullptr) {
        // A stream whose device has gone may report errors here; it is closed all the same.
        Pa_AbortStream(stream_);
        Pa_CloseStream(stream_);
        stream_ = nullptr;
    }
}

void OutputStream::closeOnDeviceThread() noexcept {
    closeStreamOnDeviceThread();
    if (initialised_) {
        Pa_Terminate();
        initialised_ = false;
    }
    failed_ = false;
}

}  // namespace zelvaro
