/*
 * Checks the samples that BlockRenderer makes in Settled mode, mostly by exact comparison with a
 * second renderer brought to the same state. This works because the noise comes from a seeded
 * generator: two engines with the same seed draw the same numbers, and an engine built later
 * catches up by starting from a generator already advanced. Tests change the record between render
 * calls, and the next block uses the new values. Blocks are interleaved, left sample first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "BlockRenderer.h"
#include "EarValues.h"
#include "Tinnitus.h"
#include "SignalAnalysis.h"

namespace zelvaro {
namespace {

using testing::channel;
using testing::peak;
using testing::rms;

constexpr int kFs = 44100;
constexpr std::uint64_t kSeed = 42;

// A generator that has already made `draws` draws from kSeed.
UniformRandom advanced(int draws) {
    // Rendering takes one draw per frame, shared by both ears, so advanced(n) matches the
    // generator of an engine that has rendered n frames.
    UniformRandom random(kSeed);
    for (int i = 0; i < draws; ++i) random.nextDouble();
    return random;
}

// A renderer with its own frame position, rendering doubles.
struct Engine {
    explicit Engine(const Tinnitus& t, UniformRandom random = UniformRandom(kSeed))
        : record(t), renderer(BlockRenderer::Mode::Settled, kFs, random) {}

    std::vector<double> render(std::size_t frames) {
        std::vector<double> block(frames * 2, 123.0);  // stale contents must be overwritten
        renderer.render(block.data(), frames, position, leftEar(record), rightEar(record));
        // Without this step each block would restart the tone at the same phase instead of
        // continuing it.
        position += static_cast<std::int64_t>(frames);
        return block;
    }

    // The same total length in blocks of `blockSize` frames, joined.
    std::vector<double> renderInBlocks(std::size_t frames, std::size_t blockSize) {
        std::vector<double> all;
        for (std::size_t done = 0; done < frames; done += blockSize) {
            // The last block may be shorter: 44100 frames in blocks of 512 are 86 full blocks and
            // one of 68.
            const auto block = render(std::min(blockSize, frames - done));
            all.insert(all.end(), block.begin(), block.end());
        }
        return all;
    }

    // Held by reference, so the record must outlive the engine, and a field changed between two
    // renders counts from the next block.
    const Tinnitus& record;
    BlockRenderer renderer;
    std::int64_t position = 0;
};

TEST(SettledBlocks, DefaultsGiveSilence) {
    Tinnitus t;
    Engine engine(t);
    for (double v : engine.render(4096)) ASSERT_EQ(v, 0.0);
}

TEST(SettledBlocks, DrawsNoiseForEveryFrameEvenWhenSilent) {
    Tinnitus t;
    Engine engine(t);
    engine.render(100);
    t.linksRauschenLautstaerke = 0.05;
    t.rechtsRauschenLautstaerke = 0.05;
    // This engine starts at frame 0 and the other stands at frame 100, which does not matter
    // because both tones are silent and noise does not depend on the position.
    Engine fresh(t, advanced(100));
    EXPECT_EQ(engine.render(256), fresh.render(256));
}

TEST(SettledBlocks, ToneFollowsTheAbsoluteFrameIndex) {
    Tinnitus t;
    t.linksFrequenz = 1000.0;
    t.linksLautstaerke = 0.5;
    t.rechtsFrequenz = 0.0;  // 0 Hz is silent at any amplitude
    t.rechtsLautstaerke = 1.0;
    Engine engine(t);
    engine.position = 12345;
    const auto block = engine.render(2000);
    for (std::size_t x = 0; x < 2000; ++x) {
        const double time = static_cast<double>(x + 12345) / 44100.0;
        // Exact equality holds only if the renderer computes the phase from the frame index in
        // this same way; a phase summed up frame by frame would round differently.
        ASSERT_EQ(block[2 * x], 0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * time)) << x;
        ASSERT_EQ(block[2 * x + 1], 0.0) << x;
    }
}

// The file and the stream play through one voice: once the live stream has settled after
// changes, its samples are the file's, converted to float.
TEST(SettledBlocks, RendersWhatTheSettledLiveStreamPlays) {
    Tinnitus t(1000.0, 2500.0, 0.5, 0.3);
    BlockRenderer live(BlockRenderer::Mode::Live, kFs, UniformRandom(kSeed));
    std::int64_t position = 777;
    const auto stream = [&](std::size_t frames) {
        std::vector<float> block(2 * frames);
        live.render(block.data(), frames, position, leftEar(t), rightEar(t));
        position += static_cast<std::int64_t>(frames);
        return block;
    };
    stream(441);
    for (double f : {1200.0, 1210.0, 3000.0}) {
        t.linksFrequenz = f;
        t.rechtsLautstaerke = f / 10000.0;
        stream(300);
    }
    // 882 frames, 20 ms, for the last change to settle before the comparison.
    stream(kFs / 50);
    Engine file(t);
    // Both must start at the same frame for the tones to match. No noise is set, so the differing
    // generator states do not show.
    file.position = position;
    const auto exported = file.render(4096);
    const auto streamed = stream(4096);
    for (std::size_t i = 0; i < streamed.size(); ++i) {
        ASSERT_EQ(streamed[i], static_cast<float>(exported[i])) << i;
    }
}

TEST(SettledBlocks, EmptyBlockTouchesNothing) {
    Tinnitus t(1000.0, 1000.0, 0.5, 0.5, 0.05, 0.05);
    Engine engine(t);
    std::vector<double> none;
    // An empty vector's data() may be null, so a call with 0 frames must not touch the pointer.
    engine.renderer.render(none.data(), 0, 0, leftEar(t), rightEar(t));
    // No draw was consumed: the next block equals that of an untouched engine.
    Engine untouched(t);
    EXPECT_EQ(engine.render(64), untouched.render(64));
}

TEST(SettledBlocks, NoiseFactorZeroSilencesOnlyThatEar) {
    Tinnitus t;
    t.linksRauschenLautstaerke = 0.1;
    Engine engine(t);
    const auto block = engine.render(4096);
    // Uniform noise scaled by 0.1 has an rms of about 0.029, far above this limit.
    EXPECT_GT(rms(channel(block, 0)), 0.001);
    for (double v : channel(block, 1)) ASSERT_EQ(v, 0.0);
}

TEST(SettledBlocks, EqualSettingsGiveIdenticalChannels) {
    Tinnitus t(3000.0, 3000.0, 0.2, 0.2, 0.07, 0.07, 500.0, 500.0, 6000.0, 6000.0);
    Engine engine(t);
    const auto block = engine.renderInBlocks(8192, 512);
    // The tone alone, with amplitude 0.2, has an rms of about 0.14.
    EXPECT_GT(rms(channel(block, 0)), 0.1);
    EXPECT_EQ(channel(block, 0), channel(block, 1));
}

TEST(SettledBlocks, InvertedPairKeepsTheLastValidBand) {
    Tinnitus t;
    t.linksRauschenLautstaerke = 0.1;
    t.linksRauschenUntereGrenzfrequenz = 1000.0;
    t.linksRauschenObereGrenzfrequenz = 1100.0;
    Engine steady(t);
    const auto expected = steady.renderInBlocks(4096, 1024);

    Engine changing(t);
    changing.render(1024);
    t.linksRauschenUntereGrenzfrequenz = 3000.0;  // for an instant above the upper edge
    const auto inverted = changing.render(1024);
    // Going back to the old edges must not count as a band change, or the filter would restart and
    // the rest would differ from the steady run.
    t.linksRauschenUntereGrenzfrequenz = 1000.0;
    const auto rest = changing.renderInBlocks(2048, 1024);
    // Indexes count samples of both ears: frame 1024 starts at 2048 and frame 2048 at 4096.
    EXPECT_EQ(std::vector<double>(expected.begin() + 2048, expected.begin() + 4096), inverted);
    EXPECT_EQ(std::vector<double>(expected.begin() + 4096, expected.end()), rest);
}

TEST(SettledBlocks, WithoutAnyValidBandTheEarGetsNoNoise) {
    Tinnitus t;
    t.linksRauschenLautstaerke = 0.1;
    t.linksRauschenUntereGrenzfrequenz = 5000.0;
    // Equal edges are already invalid, and no earlier band exists to fall back on.
    t.linksRauschenObereGrenzfrequenz = 5000.0;
    Engine engine(t);
    for (double v : engine.render(1024)) ASSERT_EQ(v, 0.0);
}

TEST(SettledBlocks, BandChangeStartsTheNewFilterFromRest) {
    Tinnitus t;
    t.linksRauschenLautstaerke = 0.1;
    Engine engine(t);
    const auto wide = channel(engine.renderInBlocks(kFs, 512), 0);
    const double wideLevel = rms(wide, kFs / 2);

    t.linksRauschenUntereGrenzfrequenz = 4000.0;
    t.linksRauschenObereGrenzfrequenz = 4010.0;
    const auto narrow = channel(engine.renderInBlocks(kFs, 512), 0);
    EXPECT_LE(peak(narrow), 6.0 * wideLevel);

    // Exactly the narrow filter started from rest on the same draws.
    Engine fromRest(t, advanced(kFs));
    EXPECT_EQ(channel(fromRest.renderInBlocks(kFs, 512), 0), narrow);
}

TEST(SettledBlocks, NoiseComingBackStartsFromRest) {
    Tinnitus t;
    t.linksRauschenLautstaerke = 0.1;
    t.linksRauschenUntereGrenzfrequenz = 300.0;
    t.linksRauschenObereGrenzfrequenz = 400.0;
    Engine engine(t);
    engine.render(1000);
    t.linksRauschenLautstaerke = 0.0;
    engine.render(500);
    t.linksRauschenLautstaerke = 0.1;
    // 1000 frames with noise and 500 without have used 1500 draws. The filter must have dropped
    // its state during the silent block, or the outputs would differ.
    Engine fromRest(t, advanced(1500));
    EXPECT_EQ(engine.render(2000), fromRest.render(2000));
}

TEST(SettledBlocks, SmallBlocksSoundLikeOneContinuousFilter) {
    Tinnitus t;
    // A 10 Hz band rings for roughly a tenth of a second, far longer than a 64-frame block, so
    // state lost between blocks would show.
    testing::setLeft(t, {0.0, 0.0, 0.1, 4000.0, 4010.0});
    testing::setRight(t, {0.0, 0.0, 0.1, 100.0, 200.0});
    const std::size_t frames = 4 * kFs;
    Engine small(t);
    const auto live = small.renderInBlocks(frames, 64);
    Engine whole(t);
    EXPECT_EQ(live, whole.render(frames));

    // Level of uniform noise (variance 1/12) through an ideal 10 Hz wide band.
    const double expected = 0.1 * std::sqrt(1.0 / 12.0 * 2.0 * 10.0 / kFs);
    EXPECT_NEAR(rms(channel(live, 0), kFs), expected, 0.35 * expected);
}

}  // namespace
}  // namespace zelvaro
