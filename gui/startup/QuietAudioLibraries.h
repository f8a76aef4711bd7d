#pragma once

// Keeps the audio libraries' device-probing messages (ALSA's error handler, JACK's error
// and info functions) off standard error, so that it carries only this program's lines.
void quietAudioLibraries();
