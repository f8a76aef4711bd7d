#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zelvaro {

// The bytes of a RIFF WAVE file with 16-bit PCM samples (44-byte header, then the
// interleaved frames), written by libsndfile into memory. Throws std::runtime_error.
std::string encodeWave16(std::span<const std::int16_t> interleaved, int channels, int framerate);

}  // namespace zelvaro
