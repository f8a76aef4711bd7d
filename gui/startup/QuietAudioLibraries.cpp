#include "QuietAudioLibraries.h"

#include <cstdlib>
#include <initializer_list>

#ifndef _WIN32
#include <dlfcn.h>
#endif

#ifndef _WIN32
namespace {

extern "C" void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}
extern "C" void ignoreJackMessage(const char*) {}

}  // namespace
#endif

void quietAudioLibraries() {
#ifndef _WIN32
    // Looked up at run time: PortAudio brings the libraries in, and a build without one of
    // them still works.
    using AlsaHandler = void (*)(const char*, int, const char*, int, const char*, ...);
    using JackHandler = void (*)(const char*);
    if (auto set = reinterpret_cast<int (*)(AlsaHandler)>(
            dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler"))) {
        set(&ignoreAlsaError);
    }
    for (const char* name : {"jack_set_error_function", "jack_set_info_function"}) {
        if (auto set = reinterpret_cast<void (*)(JackHandler)>(dlsym(RTLD_DEFAULT, name))) {
            set(&ignoreJackMessage);
        }
    }
    // Never start a JACK server just to look for devices.
    setenv("JACK_NO_START_SERVER", "1", 0);
#endif
}
