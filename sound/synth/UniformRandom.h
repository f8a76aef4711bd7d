#pragma once

#include <cstdint>
#include <random>

namespace zelvaro {

// xoshiro256** (Blackman and Vigna): fast, 256 bits of state, passes BigCrush.
// Seeded once from std::random_device through splitmix64; never allocates after that,
// so it may run on the audio thread.
class UniformRandom {
public:
    UniformRandom() {
        std::random_device device;
        const std::uint64_t seed = (std::uint64_t{device()} << 32) ^ device();
        seedWith(seed);
    }

    explicit UniformRandom(std::uint64_t seed) { seedWith(seed); }

    std::uint64_t nextBits() noexcept {
        const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
        const std::uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = rotl(state_[3], 45);
        return result;
    }

    // Uniform in [0, 1) with 53 random bits.
    double nextDouble() noexcept { return static_cast<double>(nextBits() >> 11) * 0x1.0p-53; }

private:
    static std::uint64_t rotl(std::uint64_t x, int k) noexcept {
        return (x << k) | (x >> (64 - k));
    }

    void seedWith(std::uint64_t seed) noexcept {
        for (auto& word : state_) {
            seed += 0x9E3779B97F4A7C15ULL;  // splitmix64
            std::uint64_t z = seed;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
            word = z ^ (z >> 31);
        }
    }

    std::uint64_t state_[4]{};
};

}  // namespace zelvaro
