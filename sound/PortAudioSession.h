#pragma once

namespace zelvaro {

// Pa_Initialize for its lifetime, Pa_Terminate at the end. Throws std::runtime_error
// with PortAudio's error text when the library cannot start.
class PortAudioSession {
public:
    PortAudioSession();
    ~PortAudioSession();
    PortAudioSession(const PortAudioSession&) = delete;
    PortAudioSession& operator=(const PortAudioSession&) = delete;
};

}  // namespace zelvaro
