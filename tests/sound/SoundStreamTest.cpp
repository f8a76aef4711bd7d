#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <stdexcept>
#include <thread>
#include <vector>

#include "MonitorCapture.h"
#include "SignalAnalysis.h"
#include "Sound.h"
#include "TempDir.h"

namespace zelvaro {
namespace {

using namespace std::chrono_literals;

class SoundStream : public ::testing::Test {
protected:
    Tinnitus tinnitus;
    Sound sound{tinnitus};
};

TEST_F(SoundStream, OpensStoppedAndMuted) {
    EXPECT_TRUE(sound.mute);
    EXPECT_FALSE(sound.isRunning());
    EXPECT_EQ(sound.start_idx, 0);
    EXPECT_EQ(sound.nframes, 0);
    EXPECT_EQ(sound.wav_name, "MeinTinnitus.wav");
    EXPECT_EQ(sound.framerate, 44100);
    EXPECT_EQ(sound.nchannels, 2);
    EXPECT_EQ(sound.sampwidth, 2);
    EXPECT_EQ(sound.comptype, "NONE");
    EXPECT_EQ(sound.compname, "not compressed");
}

TEST_F(SoundStream, PlayWhileMutedStaysStopped) {
    sound.play();
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(sound.isRunning());
    EXPECT_EQ(sound.start_idx, 0);
}

TEST_F(SoundStream, PlayTwiceAndStopTwiceAreNoErrors) {
    EXPECT_NO_THROW(sound.stop());  // never started
    sound.mute = false;
    EXPECT_NO_THROW(sound.play());
    EXPECT_NO_THROW(sound.play());
    EXPECT_TRUE(sound.isRunning());
    EXPECT_NO_THROW(sound.stop());
    EXPECT_FALSE(sound.isRunning());
    EXPECT_NO_THROW(sound.stop());
}

TEST_F(SoundStream, FramePositionContinuesAcrossStopAndStart) {
    sound.mute = false;
    sound.play();
    std::this_thread::sleep_for(300ms);
    sound.stop();
    const std::int64_t afterFirst = sound.start_idx;
    EXPECT_GT(afterFirst, 0);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(sound.start_idx, afterFirst) << "a block was rendered after stop";
    sound.play();
    std::this_thread::sleep_for(300ms);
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
    std::this_thread::sleep_for(1500ms);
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
        sound.play();
        std::this_thread::sleep_for(500ms);
        sound.stop();
        // STOP returned once the sound was silent: nothing but silence follows, beyond what
        // the server had played but not yet handed to the capture (at most one of its
        // periods: PipeWire's 1024 frames, PulseAudio's 20 ms asked for).
        constexpr std::size_t kCaptureLag = 2 * 1024;  // interleaved samples
        const std::size_t playedSamples = capture.samples().size() + kCaptureLag;
        std::this_thread::sleep_for(300ms);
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
        EXPECT_GT(text.size(), std::string("Kein Audioausgabegerät gefunden: ").size()) << text;
    }
}

}  // namespace
}  // namespace zelvaro
