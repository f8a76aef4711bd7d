#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "SoundControl.h"

namespace zelvaro {

// Decides, from a look at the frame position every 100 ms or so, whether the sound the
// user wants is heard: a device that asked for no block for 0.7 s has stopped (said once,
// then a new stream is tried about once a second, quietly); sound is back once the device
// has asked for blocks at its own pace for a while: over 0.6 s, at least 80 % of real time,
// with no gap of 300 ms. A new stream on a device that plays nothing (a suspended sink, a
// stopped server) fills its first buffer at once and then asks for nothing more: that is no
// sound.
class SoundWatch {
public:
    using Clock = std::chrono::steady_clock;

    // What the caller does after a look.
    enum class Step {
        nothing,
        interrupted,  // say that the sound stopped, then ask for a new stream
        retry,        // ask for a new stream, quietly
        back,         // say that the sound is back
    };

    // `position` is the engine's frame count at `now`, `framerate` its rate.
    Step look(Clock::time_point now, std::int64_t position, const SoundControl& control,
              int framerate);

    // A start failed at `now`; returns whether to say so: after PLAY (`clicked`) always,
    // otherwise only when the sound was not already said to be interrupted. From now on
    // the sound counts as interrupted and is tried again.
    bool startFailed(Clock::time_point now, bool clicked);

    bool interrupted() const { return interrupted_; }

private:
    bool interrupted_ = false;
    std::int64_t position_ = 0;
    Clock::time_point lastBlockSeen_ = Clock::now();
    Clock::time_point lastRetry_;
    // While interrupted: since when, and from which frame, the device asks for blocks again.
    std::optional<Clock::time_point> paceSince_;
    std::int64_t paceFrom_ = 0;
};

}  // namespace zelvaro
