#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "SoundWatch.h"

namespace zelvaro {
namespace {

using namespace std::chrono_literals;
using Step = SoundWatch::Step;

constexpr int kRate = 44100;

// What the device does during one stretch of time: asks for sound at `pace` times real
// time (0 for nothing), after a first buffer of `burst` frames at the stretch's start.
struct Stretch {
    std::chrono::milliseconds length;
    double pace;
    std::int64_t burst = 0;
};

struct WatchCase {
    std::string name;
    std::vector<Stretch> device;
    // The lines said, in order: 'i' interrupted, 'b' back; and the quiet retries at least.
    std::string said;
    int retriesAtLeast;
    int retriesAtMost;
};

void PrintTo(const WatchCase& c, std::ostream* out) { *out << c.name; }

// Looks every 100 ms, as the window does, at a stream that plays (its start answered).
std::pair<std::string, int> watch(const std::vector<Stretch>& device) {
    SoundControl control;
    control.play();
    control.answered(true);
    SoundWatch watch;
    auto now = SoundWatch::Clock::now();
    double position = 0;
    std::string said;
    int retries = 0;
    for (const Stretch& stretch : device) {
        position += static_cast<double>(stretch.burst);
        for (auto at = 0ms; at < stretch.length; at += 100ms) {
            now += 100ms;
            position += stretch.pace * kRate * 0.1;
            switch (watch.look(now, static_cast<std::int64_t>(position), control, kRate)) {
                case Step::nothing:
                    break;
                case Step::interrupted:
                    said += 'i';
                    control.interrupted();
                    control.answered(true);
                    break;
                case Step::retry:
                    ++retries;
                    control.interrupted();
                    control.answered(true);
                    // A new stream fills its first buffer at once, wherever it plays.
                    position += 4410;
                    break;
                case Step::back:
                    said += 'b';
                    break;
            }
        }
    }
    return {said, retries};
}

class SoundWatching : public ::testing::TestWithParam<WatchCase> {};

TEST_P(SoundWatching, SaysOnlyWhatIsHeard) {
    const WatchCase& c = GetParam();
    const auto [said, retries] = watch(c.device);
    EXPECT_EQ(said, c.said);
    EXPECT_GE(retries, c.retriesAtLeast);
    EXPECT_LE(retries, c.retriesAtMost);
}

INSTANTIATE_TEST_SUITE_P(
    Device, SoundWatching,
    ::testing::Values(
        WatchCase{"Steady", {{5000ms, 1.0}}, "", 0, 0},
        // A little behind real time, as a busy machine plays: still sound.
        WatchCase{"SlightlySlow", {{5000ms, 0.85}}, "", 0, 0},
        // Suspended for 4 s: one line, quiet retries, each new stream's first buffer no
        // sound; then the device plays again: one line.
        WatchCase{
            "SuspendedThenResumed", {{1000ms, 1.0}, {4000ms, 0.0}, {2000ms, 1.0}}, "ib", 2, 5},
        // A server that stays stopped: one line and retries, never "back".
        WatchCase{"StoppedForGood", {{1000ms, 1.0}, {8000ms, 0.0}}, "i", 6, 9},
        // A device that takes sound at half its pace does not play it.
        WatchCase{"HalfPaceIsNoSound", {{1000ms, 1.0}, {1000ms, 0.0}, {5000ms, 0.5}}, "i", 2, 6},
        // A stream that asks in bursts with 400 ms gaps is no steady sound either.
        WatchCase{"Stutters",
                  {{1000ms, 1.0},
                   {1000ms, 0.0},
                   {200ms, 2.0},
                   {400ms, 0.0},
                   {200ms, 2.0},
                   {400ms, 0.0},
                   {200ms, 2.0},
                   {400ms, 0.0}},
                  "i",
                  1,
                  4}),
    [](const auto& info) { return info.param.name; });

TEST(SoundWatch, AFailedStartIsSaidOnceUnlessPlayWasClicked) {
    SoundWatch watch;
    const auto now = SoundWatch::Clock::now();
    EXPECT_TRUE(watch.startFailed(now, false));
    EXPECT_FALSE(watch.startFailed(now, false)) << "each retry said again";
    EXPECT_TRUE(watch.startFailed(now, true)) << "PLAY's own failure kept quiet";
    EXPECT_TRUE(watch.interrupted());
}

}  // namespace
}  // namespace zelvaro
