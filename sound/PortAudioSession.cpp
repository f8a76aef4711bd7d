/*
 * Ties PortAudio's start and end to an object's lifetime; a failed start throws from the
 * constructor, so no Pa_Terminate follows it.
 */
#include "PortAudioSession.h"

#include <portaudio.h>

#include <stdexcept>
#include <string>

namespace zelvaro {

PortAudioSession::PortAudioSession() {
    if (const PaError error = Pa_Initialize(); error != paNoError) {
        throw std::runtime_error(std::string("Audiosystem kann nicht gestartet werden: ") +
                                 Pa_GetErrorText(error));
    }
}

PortAudioSession::~PortAudioSession() { Pa_Terminate(); }

}  // namespace zelvaro
