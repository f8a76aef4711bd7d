#include "MixerName.h"

#include <cstdlib>

void nameStreamInMixer() {
#ifndef _WIN32
    // PortAudio reaches PulseAudio (or PipeWire's PulseAudio server) through ALSA's pulse
    // plug-in, which names its client "ALSA plug-in [zelvaro]". The client library takes
    // these properties from the environment over the plug-in's own; a name the user set
    // there stays.
    setenv("PULSE_PROP_OVERRIDE_application.name", "Zelvaro", 0);
    setenv("PULSE_PROP_OVERRIDE_application.icon_name", "org.zelvaro.Zelvaro", 0);
#endif
}
