#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "BlockRenderer.h"
#include "EarValues.h"
#include "SignalAnalysis.h"
#include "Tinnitus.h"

namespace zelvaro {
namespace {

using testing::channel;
using testing::EarValues;
using testing::largestStep;
using testing::peak;
using testing::rms;
using testing::setLeft;
using testing::setRight;

constexpr int kFs = 44100;
constexpr std::uint64_t kSeed = 7;
constexpr std::size_t kBlock = 437;  // an odd block length, as a device may ask for

// A live renderer with its own frame position, as the stream drives it.
struct Live {
    explicit Live(const Tinnitus& t)
        : record(t), renderer(BlockRenderer::Mode::Live, kFs, UniformRandom(kSeed)) {}

    std::vector<float> render(std::size_t frames) {
        std::vector<float> block(frames * 2, 123.0f);
        renderer.render(block.data(), frames, position, leftEar(record), rightEar(record));
        position += static_cast<std::int64_t>(frames);
        return block;
    }

    // `blocks` blocks joined, with `change` run before each.
    template <class Change>
    std::vector<float> renderBlocks(int blocks, std::size_t frames, Change change) {
        std::vector<float> all;
        for (int i = 0; i < blocks; ++i) {
            change(i);
            const auto block = render(frames);
            all.insert(all.end(), block.begin(), block.end());
        }
        return all;
    }

    // `frames` frames in blocks of kBlock, not kept.
    void play(std::size_t frames) {
        for (std::size_t done = 0; done < frames; done += kBlock) {
            render(std::min(kBlock, frames - done));
        }
    }

    const Tinnitus& record;
    BlockRenderer renderer;
    std::int64_t position = 12345;
};

// The tone as the audio file has it: on the absolute frame index, converted for the stream.
float exportTone(double level, double frequency, std::int64_t frame) {
    const double time = static_cast<double>(frame) / kFs;
    return static_cast<float>(level * std::sin(2.0 * std::numbers::pi * frequency * time));
}

// Whether the left channel of `block`, whose first frame is `first`, is that tone from frame
// `from` on; else says how many frames are not, and the first of them.
::testing::AssertionResult onTheFrameIndex(const std::vector<float>& block, double level,
                                           double frequency, std::int64_t first,
                                           std::size_t from = 0) {
    std::size_t wrong = 0, firstWrong = 0;
    for (std::size_t x = from; x < block.size() / 2; ++x) {
        if (block[2 * x] != exportTone(level, frequency, first + static_cast<std::int64_t>(x)) &&
            wrong++ == 0) {
            firstWrong = x;
        }
    }
    if (wrong == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << wrong << " frames off the frame index, the first at " << firstWrong << ": "
           << block[2 * firstWrong] << " instead of "
           << exportTone(level, frequency, first + static_cast<std::int64_t>(firstWrong));
}

TEST(LiveBlocks, ChangesWhileDraggingMakeNoClick) {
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
    const double steadyStep = largestStep(channel(steady.renderBlocks(100, kBlock, [](int) {}), 0));
    ASSERT_NEAR(steadyStep, 0.5 * 2.0 * std::numbers::pi * 3000.0 / kFs, 0.01);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tinnitus t(3000.0, 0.0, 0.5);
        Live live(t);
        live.render(kBlock);
        // 20 blocks keep a rising tone below 3.25 kHz, whose own steps are within the bound.
        const auto left = channel(live.renderBlocks(20, kBlock, [&](int i) { c.change(t, i); }), 0);
        EXPECT_LE(largestStep(left), 1.25 * steadyStep);
        EXPECT_GT(peak(left), 0.4);
    }
}

TEST(LiveBlocks, SteadyToneFollowsTheFrameIndexExactly) {
    Tinnitus t(1000.0, 0.0, 0.5);
    Live live(t);
    const std::int64_t first = live.position;
    const auto block = live.render(2000);
    for (std::size_t x = 0; x < 2000; ++x) {
        const double time = static_cast<double>(first + static_cast<std::int64_t>(x)) / kFs;
        ASSERT_EQ(block[2 * x],
                  static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * time)));
        ASSERT_EQ(block[2 * x + 1], 0.0f);
    }
}

TEST(LiveBlocks, NewFrequencyGoesOnFromThePhaseReachedThenGlidesOntoTheFrameIndex) {
    Tinnitus t(1000.0, 0.0, 0.5);
    Live live(t);
    const auto before = live.render(1000);
    t.linksFrequenz = 1500.0;
    const std::int64_t first = live.position;
    const auto block = live.render(1000);
    // The first frame goes on from the old tone's phase, one frame on at no more than the new
    // frequency plus the glide's 50 Hz.
    const double phaseAtStart = 2.0 * std::numbers::pi * 1000.0 * first / kFs;
    EXPECT_NEAR(block[0], 0.5 * std::sin(phaseAtStart), 0.5 * 2.0 * std::numbers::pi * 550.0 / kFs);
    std::vector<float> joined(before);
    joined.insert(joined.end(), block.begin(), block.end());
    EXPECT_LE(largestStep(channel(joined, 0)), 0.5 * 2.0 * std::numbers::pi * 1550.0 / kFs);
    // Within 10 ms the phase has come back to the frame index.
    EXPECT_TRUE(onTheFrameIndex(block, 0.5, 1500.0, first, kFs / 100));
}

TEST(LiveBlocks, NoiseLevelMovesInARamp) {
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
    const std::size_t rampFrames = kFs / 100;
    for (std::size_t x = 0; x < full.size(); ++x) {
        const double level =
            x + 1 >= rampFrames ? 0.1 : 0.05 + 0.05 * static_cast<double>(x + 1) / rampFrames;
        ASSERT_NEAR(ramped[x], full[x] * level / 0.1, 1e-6) << x;
    }
}

TEST(LiveBlocks, RestartFadesInAndFadeOutEndsInSilence) {
    Tinnitus t(1000.0, 1000.0, 0.5, 0.5);
    Live live(t);
    live.renderer.restart();
    const auto start = channel(live.render(kBlock * 4), 0);
    const std::size_t fade = kFs * 15 / 1000;
    EXPECT_LT(std::fabs(start[0]), 0.01);
    // From silence to full level no faster than the tone itself moves.
    const double toneStep = 0.5 * 2.0 * std::numbers::pi * 1000.0 / kFs;
    EXPECT_LE(largestStep(start), 1.25 * toneStep + 0.01);
    EXPECT_GT(peak(std::vector<double>(start.begin() + fade, start.end())), 0.45);

    EXPECT_FALSE(live.renderer.fadedOut());
    live.renderer.fadeOut();
    const auto end = live.render(kBlock * 2);
    EXPECT_TRUE(live.renderer.fadedOut());
    const auto left = channel(end, 0);
    EXPECT_LT(std::fabs(left[0]), 0.55);
    for (std::size_t x = fade; x < left.size(); ++x) ASSERT_EQ(left[x], 0.0) << x;
    EXPECT_LE(largestStep(left), 1.25 * toneStep + 0.01);
    for (float v : live.render(kBlock)) ASSERT_EQ(v, 0.0f);
}

TEST(LiveBlocks, EarComingToTheOtherEarsBandPlaysIdenticalNoiseAfterTheCrossfade) {
    // The ear that changes to the other's narrow band, either way round.
    for (const bool rightChanges : {true, false}) {
        SCOPED_TRACE(rightChanges ? "right changes" : "left changes");
        Tinnitus t(0, 0, 0, 0, 0.05, 0.05);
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
        Tinnitus unchanged(0, 0, 0, 0, 0.05, 0.05, t.linksRauschenUntereGrenzfrequenz,
                           t.rechtsRauschenUntereGrenzfrequenz, t.linksRauschenObereGrenzfrequenz,
                           t.rechtsRauschenObereGrenzfrequenz);
        Live reference(unchanged);
        const auto before = live.renderBlocks(100, kBlock, [](int) {});
        reference.renderBlocks(100, kBlock, [](int) {});
        const int steadyEar = rightChanges ? 0 : 1;
        const double level = rms(channel(before, steadyEar), before.size() / 4);

        changingLower = 4000.0;
        changingUpper = 4010.0;
        // Within 20 ms the changing ear has crossfaded to the band; meanwhile it is never
        // louder than the wide band it leaves.
        const auto crossfade = live.render(kFs / 50);
        EXPECT_LE(peak(channel(crossfade, 1 - steadyEar)), peak(channel(before, 1 - steadyEar)));
        const auto after = live.renderBlocks(20, kBlock, [](int) {});
        EXPECT_EQ(channel(after, 0), channel(after, 1));
        EXPECT_LE(peak(channel(after, 1 - steadyEar)), 6.0 * level) << "a burst";
        // The ear that kept its band goes on as if nothing had happened.
        EXPECT_EQ(channel(crossfade, steadyEar), channel(reference.render(kFs / 50), steadyEar));
        EXPECT_EQ(channel(after, steadyEar),
                  channel(reference.renderBlocks(20, kBlock, [](int) {}), steadyEar));
    }
}

TEST(LiveBlocks, NoiseComingBackOnTheOtherEarsBandJoinsIt) {
    Tinnitus t(0, 0, 0, 0, 0.05, 0.0, 300.0, 300.0, 400.0, 400.0);
    Live live(t);
    live.renderBlocks(20, kBlock, [](int) {});
    t.rechtsRauschenLautstaerke = 0.05;
    live.renderBlocks(2, kBlock, [](int) {});  // the right ear's level ramps up
    const auto both = live.renderBlocks(5, kBlock, [](int) {});
    EXPECT_EQ(channel(both, 0), channel(both, 1));
    EXPECT_GT(rms(channel(both, 1)), 0.0);
}

TEST(LiveBlocks, EarLeavingASharedBandLeavesTheOtherEarAsItWas) {
    Tinnitus t(0, 0, 0, 0, 0.05, 0.05, 2000.0, 2000.0, 2100.0, 2100.0);
    Tinnitus reference(0, 0, 0, 0, 0.05, 0.05, 2000.0, 2000.0, 2100.0, 2100.0);
    Live live(t), steady(reference);
    live.renderBlocks(10, kBlock, [](int) {});
    steady.renderBlocks(10, kBlock, [](int) {});
    t.linksRauschenUntereGrenzfrequenz = 500.0;
    t.linksRauschenObereGrenzfrequenz = 600.0;
    EXPECT_EQ(channel(live.renderBlocks(5, kBlock, [](int) {}), 1),
              channel(steady.renderBlocks(5, kBlock, [](int) {}), 1));
}

TEST(LiveBlocks, BlockLengthDoesNotChangeTheSound) {
    Tinnitus t(440.0, 5000.0, 0.3, 0.2, 0.05, 0.08, 4000.0, 100.0, 4010.0, 200.0);
    Live small(t), whole(t);
    std::vector<float> joined;
    for (int i = 0; i < 4 * kFs / 64; ++i) {
        const auto block = small.render(64);
        joined.insert(joined.end(), block.begin(), block.end());
    }
    EXPECT_EQ(joined, whole.render(joined.size() / 2));
}

// However the right ear came to the left ear's settings, 20 ms after the last change the two
// channels are the same samples: the tones are back on the frame index, the noise runs through
// one filter state. The band is narrow, so that a filter merely run in over the kept draws
// would still differ from the other ear's.
constexpr EarValues kTarget{3000.0, 0.4, 0.05, 1000.0, 1030.0};
// Changes come at block boundaries: a stretch that is no round fraction of a second, so that
// no phase lines up by chance.
constexpr std::size_t kQuarterSecond = 25 * kBlock;

TEST(LiveBlocks, EqualEarsAreSampleIdentical20msAfterTheLastChange) {
    struct Case {
        const char* what;
        void (*path)(Tinnitus&, Live&);  // ends with the last change made, not yet rendered
    };
    const Case cases[] = {
        {"right copied from left while playing",
         [](Tinnitus& t, Live& live) {
             setLeft(t, kTarget);
             setRight(t, {440.0, 0.2, 0.02, 300.0, 3000.0});
             live.play(kQuarterSecond);
             setRight(t, kTarget);
         }},
        {"right frequency in 1 kHz and 10 Hz key steps one block apart",
         [](Tinnitus& t, Live& live) {
             setLeft(t, kTarget);
             setRight(t, {970.0, 0.4, 0.05, 1000.0, 1030.0});
             live.play(kQuarterSecond);
             for (double f : {1970.0, 2970.0, 2980.0, 2990.0}) {
                 t.rechtsFrequenz = f;
                 live.render(kBlock);
             }
             t.rechtsFrequenz = 3000.0;
         }},
        {"right dragged over 200 ms",
         [](Tinnitus& t, Live& live) {
             setLeft(t, kTarget);
             setRight(t, {2800.0, 0.3, 0.04, 800.0, 830.0});
             live.play(kQuarterSecond);
             for (int i = 1; i < 20; ++i) {
                 setRight(t, {2800.0 + 10.0 * i, 0.3 + 0.005 * i, 0.04 + 0.0005 * i,
                              800.0 + 10.0 * i, 830.0 + 10.0 * i});
                 live.render(kBlock);
             }
             setRight(t, kTarget);
         }},
        {"right set a quarter second after left",
         [](Tinnitus& t, Live& live) {
             setLeft(t, {1234.0, 0.4, 0.05, 500.0, 1500.0});
             setRight(t, {1234.0, 0.4, 0.05, 500.0, 1500.0});
             live.play(kQuarterSecond);
             setLeft(t, kTarget);
             live.play(kQuarterSecond);
             setRight(t, kTarget);
         }},
        {"right copied while the left tone still glides",
         [](Tinnitus& t, Live& live) {
             setLeft(t, {2500.0, 0.4, 0.05, 700.0, 2000.0});
             setRight(t, {2500.0, 0.4, 0.05, 700.0, 2000.0});
             live.play(kQuarterSecond);
             setLeft(t, kTarget);
             live.render(100);
             setRight(t, kTarget);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tinnitus t;
        Live live(t);
        live.render(kBlock);
        c.path(t, live);
        live.render(kFs / 50);
        const auto after = live.render(kFs / 2);
        EXPECT_GT(peak(channel(after, 0)), 0.35);
        EXPECT_EQ(channel(after, 0), channel(after, 1));
    }
}

// Once a change has settled, the live tone is the audio file's formula, sample for sample.
TEST(LiveBlocks, SettledToneIsTheExportFormula) {
    struct Case {
        const char* what;
        void (*change)(Tinnitus&, Live&);  // ends with the last change made
        double frequency;
    };
    const Case cases[] = {
        {"one new frequency", [](Tinnitus& t, Live&) { t.linksFrequenz = 3500.0; }, 3500.0},
        {"1 kHz key steps one block apart",
         [](Tinnitus& t, Live& live) {
             t.linksFrequenz = 4000.0;
             live.render(kBlock);
             t.linksFrequenz = 5000.0;
         },
         5000.0},
        {"10 Hz every 100 frames, each in the glide of the one before",
         [](Tinnitus& t, Live& live) {
             for (int i = 1; i <= 10; ++i) {
                 t.linksFrequenz = 3000.0 + 10.0 * i;
                 live.render(100);
             }
         },
         3100.0},
        {"new frequency and volume together",
         [](Tinnitus& t, Live&) {
             t.linksFrequenz = 440.0;
             t.linksLautstaerke = 0.5;
         },
         440.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tinnitus t(3000.0, 0.0, 0.3);
        Live live(t);
        live.render(kFs / 10);
        c.change(t, live);
        live.render(kFs / 50);
        const double level = t.linksLautstaerke;
        const std::int64_t first = live.position;
        EXPECT_TRUE(onTheFrameIndex(live.render(kFs / 5), level, c.frequency, first));
    }
}

TEST(LiveBlocks, RestartResumesOnTheAbsoluteIndex) {
    struct Case {
        const char* what;
        std::size_t framesAfterChange;  // played after the frequency change before STOP
        bool fadedOut;                  // STOP ran its course; else PLAY came during its fade
        double whileStopped;            // the frequency set while stopped, 0: none
    };
    const Case cases[] = {
        {"frequency changed while playing", kBlock, true, 0.0},
        {"frequency changed while playing and while stopped", kBlock, true, 2220.0},
        {"PLAY again while the tone still glides", 100, false, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tinnitus t(3000.0, 0.0, 0.5);
        Live live(t);
        live.render(kFs / 10);
        t.linksFrequenz = 3330.0;
        live.render(c.framesAfterChange);
        live.renderer.fadeOut();
        if (c.fadedOut) {
            live.render(kFs / 20);
            ASSERT_TRUE(live.renderer.fadedOut());
            live.position += kFs;  // stopped for a second
        }
        if (c.whileStopped != 0.0) t.linksFrequenz = c.whileStopped;
        live.renderer.restart();
        live.render(kFs * 15 / 1000);  // the fade-in
        const std::int64_t first = live.position;
        EXPECT_TRUE(onTheFrameIndex(live.render(kFs / 5), 0.5, t.linksFrequenz, first));
    }
}

TEST(LiveBlocks, FrequencyChangesMakeNoClickAlsoWhileTheToneGlides) {
    struct Case {
        const char* what;
        std::size_t blockFrames;
        int blocks;
        double (*frequency)(int block);
        double highest;
    };
    const Case cases[] = {
        {"1 kHz key steps one block apart", kBlock, 12,
         [](int i) { return i % 2 == 0 ? 3000.0 : 4000.0; }, 4000.0},
        {"10 Hz up every 100 frames", 100, 60, [](int i) { return 3000.0 + 10.0 * i; }, 3600.0},
        {"500 Hz back and forth every 50 frames", 50, 100,
         [](int i) { return i % 2 == 0 ? 3000.0 : 3500.0; }, 3500.0},
        {"an octave down every 300 frames", 300, 6, [](int i) { return 4000.0 / (1 << i); },
         4000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tinnitus t(3000.0, 0.0, 0.5);
        Live live(t);
        live.render(kBlock);
        const auto left =
            channel(live.renderBlocks(c.blocks, c.blockFrames,
                                      [&](int i) { t.linksFrequenz = c.frequency(i); }),
                    0);
        const double toneStep = 0.5 * 2.0 * std::numbers::pi * c.highest / kFs;
        EXPECT_LE(largestStep(left), 1.25 * toneStep);
        EXPECT_GT(peak(left), 0.45);
    }
}

// One slider step (10 Hz) per 10 ms, the edge moving into the band by up to 200 Hz and back,
// against the same band played steadily on the same draws.
TEST(LiveBlocks, DraggingABandEdgeMakesNoCrackle) {
    struct Case {
        const char* what;
        double lower, upper;
        bool lowerEdge;
    };
    const Case cases[] = {
        {"10 Hz-1 kHz, upper edge", 10.0, 1000.0, false},
        {"10 Hz-1 kHz, lower edge", 10.0, 1000.0, true},
        {"1-2 kHz, upper edge", 1000.0, 2000.0, false},
        {"1-2 kHz, lower edge", 1000.0, 2000.0, true},
        {"2-4 kHz, upper edge", 2000.0, 4000.0, false},
        {"2-4 kHz, lower edge", 2000.0, 4000.0, true},
    };
    const std::size_t step = kFs / 100;
    const int steps = 200;  // 2 s
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tinnitus band(0, 0, 0, 0, 0.05, 0.0, c.lower, 10.0, c.upper, 20000.0);
        Tinnitus dragged(0, 0, 0, 0, 0.05, 0.0, c.lower, 10.0, c.upper, 20000.0);
        Live steady(band), live(dragged);
        steady.render(kFs / 10);
        live.render(kFs / 10);
        const double steadyStep =
            largestStep(channel(steady.renderBlocks(steps, step, [](int) {}), 0));
        const auto left = channel(
            live.renderBlocks(steps, step,
                              [&](int i) {
                                  const int k = (i + 1) % 40;
                                  const double inward = 10.0 * (k <= 20 ? k : 40 - k);
                                  if (c.lowerEdge) {
                                      dragged.linksRauschenUntereGrenzfrequenz = c.lower + inward;
                                  } else {
                                      dragged.linksRauschenObereGrenzfrequenz = c.upper - inward;
                                  }
                              }),
            0);
        EXPECT_LE(largestStep(left), 1.25 * steadyStep);
        EXPECT_GT(rms(left), 0.5 * rms(channel(steady.render(kFs / 2), 0)));
    }
}

// A changed band crossfades over 10 ms from the old band, which plays on, to the new one, which
// plays as if it had always played: no drop while a filter rings up from silence.
TEST(LiveBlocks, BandChangeCrossfadesBetweenBandsThatBothPlayOn) {
    struct Case {
        const char* what;
        double fromLower, fromUpper, toLower, toUpper;
    };
    const Case cases[] = {
        {"one step of the upper edge", 1000.0, 2000.0, 1000.0, 1990.0},
        {"a jump to another band", 2000.0, 4000.0, 500.0, 600.0},
        {"from a narrow band to a wide one", 4000.0, 4010.0, 100.0, 10000.0},
    };
    const std::size_t crossfade = kFs / 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tinnitus changing(0, 0, 0, 0, 0.05, 0.0, c.fromLower, 10.0, c.fromUpper, 20000.0);
        Tinnitus oldBand(0, 0, 0, 0, 0.05, 0.0, c.fromLower, 10.0, c.fromUpper, 20000.0);
        Tinnitus newBand(0, 0, 0, 0, 0.05, 0.0, c.toLower, 10.0, c.toUpper, 20000.0);
        Live live(changing), before(oldBand), after(newBand);
        for (Live* l : {&live, &before, &after}) l->play(kFs / 2);
        changing.linksRauschenUntereGrenzfrequenz = c.toLower;
        changing.linksRauschenObereGrenzfrequenz = c.toUpper;
        const auto changed = channel(live.render(kFs / 5), 0);
        const auto oldNoise = channel(before.render(kFs / 5), 0);
        const auto newNoise = channel(after.render(kFs / 5), 0);
        double deviation = 0.0;
        std::size_t at = 0;
        for (std::size_t x = 0; x < changed.size(); ++x) {
            const double w = x < crossfade ? static_cast<double>(x + 1) / crossfade : 1.0;
            const double d = std::fabs(changed[x] - ((1.0 - w) * oldNoise[x] + w * newNoise[x]));
            if (d > deviation) {
                deviation = d;
                at = x;
            }
        }
        EXPECT_LE(deviation, 1e-4 * (rms(oldNoise) + rms(newNoise))) << "at frame " << at;
    }
}

}  // namespace
}  // namespace zelvaro
