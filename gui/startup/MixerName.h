#pragma once

// Names the program's sound stream "Zelvaro" in the sound server's mixer, where the audio
// library would name it after its own plug-in. Call before any audio library is used.
void nameStreamInMixer();
