#pragma once

namespace zelvaro {

// A value that moves in a straight line to each new target over a fixed number of frames,
// one step per frame, so that a change of level never jumps between two samples.
class LinearRamp {
public:
    explicit LinearRamp(int frames) noexcept : length_(frames > 0 ? frames : 1) {}

    // Jumps to `value` at once.
    void snap(double value) noexcept {
        value_ = target_ = value;
        remaining_ = 0;
    }

    // Heads for `target` from wherever the value is now.
    void setTarget(double target) noexcept {
        if (target != target_) {
            target_ = target;
            step_ = (target_ - value_) / length_;
            remaining_ = length_;
        }
    }

    // The value for the next frame.
    double next() noexcept {
        if (remaining_ > 0) {
            value_ = --remaining_ == 0 ? target_ : value_ + step_;
        }
        return value_;
    }

    double value() const noexcept { return value_; }
    bool settled() const noexcept { return remaining_ == 0; }
    // Frames until the value reaches its target.
    int remaining() const noexcept { return remaining_; }

private:
    int length_;
    int remaining_ = 0;
    double value_ = 0.0;
    double target_ = 0.0;
    double step_ = 0.0;
};

}  // namespace zelvaro
