#pragma once

#include <portaudio.h>

#include <string>

namespace zelvaro {

// A PortAudio error as the user reads it: in German, PortAudio's own (English) text after
// it in parentheses, for whoever looks it up ("das Gerät ist nicht verfügbar (Device
// unavailable)").
std::string portAudioText(PaError error);

}  // namespace zelvaro
