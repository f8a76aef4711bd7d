#include "Sound.h"

#include <cmath>
#include <iostream>
#include <stdexcept>
#include <vector>

#include "AtomicFile.h"
#include "StreamStatus.h"
#include "WaveEncoder.h"

namespace zelvaro {
namespace {

constexpr int kStreamChannels = 2;
constexpr int kExportSeconds = 3;

int forwardToEngine(const void*, void* output, unsigned long frames,
                    const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags status,
                    void* engine) {
    static_cast<Sound*>(engine)->callback(static_cast<float*>(output), frames, time, status);
    return paContinue;
}

[[noreturn]] void throwPortAudio(const char* what, PaError error) {
    throw std::runtime_error(std::string(what) + ": " + Pa_GetErrorText(error));
}

std::int16_t toPcm16(double value, std::size_t index) {
    const double scaled = std::trunc(value * 32767.0);
    if (!(scaled >= -32768.0 && scaled <= 32767.0)) {
        throw std::runtime_error("Abtastwert " + std::to_string(value) + " bei Frame " +
                                 std::to_string(index / kStreamChannels) +
                                 " passt nicht in 16 Bit");
    }
    return static_cast<std::int16_t>(scaled);
}

}  // namespace

Sound::Sound(Tinnitus& tinnitus, std::string wav_name, int nchannels, int sampwidth, int framerate,
             std::string comptype, std::string compname, bool mute)
    : tinnitus(tinnitus),
      wav_name(std::move(wav_name)),
      nchannels(nchannels),
      sampwidth(sampwidth),
      framerate(framerate),
      comptype(std::move(comptype)),
      compname(std::move(compname)),
      mute(mute),
      renderer_(tinnitus, framerate) {
    // The stream always carries two channels; the block size and latency are
    // PortAudio's defaults for the device.
    const PaError error =
        Pa_OpenDefaultStream(&sound_obj, 0, kStreamChannels, paFloat32, framerate,
                             paFramesPerBufferUnspecified, &forwardToEngine, this);
    if (error != paNoError) {
        sound_obj = nullptr;
        const bool noDevice = Pa_GetDefaultOutputDevice() == paNoDevice ||
                              error == paInvalidDevice || error == paDeviceUnavailable;
        throwPortAudio(noDevice ? "Kein Audioausgabegerät gefunden"
                                : "Audioausgabe kann nicht geöffnet werden",
                       error);
    }
}

Sound::~Sound() {
    if (sound_obj != nullptr) {
        Pa_StopStream(sound_obj);
        Pa_CloseStream(sound_obj);
    }
}

void Sound::play() {
    if (mute) {
        return;
    }
    const PaError error = Pa_StartStream(sound_obj);
    if (error != paNoError && error != paStreamIsNotStopped) {
        throwPortAudio("Audioausgabe kann nicht gestartet werden", error);
    }
}

void Sound::stop() {
    const PaError error = Pa_StopStream(sound_obj);
    if (error != paNoError && error != paStreamIsStopped) {
        throwPortAudio("Audioausgabe kann nicht gestoppt werden", error);
    }
}

bool Sound::isRunning() const { return Pa_IsStreamActive(sound_obj) == 1; }

template <class Sample>
void Sound::renderAndAdvance(Sample* out, std::size_t frames, EarBands& bands) noexcept {
    const std::int64_t first = start_idx.load(std::memory_order_relaxed);
    renderer_.render(out, frames, first, bands);
    start_idx.store(first + static_cast<std::int64_t>(frames), std::memory_order_relaxed);
}

float* Sound::callback(float* outdata, unsigned long frames, const PaStreamCallbackTimeInfo*,
                       PaStreamCallbackFlags status) noexcept {
    if (status != 0) {
        reportStreamStatus(status);
    }
    renderAndAdvance(outdata, frames, liveBands_);
    return outdata;
}

void Sound::wav_speichern() {
    if (nchannels != kStreamChannels || sampwidth != 2 || comptype != "NONE") {
        throw std::runtime_error(
            "Nur unkomprimierte 16-Bit-Stereo-WAVE-Dateien werden unterstützt");
    }
    std::cout << "Sound wird als .wav-Datei gespeichert. Bitte warten...\n"
              << "Der Vorgang kann ca. 10 Sekunden dauern" << std::endl;

    // One block from fresh filters: the file's noise starts from rest, the live filters
    // are left as they are. The frame position and nframes move on only once the file is
    // written, so a failed export changes neither.
    const std::size_t frames = static_cast<std::size_t>(framerate) * kExportSeconds;
    std::vector<double> block(frames * kStreamChannels);
    EarBands exportBands{};
    const std::int64_t first = start_idx.load(std::memory_order_relaxed);
    renderer_.render(block.data(), frames, first, exportBands);

    // Every sample is checked before anything is written.
    std::vector<std::int16_t> samples(block.size());
    for (std::size_t i = 0; i < block.size(); ++i) {
        samples[i] = toPcm16(block[i], i);
    }
    writeFileAtomically(wav_name, encodeWave16(samples, nchannels, framerate));
    start_idx.store(first + static_cast<std::int64_t>(frames), std::memory_order_relaxed);
    nframes = static_cast<std::int64_t>(frames);
    std::cout << "Speichern beendet." << std::endl;
}

}  // namespace zelvaro
