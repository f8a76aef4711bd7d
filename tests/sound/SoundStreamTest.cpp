#include <gtest/gtest.h>
#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <stdexcept>
#include <thread>
#include <vector>

#include "MonitorCapture.h"
#include "OutputStream.h"
#include "SignalAnalysis.h"
#include "Sound.h"
#include "TempDir.h"

namespace zelvaro {
namespace {

using namespace std::chrono_literals;

// Counts the blocks it is asked for.
void countingCallback(void* blocks, float* output, unsigned long frames,
                      const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags) noexcept {
    std::fill_n(output, frames * 2, 0.0f);
    ++*static_cast<std::atomic<int>*>(blocks);
}

// Counts the frames it is asked for.
void countingFrames(void* asked, float* output, unsigned long frames,
                    const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags) noexcept {
    std::fill_n(output, frames * 2, 0.0f);
    *static_cast<std::atomic<long>*>(asked) += static_cast<long>(frames);
}

// Waits until the sound server has asked a stream of its own for 0.4 s of sound, more than
// it takes to fill that stream's buffer at its start: so it has been asking at its own
// pace for a while, and another stream still running would have been asked too.
void waitWhileTheServerAsksAWitness() {
    std::atomic<long> asked{0};
    OutputStream witness(44100, &countingFrames, &asked);
    witness.start();
    for (const auto end = std::chrono::steady_clock::now() + 5s;
         asked < 17640 && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(1ms);
    }
    witness.stop();
    EXPECT_GE(asked, 17640) << "the server did not ask the witness for sound";
}

class SoundStream : public ::testing::Test {
protected:
    Tinnitus tinnitus;
    Sound sound{tinnitus};

    // Waits until the engine has rendered `frames` more frames than `from` (limit 10 s).
    void waitForFrames(std::int64_t from, std::int64_t frames) {
        for (const auto end = std::chrono::steady_clock::now() + 10s;
             sound.start_idx - from < frames && std::chrono::steady_clock::now() < end;) {
            std::this_thread::sleep_for(1ms);
        }
    }
};

// Opened stopped and muted: no block is asked for, before PLAY or at a PLAY while muted,
// while the server asks another stream for sound.
TEST_F(SoundStream, OpensStoppedAndMutedAndPlaysNothingWhileMuted) {
    waitWhileTheServerAsksAWitness();
    EXPECT_EQ(sound.start_idx, 0) << "a block was rendered before PLAY";
    ASSERT_TRUE(sound.mute);
    sound.play();
    waitWhileTheServerAsksAWitness();
    EXPECT_EQ(sound.start_idx, 0) << "a PLAY while muted rendered";
    EXPECT_FALSE(sound.sound_obj.isActive());
}

TEST_F(SoundStream, PlayTwiceAndStopTwiceAreNoErrors) {
    EXPECT_NO_THROW(sound.stop());  // never started
    sound.mute = false;
    EXPECT_NO_THROW(sound.play());
    EXPECT_NO_THROW(sound.play());
    EXPECT_TRUE(sound.sound_obj.isActive());
    EXPECT_NO_THROW(sound.stop());
    EXPECT_FALSE(sound.sound_obj.isActive());
    EXPECT_NO_THROW(sound.stop());
}

TEST_F(SoundStream, FramePositionContinuesAcrossStopAndStart) {
    sound.mute = false;
    sound.play();
    waitForFrames(0, 4410);
    sound.stop();
    const std::int64_t afterFirst = sound.start_idx;
    EXPECT_GT(afterFirst, 0);
    waitWhileTheServerAsksAWitness();
    EXPECT_EQ(sound.start_idx, afterFirst) << "a block was rendered after stop";
    sound.play();
    waitForFrames(afterFirst, 4410);
    sound.stop();
    EXPECT_GT(sound.start_idx, afterFirst);
}

TEST_F(SoundStream, SettingsChangeWhileTheAudioThreadRenders) {
    // The window's thread writes single fields while the audio thread reads them; under
    // ThreadSanitizer this shows the record and the frame position are shared safely.
    sound.mute = false;
    sound.play();
    std::int64_t last = 0;
    for (int i = 0; i < 200; ++i) {
        tinnitus.linksFrequenz = 100.0 * (i % 50);
        tinnitus.rechtsLautstaerke = 0.01 * (i % 10);
        tinnitus.linksRauschenLautstaerke = 0.001 * (i % 3);
        // Edges change one after the other, inverted for a moment now and then.
        tinnitus.linksRauschenUntereGrenzfrequenz = 100.0 * (i % 40 + 1);
        tinnitus.linksRauschenObereGrenzfrequenz = 100.0 * (i % 30 + 2);
        const std::int64_t now = sound.start_idx;
        EXPECT_GE(now, last);
        last = now;
        std::this_thread::sleep_for(2ms);
    }
    sound.stop();
    EXPECT_GT(sound.start_idx, 0);
}

TEST_F(SoundStream, CallbackContinuesTheToneAfterEarlierOutput) {
    tinnitus.linksFrequenz = 1000.0;
    tinnitus.linksLautstaerke = 0.5;
    std::vector<float> block(2 * 1000);
    EXPECT_EQ(sound.callback(block.data(), 1000, nullptr, 0), block.data());
    EXPECT_EQ(sound.start_idx, 1000);
    sound.callback(block.data(), 0, nullptr, 0);
    EXPECT_EQ(sound.start_idx, 1000);
    sound.callback(block.data(), 500, nullptr, paOutputUnderflow);  // reported, rendered
    EXPECT_EQ(sound.start_idx, 1500);
    for (std::size_t x = 0; x < 500; ++x) {
        const double t = static_cast<double>(1000 + x) / 44100.0;
        ASSERT_EQ(block[2 * x],
                  static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * t)));
        ASSERT_EQ(block[2 * x + 1], 0.0f);
    }
}

TEST_F(SoundStream, TheServerHearsEachEarsTone) {
    testing::TempDir dir;
    tinnitus.linksFrequenz = 1000.0;
    tinnitus.linksLautstaerke = 0.5;
    tinnitus.rechtsFrequenz = 3000.0;
    tinnitus.rechtsLautstaerke = 0.25;
    testing::MonitorCapture capture(dir / "monitor.f32");
    sound.mute = false;
    sound.play();
    waitForFrames(0, 66150);  // 1.5 s
    sound.stop();
    capture.stop();

    const auto recorded = capture.samples();
    // Half a second of each ear's steady sound, clear of dropouts.
    auto l = testing::steadyStretch(testing::channel(recorded, 0), 0);
    auto r = testing::steadyStretch(testing::channel(recorded, 1), 0);
    ASSERT_GE(std::min(l.size(), r.size()), 22050u) << "capture had dropouts";
    l.resize(22050);
    r.resize(22050);
    EXPECT_NEAR(testing::zeroCrossingFrequency(l, 44100.0), 1000.0, 2.0);
    EXPECT_NEAR(testing::zeroCrossingFrequency(r, 44100.0), 3000.0, 6.0);
    EXPECT_NEAR(testing::toneAmplitude(l, 1000.0, 44100.0), 0.5, 0.01);
    EXPECT_NEAR(testing::toneAmplitude(r, 3000.0, 44100.0), 0.25, 0.005);
    EXPECT_LT(testing::toneAmplitude(l, 3000.0, 44100.0), 0.005) << "right tone leaks into left";
    EXPECT_LT(testing::toneAmplitude(r, 1000.0, 44100.0), 0.005) << "left tone leaks into right";
}

TEST_F(SoundStream, PlayFadesInAndStopFadesOutWithoutAClick) {
    testing::TempDir dir;
    tinnitus.linksFrequenz = 1000.0;
    tinnitus.linksLautstaerke = 0.5;
    const double toneStep = 0.5 * 2.0 * std::numbers::pi * 1000.0 / 44100.0;
    // A dropout's edges are steps of the server's making: such a take is played again.
    for (int take = 1;; ++take) {
        testing::MonitorCapture capture(dir / "monitor.f32");
        sound.mute = false;
        const std::int64_t before = sound.start_idx;
        sound.play();
        waitForFrames(before, 22050);  // 0.5 s
        sound.stop();
        // STOP returned once the sound was silent: nothing but silence follows, beyond what
        // the server had played but not yet handed to the capture (at most one of its
        // periods: PipeWire's 1024 frames, PulseAudio's 20 ms asked for).
        constexpr std::size_t kCaptureLag = 2 * 1024;  // interleaved samples
        const std::size_t playedSamples = capture.samples().size() + kCaptureLag;
        for (const auto end = std::chrono::steady_clock::now() + 10s;
             capture.samples().size() < playedSamples + 2 * 13230 &&  // 0.3 s more
             std::chrono::steady_clock::now() < end;) {
            std::this_thread::sleep_for(5ms);
        }
        capture.stop();

        const auto recorded = capture.samples();
        const auto left = testing::channel(recorded, 0);
        if (testing::hasDropout(left)) {
            ASSERT_LT(take, 3) << "capture had dropouts in every take";
            continue;
        }
        ASSERT_GT(testing::peak(left), 0.45) << "the tone was not heard";
        EXPECT_LE(testing::largestStep(left), 1.25 * toneStep) << "a click at the start or the end";
        ASSERT_GT(recorded.size(), playedSamples);
        const std::vector<float> after(recorded.begin() + static_cast<long>(playedSamples),
                                       recorded.end());
        EXPECT_LT(testing::peak(testing::channel(after, 0)), 1e-6);
        break;
    }
}

TEST_F(SoundStream, RecordingIsRefusedWhileTheStreamRuns) {
    testing::TempDir dir;
    sound.wav_name = (dir / "MeinTinnitus.wav").string();
    sound.mute = false;
    sound.play();
    try {
        sound.wav_speichern();
        ADD_FAILURE() << "recorded while the stream was running";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("läuft"), std::string::npos) << error.what();
    }
    EXPECT_EQ(sound.nframes, 0);
    EXPECT_FALSE(std::filesystem::exists(sound.wav_name));
    sound.stop();
    EXPECT_NO_THROW(sound.wav_speichern());
}

// A stop that gave up waiting on the device (here: interrupted, as when the window closes)
// has cut the stream off from the engine: no block is rendered after it, so that a recording
// made next is the frame position's only writer. The next PLAY plays again.
TEST_F(SoundStream, AStopThatGaveUpRendersNoBlockAfterIt) {
    tinnitus.linksFrequenz = 1000.0;
    tinnitus.linksLautstaerke = 0.5;
    sound.mute = false;
    sound.play();
    waitForFrames(0, 1);
    std::atomic<bool> gaveUp{false};
    std::thread interrupter([&] {
        while (!gaveUp) {
            sound.interruptDeviceWaits();
            std::this_thread::yield();
        }
    });
    EXPECT_THROW(sound.stop(), DeviceNotAnswering);
    gaveUp = true;
    interrupter.join();
    const std::int64_t after = sound.start_idx;
    waitWhileTheServerAsksAWitness();
    EXPECT_EQ(sound.start_idx, after) << "the stream rendered on after the stop";

    // PLAY asks a device that may still be finishing the call given up on.
    for (int attempt = 0;; ++attempt) {
        try {
            sound.play();
            break;
        } catch (const DeviceNotAnswering&) {
            ASSERT_LT(attempt, 50);
            std::this_thread::sleep_for(50ms);
        }
    }
    waitForFrames(after, 1);
    EXPECT_GT(sound.start_idx, after) << "PLAY did not play again";
    sound.stop();
}

// Any device call that is not answered in time (here: a question whether the stream runs)
// cuts the engine off: it may not rely on the device's word, so the stream must not reach it.
TEST(OutputStreamCutOff, ACallNotAnsweredInTimeCutsTheEngineOff) {
    std::atomic<int> blocks{0};
    OutputStream stream(44100, &countingCallback, &blocks);
    stream.start();
    for (const auto end = std::chrono::steady_clock::now() + 5s;
         blocks == 0 && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_GT(blocks, 0) << "the stream did not play";
    for (int attempt = 0;; ++attempt) {
        try {
            stream.isActive(0ms);
        } catch (const DeviceNotAnswering&) {
            break;
        }
        ASSERT_LT(attempt, 1000) << "the question was always answered at once";
    }
    const int after = blocks;
    waitWhileTheServerAsksAWitness();
    EXPECT_EQ(blocks, after) << "the stream reached the engine after the call gave up";
    // The stream's device is fine: once it answers, it says the engine is not played.
    for (int attempt = 0;; ++attempt) {
        try {
            EXPECT_FALSE(stream.isActive());
            break;
        } catch (const DeviceNotAnswering&) {
            ASSERT_LT(attempt, 50);
        }
    }
}

// What a callback that is under way when the stream ends (its thread descheduled on a busy
// machine) uses is still there when it goes on.
TEST(OutputStreamEnd, WaitsForACallbackUnderWay) {
    struct Engine {
        std::atomic<int> calls{0};
        std::atomic<bool> inside{false};
        std::atomic<bool> finished{false};
    };
    // Static: with the fault, the callback would go on after the test.
    static Engine engine;
    const auto slowCallback = [](void* user, float* output, unsigned long frames,
                                 const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags) noexcept {
        Engine& e = *static_cast<Engine*>(user);
        std::fill_n(output, frames * 2, 0.0f);
        if (e.calls.fetch_add(1) == 3) {
            e.inside = true;
            std::this_thread::sleep_for(600ms);  // stands for a thread that is not scheduled
            e.finished = true;
        }
    };
    auto stream = std::make_unique<OutputStream>(44100, slowCallback, &engine);
    stream->start();
    for (const auto end = std::chrono::steady_clock::now() + 5s;
         !engine.inside && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(engine.inside) << "the callback was not called";
    stream.reset();
    EXPECT_TRUE(engine.finished) << "the stream ended while its callback was under way";
}

TEST(SoundWithoutDevice, ConstructionSaysSoInGerman) {
    // With its sound server out of reach, ALSA's default device cannot be opened and
    // there is no other output device.
    setenv("PULSE_SERVER", "unix:/nonexistent/zelvaro-no-server", 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    struct Restore {
        ~Restore() { unsetenv("PULSE_SERVER"); }
    } restore;
    Tinnitus tinnitus;
    try {
        Sound sound(tinnitus);
        FAIL() << "opened a stream without an output device";
    } catch (const std::runtime_error& error) {
        const std::string text = error.what();
        EXPECT_TRUE(text.starts_with("Kein Audioausgabegerät gefunden: ")) << text;
        // Our words first, PortAudio's own text after them in parentheses.
        const std::string cause =
            text.substr(std::string("Kein Audioausgabegerät gefunden: ").size());
        EXPECT_TRUE(cause == "kein Gerät (Invalid device)" ||
                    cause == "das Gerät ist nicht verfügbar (Device unavailable)" ||
                    cause == "das Gerät gibt es nicht (mehr) (Invalid device)" ||
                    cause == "Fehler des Audiosystems (Unanticipated host error)")
            << text;
    }
}

}  // namespace
}  // namespace zelvaro
