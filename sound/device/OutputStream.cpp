#include "OutputStream.h"

#include <portaudio.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "PortAudioText.h"

namespace zelvaro {

struct OutputStream::State {
    State(int framerate, BlockCallback render, void* engine)
        : framerate(framerate), render(render), engine(engine) {}
    const int framerate;
    const BlockCallback render;
    void* const engine;
    // Whether a callback may reach the engine. Cut off after a failed call; ended for good
    // when the stream object is destroyed.
    std::atomic<Gate> gate{Gate::cutOff};
    std::atomic<int> inCallback{0};
    bool initialised = false;
    PaStream* stream = nullptr;
    bool failed = false;  // a device call failed since PortAudio was started
    std::atomic<double> outputLatency{0.0};
};

namespace {

constexpr int kChannels = 2;

[[noreturn]] void throwPortAudio(const char* what, PaError error) {
    throw std::runtime_error(std::string(what) + ": " + portAudioText(error));
}

// A call that failed (other than with `harmless`) marks PortAudio for a fresh start and
// says why.
void throwIfFailed(PaError error, PaError harmless, bool& failed, const char* what) {
    if (error == paNoError || error == harmless) return;
    failed = true;
    throwPortAudio(what, error);
}

}  // namespace

OutputStream::OutputStream(int framerate, BlockCallback render, void* engine)
    : state_(std::make_shared<State>(framerate, render, engine)) {
    open();
}

OutputStream::~OutputStream() {
    shut(Gate::ended);
    try {
        device_.run([state = state_] { closeAll(*state); }, std::chrono::milliseconds(200));
    } catch (const std::exception&) {
        // The device hangs; the stream is left to the end of the process, and what its
        // callback uses is kept for it.
        static auto* const leftOpen = new std::vector<std::shared_ptr<State>>;
        static std::mutex mutex;
        const std::lock_guard lock(mutex);
        leftOpen->push_back(state_);
    }
}

void OutputStream::shut(Gate gate) noexcept {
    Gate open = Gate::open;
    if (gate == Gate::ended) {
        state_->gate.store(Gate::ended);
    } else if (!state_->gate.compare_exchange_strong(open, gate)) {
        return;  // already shut
    }
    // A callback that saw the gate open has counted itself in before (both sequentially
    // consistent), so it is waited for here. It only renders and never waits, so this ends
    // even when the device hangs; a callback thread descheduled on a busy machine is waited
    // for rather than left to reach an engine that is gone.
    while (state_->inCallback.load() != 0) {
        std::this_thread::yield();
    }
}

template <class Call>
auto OutputStream::call(Call&& job, std::chrono::milliseconds limit) -> decltype(job()) {
    try {
        return device_.run(std::forward<Call>(job), limit);
    } catch (...) {
        shut(Gate::cutOff);
        throw;
    }
}

double OutputStream::outputLatency() const { return state_->outputLatency; }

// The stream's callback: renders for the engine while the gate is open; otherwise plays
// silence and asks PortAudio to end the stream.
int OutputStream::forward(const void*, void* output, unsigned long frames,
                          const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags status,
                          void* statePointer) {
    State& state = *static_cast<State*>(statePointer);
    state.inCallback.fetch_add(1);
    int result = paAbort;
    if (state.gate.load() == Gate::open) {
        state.render(state.engine, static_cast<float*>(output), frames, time, status);
        result = paContinue;
    } else {
        std::fill_n(static_cast<float*>(output), frames * kChannels, 0.0f);
    }
    state.inCallback.fetch_sub(1);
    return result;
}

void OutputStream::open(std::chrono::milliseconds limit) {
    // The stream there is goes: nothing of it reaches the engine from here on.
    shut(Gate::cutOff);
    call(
        [state = state_] {
            closeStream(*state);
            if (state->initialised && !state->failed) {
                // PortAudio keeps running; a stream that cannot be opened on it gets one more
                // try on a fresh start, which looks at the devices there are now.
                try {
                    openStream(*state);
                    return;
                } catch (const std::runtime_error&) {
                }
            }
            closeAll(*state);
            if (const PaError error = Pa_Initialize(); error != paNoError) {
                throwPortAudio("Audiosystem kann nicht gestartet werden", error);
            }
            state->initialised = true;
            openStream(*state);
        },
        limit);
}

void OutputStream::openStream(State& state) {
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
        output.suggestedLatency = info != nullptr
                                      ? std::max(info->defaultLowOutputLatency,
                                                 std::min(info->defaultHighOutputLatency, 0.1))
                                      : 0.05;
        error =
            Pa_OpenStream(&state.stream, nullptr, &output, state.framerate,
                          paFramesPerBufferUnspecified, paNoFlag, &OutputStream::forward, &state);
    }
    if (error != paNoError) {
        state.stream = nullptr;
        state.failed = true;
        const bool noDevice = Pa_GetDefaultOutputDevice() == paNoDevice ||
                              error == paInvalidDevice || error == paDeviceUnavailable;
        throwPortAudio(noDevice ? "Kein Audioausgabegerät gefunden"
                                : "Audioausgabe kann nicht geöffnet werden",
                       error);
    }
    const PaStreamInfo* info = Pa_GetStreamInfo(state.stream);
    state.outputLatency = info != nullptr ? info->outputLatency : 0.0;
    // The new stream renders for the engine, unless this object is being destroyed.
    Gate cutOff = Gate::cutOff;
    state.gate.compare_exchange_strong(cutOff, Gate::open);
}

void OutputStream::start(std::chrono::milliseconds limit) {
    call(
        [state = state_] {
            if (state->stream == nullptr) {
                throw std::runtime_error("Audioausgabe ist nicht geöffnet");
            }
            throwIfFailed(Pa_StartStream(state->stream), paStreamIsNotStopped, state->failed,
                          "Audioausgabe kann nicht gestartet werden");
        },
        limit);
}

void OutputStream::stop(std::chrono::milliseconds limit) {
    call(
        [state = state_] {
            if (state->stream == nullptr) {
                return;
            }
            throwIfFailed(Pa_StopStream(state->stream), paStreamIsStopped, state->failed,
                          "Audioausgabe kann nicht gestoppt werden");
        },
        limit);
}

bool OutputStream::isActive(std::chrono::milliseconds limit) {
    return call(
        [state = state_] {
            return state->stream != nullptr && state->gate.load() == Gate::open &&
                   Pa_IsStreamActive(state->stream) == 1;
        },
        limit);
}

void OutputStream::closeStream(State& state) noexcept {
    if (state.stream != nullptr) {
        // A stream whose device has gone may report errors here; it is closed all the same.
        Pa_AbortStream(state.stream);
        Pa_CloseStream(state.stream);
        state.stream = nullptr;
    }
}

void OutputStream::closeAll(State& state) noexcept {
    closeStream(state);
    if (state.initialised) {
        Pa_Terminate();
        state.initialised = false;
    }
    state.failed = false;
}

}  // namespace zelvaro
