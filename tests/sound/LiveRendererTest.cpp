/*
 * Drives a renderer block by block the way an audio stream would and checks the samples it
 * returns. Each test edits the Tinnitus between render calls, so a renderer has to pick up new
 * settings at the next block. Live keeps the frame position running from call to call, which makes
 * successive blocks one continuous signal. Wherever two noise signals are compared, both renderers
 * start from the same seed and position and render equally many frames, so a difference can only
 * come from the settings or the block length.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "LiveRenderer.h"
#include "SignalAnalysis.h"

namespace zelvaro {
namespace {

using testing::channel;
using testing::largestStep;
using testing::peak;
using testing::rms;

constexpr int kFs = 44100;
// Shared by every Live: two renderers draw the same random numbers, which is what allows noise to
// be compared sample by sample.
constexpr std::uint64_t kSeed = 7;
constexpr std::size_t kBlock = 437;  // an odd block length, as a device may ask for

// A live renderer with its own frame position, as the stream drives it.
struct Live {
    // The tests change t after this and expect to hear it, so t must outlive the Live.
    explicit Live(const Tinnitus& t) : renderer(t, kFs, UniformRandom(kSeed)) {}

    std::vector<float> render(std::size_t frames) {
        // Two floats per frame, left then right. The fill value lies far outside the signal, so a
        // sample the renderer leaves unwritten shows up in the checks.
        std::vector<float> block(frames * 2, 123.0f);
        renderer.render(block.data(), frames, position);
        position += static_cast<std::int64_t>(frames);
        return block;
    }

    // `blocks` blocks joined, with `change` run before each.
    template <class Change>
    std::vector<float> renderBlocks(int blocks, std::size_t frames, Change change) {
        std::vector<float> all;
        for (int i = 0; i < blocks; ++i) {
            // Runs between two render calls, so a change never lands inside a block.
            change(i);
            const auto block = render(frames);
            all.insert(all.end(), block.begin(), block.end());
        }
        return all;
    }

    LiveRenderer renderer;
    // Starts away from zero so that a renderer counting from its own first frame would be found
    // out.
    std::int64_t position = 12345;
};

TEST(LiveRenderer, ChangesWhileDraggingMakeNoClick) {
    struct Case {
        const char* what;
        void (*change)(Tinnitus&, int block);
    };
    const Case cases[] = {
        {"frequency up 10 Hz per block",
         [](Tinnitus& t, int i) { t.linksFrequenz = 3000.0 + 10.0 * i; }},
        {"frequency down 10 Hz per block",
         [](Tinnitus& t, int i) { t.linksFrequenz = 3000.0 - 10.0 * i; }},
        {"volume jumps between 0 and 50 %",
         [](Tinnitus& t, int i) { t.linksLautstaerke = i % 2 == 0 ? 0.0 : 0.5; }},
        {"volume jumps between 50 % and 0 every other block",
         [](Tinnitus& t, int i) { t.linksLautstaerke = (i / 2) % 2 == 0 ? 0.5 : 0.0; }},
    };
    Tinnitus steadyTone(3000.0, 0.0, 0.5);
    Live steady(steadyTone);
    const double steadyStep =
        largestStep(channel(steady.renderBlocks(100, kBlock, [](int) {}), 0));
    // Checks the yardstick itself: 0.5 * 2 pi * 3000 / 44100 is about 0.214, the steepest slope of
    // the tone per frame.
    ASSERT_NEAR(steadyStep, 0.5 * 2.0 * std::numbers::pi * 3000.0 / kFs, 0.01);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tinnitus t(3000.0, 0.0, 0.5);
        Live live(t);
        // One block is played and dropped, so the changes meet a tone that is already running.
        live.render(kBlock);
        // 20 blocks keep a rising tone below 3.25 kHz, whose own steps are within the bound.
        const auto left = channel(live.renderBlocks(20, kBlock, [&](int i) { c.change(t, i); }), 0);
        // The bound is about 0.265. A volume jump applied at once near a crest would step by up to
        // 0.5 and fail.
        EXPECT_LE(largestStep(left), 1.25 * steadyStep);
        // Keeps a renderer from passing by staying quiet.
        EXPECT_GT(peak(left), 0.4);
    }
}

TEST(LiveRenderer, SteadyToneFollowsTheFrameIndexExactly) {
    Tinnitus t(1000.0, 0.0, 0.5);
    Live live(t);
    // Read before render, which moves the position on.
    const std::int64_t first = live.position;
    const auto block = live.render(2000);
    for (std::size_t x = 0; x < 2000; ++x) {
        const double time = static_cast<double>(first + static_cast<std::int64_t>(x)) / kFs;
        // Exact equality needs the phase computed from the frame index; one summed up frame by
        // frame would gather rounding errors.
        ASSERT_EQ(block[2 * x],
                  static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * time)));
        ASSERT_EQ(block[2 * x + 1], 0.0f);
    }
}

TEST(LiveRenderer, NewFrequencyGoesOnFromThePhaseReached) {
    Tinnitus t(1000.0, 0.0, 0.5);
    Live live(t);
    live.render(1000);
    t.linksFrequenz = 1500.0;
    const std::int64_t first = live.position;
    const auto block = live.render(1000);
    // The first frame continues the old tone's phase; from there on it runs at 1500 Hz.
    const double phaseAtStart = 2.0 * std::numbers::pi * 1000.0 * first / kFs;
    // At frame 13345 the old tone has made 302.61 turns. 1500 Hz counted from frame 0 would stand
    // at 453.91, so the phase would leap from 0.61 to 0.91 of a turn.
    for (std::size_t x = 0; x < 1000; ++x) {
        const double phase = phaseAtStart + 2.0 * std::numbers::pi * 1500.0 * x / kFs;
        ASSERT_NEAR(block[2 * x], 0.5 * std::sin(phase), 1e-5) << x;
    }
}

TEST(LiveRenderer, NoiseLevelMovesInARamp) {
    // Same draws and band, levels 0.05 -> 0.1 against a steady 0.1: the ratio of the two is
    // the ramp, which ends after 10 ms.
    Tinnitus steadyNoise(0, 0, 0, 0, 0.1, 0.0, 1000.0, 10.0, 2000.0, 20000.0);
    Tinnitus changing(0, 0, 0, 0, 0.05, 0.0, 1000.0, 10.0, 2000.0, 20000.0);
    Live a(steadyNoise), b(changing);
    a.render(kBlock);
    b.render(kBlock);
    changing.linksRauschenLautstaerke = 0.1;
    const auto full = channel(a.render(kBlock * 3), 0);
    const auto ramped = channel(b.render(kBlock * 3), 0);
    // 441 frames, slightly more than one kBlock, so the ramp has to outlast a stream block of 437.
    const std::size_t rampFrames = kFs / 100;
    for (std::size_t x = 0; x < full.size(); ++x) {
        // The first frame has already moved one step, to 0.05 + 0.05 / 441, and frame 440 is the
        // first at 0.1.
        const double level =
            x + 1 >= rampFrames ? 0.1 : 0.05 + 0.05 * static_cast<double>(x + 1) / rampFrames;
        ASSERT_NEAR(ramped[x], full[x] * level / 0.1, 1e-6) << x;
    }
}

TEST(LiveRenderer, RestartFadesInAndFadeOutEndsInSilence) {
    Tinnitus t(1000.0, 1000.0, 0.5, 0.5);
    Live live(t);
    live.renderer.restart();
    const auto start = channel(live.render(kBlock * 4), 0);
    // 15 ms, cut down from 661.5 to 661 frames.
    const std::size_t fade = kFs * 15 / 1000;
    EXPECT_LT(std::fabs(start[0]), 0.01);
    // From silence to full level no faster than the tone itself moves.
    const double toneStep = 0.5 * 2.0 * std::numbers::pi * 1000.0 / kFs;
    EXPECT_LE(largestStep(start), 1.25 * toneStep + 0.01);
    EXPECT_GT(peak(std::vector<double>(start.begin() + fade, start.end())), 0.45);

    EXPECT_FALSE(live.renderer.fadedOut());
    live.renderer.fadeOut();
    // 874 frames: the fade takes at most 661, and the 213 after it must be exactly zero.
    const auto end = live.render(kBlock * 2);
    EXPECT_TRUE(live.renderer.fadedOut());
    const auto left = channel(end, 0);
    EXPECT_LT(std::fabs(left[0]), 0.55);
    for (std::size_t x = fade; x < left.size(); ++x) ASSERT_EQ(left[x], 0.0) << x;
    EXPECT_LE(largestStep(left), 1.25 * toneStep + 0.01);
    // Once faded out, the renderer stays silent in later blocks too.
    for (float v : live.render(kBlock)) ASSERT_EQ(v, 0.0f);
}

TEST(LiveRenderer, EarComingToTheOtherEarsBandPlaysIdenticalNoiseAtOnce) {
    // The ear that changes to the other's narrow band, either way round.
    for (const bool rightChanges : {true, false}) {
        SCOPED_TRACE(rightChanges ? "right changes" : "left changes");
        Tinnitus t(0, 0, 0, 0, 0.05, 0.05);
        // These references reach into t, so writing through them later changes what the running
        // renderer plays.
        auto& changingLower =
            rightChanges ? t.rechtsRauschenUntereGrenzfrequenz : t.linksRauschenUntereGrenzfrequenz;
        auto& changingUpper =
            rightChanges ? t.rechtsRauschenObereGrenzfrequenz : t.linksRauschenObereGrenzfrequenz;
        auto& steadyLower =
            rightChanges ? t.linksRauschenUntereGrenzfrequenz : t.rechtsRauschenUntereGrenzfrequenz;
        auto& steadyUpper =
            rightChanges ? t.linksRauschenObereGrenzfrequenz : t.rechtsRauschenObereGrenzfrequenz;
        steadyLower = 4000.0;
        steadyUpper = 4010.0;
        Live live(t);
        // A separate object with the bands as they are now; the later edits to t do not reach it.
        Tinnitus unchanged(0, 0, 0, 0, 0.05, 0.05, t.linksRauschenUntereGrenzfrequenz,
                           t.rechtsRauschenUntereGrenzfrequenz, t.linksRauschenObereGrenzfrequenz,
                           t.rechtsRauschenObereGrenzfrequenz);
        Live reference(unchanged);
        // About one second, because a band only 10 Hz wide takes long to settle.
        const auto before = live.renderBlocks(100, kBlock, [](int) {});
        reference.renderBlocks(100, kBlock, [](int) {});
        const int steadyEar = rightChanges ? 0 : 1;
        const double level = rms(channel(before, steadyEar), before.size() / 4);

        changingLower = 4000.0;
        changingUpper = 4010.0;
        const auto after = live.renderBlocks(20, kBlock, [](int) {});
        // Equal from the first frame on: a filter started afresh would still be settling and
        // differ.
        EXPECT_EQ(channel(after, 0), channel(after, 1));
        EXPECT_LE(peak(channel(after, 1 - steadyEar)), 6.0 * level) << "a burst";
        // The ear that kept its band goes on as if nothing had happened.
        EXPECT_EQ(channel(after, steadyEar),
                  channel(reference.renderBlocks(20, kBlock, [](int) {}), steadyEar));
    }
}

TEST(LiveRenderer, NoiseComingBackOnTheOtherEarsBandJoinsIt) {
    Tinnitus t(0, 0, 0, 0, 0.05, 0.0, 300.0, 300.0, 400.0, 400.0);
    Live live(t);
    live.renderBlocks(20, kBlock, [](int) {});
    t.rechtsRauschenLautstaerke = 0.05;
    // 874 frames cover the 441 of the level ramp, during which the ears still differ.
    live.renderBlocks(2, kBlock, [](int) {});  // the right ear's level ramps up
    const auto both = live.renderBlocks(5, kBlock, [](int) {});
    EXPECT_EQ(channel(both, 0), channel(both, 1));
    // Two silent ears would be equal as well.
    EXPECT_GT(rms(channel(both, 1)), 0.0);
}

TEST(LiveRenderer, EarLeavingASharedBandLeavesTheOtherEarAsItWas) {
    Tinnitus t(0, 0, 0, 0, 0.05, 0.05, 2000.0, 2000.0, 2100.0, 2100.0);
    Tinnitus reference(0, 0, 0, 0, 0.05, 0.05, 2000.0, 2000.0, 2100.0, 2100.0);
    Live live(t), steady(reference);
    live.renderBlocks(10, kBlock, [](int) {});
    steady.renderBlocks(10, kBlock, [](int) {});
    t.linksRauschenUntereGrenzfrequenz = 500.0;
    t.linksRauschenObereGrenzfrequenz = 600.0;
    // The right ear must match bit for bit, so the left ear's new band may not disturb the random
    // draws or the filter state behind the old one.
    EXPECT_EQ(channel(live.renderBlocks(5, kBlock, [](int) {}), 1),
              channel(steady.renderBlocks(5, kBlock, [](int) {}), 1));
}

TEST(LiveRenderer, BlockLengthDoesNotChangeTheSound) {
    Tinnitus t(440.0, 5000.0, 0.3, 0.2, 0.05, 0.08, 4000.0, 100.0, 4010.0, 200.0);
    Live small(t), whole(t);
    std::vector<float> joined;
    // 2756 blocks of 64 frames, about four seconds, against one single call of the same total
    // length.
    for (int i = 0; i < 4 * kFs / 64; ++i) {
        const auto block = small.render(64);
        joined.insert(joined.end(), block.begin(), block.end());
    }
    EXPECT_EQ(joined, whole.render(joined.size() / 2));
}

}  // namespace
}  // namespace zelvaro
