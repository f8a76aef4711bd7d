#pragma once

#include <portaudio.h>

namespace zelvaro {

// Writes one line naming the conditions in `status` to standard error with a single
// write call: no allocation, no lock, so the audio thread may call it.
void reportStreamStatus(PaStreamCallbackFlags status) noexcept;

}  // namespace zelvaro
