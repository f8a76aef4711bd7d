#include "SoundWatch.h"

namespace zelvaro {
namespace {

using namespace std::chrono_literals;

// Blocks come every few tens of milliseconds and a look comes every 100 ms, so a stop is
// seen within a second.
constexpr auto kSilentFor = 700ms;
constexpr auto kRetryEvery = 1s;
constexpr auto kSteadyFor = 600ms;
constexpr double kSteadyPace = 0.8;
constexpr auto kLongestGap = 300ms;

}  // namespace

SoundWatch::Step SoundWatch::look(Clock::time_point now, std::int64_t position,
                                  const SoundControl& control, int framerate) {
    const bool moved = position != position_;
    position_ = position;
    if (moved) lastBlockSeen_ = now;
    // STOP or a save ends the wish for sound.
    if (!control.wantsSound()) {
        lastBlockSeen_ = now;
        interrupted_ = false;
        paceSince_.reset();
        return Step::nothing;
    }
    // A request at the device, or a save: their answers decide.
    if (control.busy()) {
        lastBlockSeen_ = now;
        return Step::nothing;
    }
    if (interrupted_) {
        if (moved && control.state() == SoundControl::State::playing) {
            if (!paceSince_) {
                paceSince_ = now;
                paceFrom_ = position;
            }
            const std::chrono::duration<double> span = now - *paceSince_;
            const double played = static_cast<double>(position - paceFrom_) / framerate;
            if (span >= kSteadyFor && played >= kSteadyPace * span.count()) {
                interrupted_ = false;
                paceSince_.reset();
                return Step::back;
            }
        }
        // A stall, or a pace that never comes, is no sound: the retries go on.
        if (paceSince_ &&
            (now - lastBlockSeen_ >= kLongestGap || now - *paceSince_ >= 3 * kSteadyFor)) {
            paceSince_.reset();
        }
        if (!paceSince_ && now - lastRetry_ >= kRetryEvery) {
            lastRetry_ = now;
            return Step::retry;
        }
        return Step::nothing;
    }
    if (now - lastBlockSeen_ < kSilentFor) return Step::nothing;
    interrupted_ = true;
    lastRetry_ = now;
    return Step::interrupted;
}

bool SoundWatch::startFailed(Clock::time_point now, bool clicked) {
    const bool say = clicked || !interrupted_;
    interrupted_ = true;
    lastRetry_ = now;
    return say;
}

}  // namespace zelvaro
