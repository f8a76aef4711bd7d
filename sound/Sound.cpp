#include "Sound.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "AtomicFile.h"
#include "WaveEncoder.h"

namespace zelvaro {
namespace {

constexpr int kStreamChannels = 2;
constexpr int kExportSeconds = 3;

void renderFor(void* engine, float* output, unsigned long frames,
               const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags status) noexcept {
    static_cast<Sound*>(engine)->callback(output, frames, time, status);
}

std::int16_t toPcm16(double value, std::size_t index, const std::string& file) {
    const double scaled = std::trunc(value * 32767.0);
    if (!(scaled >= -32768.0 && scaled <= 32767.0)) {
        throw std::runtime_error("'" + file + "': Abtastwert " + std::to_string(value) +
                                 " bei Frame " + std::to_string(index / kStreamChannels) +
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
      live_(BlockRenderer::Mode::Live, framerate),
      sound_obj(framerate, &renderFor, this) {}

Sound::~Sound() {
    try {
        // A device that still asks for blocks fades out rather than being cut off; one that
        // hangs is given a moment only, so that closing the window ends the program at once.
        constexpr std::chrono::milliseconds kMoment{200};
        if (!sound_obj.isActive(kMoment)) return;
        const std::int64_t before = start_idx.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (start_idx.load() != before) {
            stop();
        } else {
            sound_obj.stop(kMoment);
        }
    } catch (const std::exception&) {
        // Closing goes on; the output stream gives up on a device that hangs.
    }
}

void Sound::play() {
    if (mute || sound_obj.isActive()) {
        return;
    }
    // A stream that stopped, also one that died with its device, is never started again:
    // PortAudio is started afresh and opens the current default device.
    sound_obj.open();
    live_.restart();
    sound_obj.start();
    status_.watch(true);
}

void Sound::restart(std::chrono::milliseconds patience) {
    if (mute) {
        return;
    }
    sound_obj.open(patience);
    live_.restart();
    sound_obj.start(patience);
    status_.watch(true);
}

void Sound::stop() {
    struct Unwatch {
        StatusReporter& status;
        ~Unwatch() { status.watch(false); }
    } unwatch{status_};
    const unsigned interruptions = interruptions_.load();
    if (sound_obj.isActive()) {
        live_.fadeOut();
        using Clock = std::chrono::steady_clock;
        const auto end = Clock::now() + std::chrono::milliseconds(250);
        while (!live_.fadedOut() && Clock::now() < end &&
               interruptions_.load() == interruptions) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Stopping may drop what the device has queued, the fade with it: let it be heard.
        const double latency = std::clamp(sound_obj.outputLatency(), 0.0, 0.5);
        const auto heard = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(latency + 0.005));
        while (Clock::now() < heard && interruptions_.load() == interruptions) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (interruptions_.load() != interruptions) {
            sound_obj.cutOff();
            throw DeviceNotAnswering("Das Audiogerät antwortet nicht");
        }
    }
    sound_obj.stop();
}

void Sound::interruptDeviceWaits() {
    interruptions_.fetch_add(1);
    sound_obj.interruptWaits();
}

float* Sound::callback(float* outdata, unsigned long frames, const PaStreamCallbackTimeInfo*,
                       PaStreamCallbackFlags status) noexcept {
    if (status != 0) {
        status_.note(status);
    }
    const std::int64_t first = start_idx.load(std::memory_order_relaxed);
    live_.render(outdata, frames, first, leftEar(tinnitus), rightEar(tinnitus));
    start_idx.store(first + static_cast<std::int64_t>(frames), std::memory_order_relaxed);
    return outdata;
}

std::string Sound::wav_daten() {
    if (nchannels != kStreamChannels || sampwidth != 2 || comptype != "NONE") {
        throw std::runtime_error(
            "Nur unkomprimierte 16-Bit-Stereo-WAVE-Dateien werden unterstützt");
    }
    bool running = false;
    try {
        running = sound_obj.isActive(std::chrono::milliseconds(100));
    } catch (const DeviceNotAnswering&) {
        // Not waited for: a device that hangs is cut off from the engine, so it renders
        // nothing more and the frame position is the export's alone.
    }
    if (running) {
        throw std::runtime_error(
            "Die Audioausgabe läuft noch; die Aufnahme braucht eine gestoppte Ausgabe");
    }
    std::cout << "Sound wird als .wav-Datei gespeichert. Bitte warten...\n"
              << "Der Vorgang kann ca. 10 Sekunden dauern" << std::endl;

    // One block from fresh voices: the file's noise starts from rest, the live voices are
    // left as they are. The frame position and nframes move on only once the file is
    // written (wav_gespeichert), so a failed export changes neither.
    const std::size_t frames = static_cast<std::size_t>(framerate) * kExportSeconds;
    std::vector<double> block(frames * kStreamChannels);
    const std::int64_t first = start_idx.load(std::memory_order_relaxed);
    const auto renderer = std::make_unique<BlockRenderer>(BlockRenderer::Mode::Settled, framerate);
    renderer->render(block.data(), frames, first, leftEar(tinnitus), rightEar(tinnitus));

    // Every sample is checked before anything is written.
    std::vector<std::int16_t> samples(block.size());
    for (std::size_t i = 0; i < block.size(); ++i) {
        samples[i] = toPcm16(block[i], i, wav_name);
    }
    return encodeWave16(samples, nchannels, framerate);
}

void Sound::wav_gespeichert() {
    const std::int64_t frames = static_cast<std::int64_t>(framerate) * kExportSeconds;
    start_idx.store(start_idx.load(std::memory_order_relaxed) + frames,
                    std::memory_order_relaxed);
    nframes = frames;
    std::cout << "Speichern beendet." << std::endl;
}

void Sound::wav_speichern() {
    writeFileAtomically(wav_name, wav_daten());
    wav_gespeichert();
}

}  // namespace zelvaro
