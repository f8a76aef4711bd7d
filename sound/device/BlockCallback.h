#pragma once

// What a block callback gets from the device, under PortAudio's own names but without
// PortAudio's header, which only the device room includes.
struct PaStreamCallbackTimeInfo;
typedef unsigned long PaStreamCallbackFlags;

namespace zelvaro {

// Fills `output` with `frames` interleaved stereo frames for `engine`. Runs on the audio
// thread: it never allocates, locks, throws or waits. The stream always goes on after it.
using BlockCallback = void (*)(void* engine, float* output, unsigned long frames,
                               const PaStreamCallbackTimeInfo* time,
                               PaStreamCallbackFlags status) noexcept;

}  // namespace zelvaro
