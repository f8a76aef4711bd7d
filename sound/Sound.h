#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "BlockRenderer.h"
#include "OutputStream.h"
#include "StatusReporter.h"
#include "Tinnitus.h"

namespace zelvaro {

// The sound engine: owns the output stream on the default device and the running frame
// position, renders blocks from the shared record and writes the three-second WAVE file.
// play, stop and wav_speichern belong to the user-interface thread; callback runs on
// PortAudio's thread while the stream runs. No call waits on the device for more than
// about two seconds; a device that fails or hangs is reported as std::runtime_error.
class Sound {
public:
    // Opens the stream stopped. Throws std::runtime_error when no output device can be
    // opened; the text says so in German and carries PortAudio's error text.
    explicit Sound(Tinnitus& tinnitus, std::string wav_name = kAufnahmeDatei, int nchannels = 2,
                   int sampwidth = 2, int framerate = 44100, std::string comptype = "NONE",
                   std::string compname = "not compressed", bool mute = true);
    ~Sound();
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    Tinnitus& tinnitus;
    std::string wav_name;
    int nchannels;
    int sampwidth;
    int framerate;
    std::int64_t nframes = 0;
    std::string comptype;
    std::string compname;
    std::atomic<bool> mute;  // set by the window's device requests, read by the window
    // Written by one thread at a time (audio thread while running, export while stopped);
    // atomic so that readers on other threads always see a whole value.
    std::atomic<std::int64_t> start_idx{0};

    // Starts the stream unless muted; a running stream keeps running. A stream that is
    // not running, also one whose device went away, is replaced by a new one on the
    // current default device, which fades in.
    void play();
    // For a stream that stopped asking for blocks, whatever the device says of it: a new
    // stream on the current default device, which fades in. Each device call gives up with
    // DeviceNotAnswering after `patience`, so that a caller is never held by a device that
    // hangs. Nothing happens while muted.
    void restart(std::chrono::milliseconds patience);
    // Fades out, then stops the stream once the queued blocks have played; stopping a
    // stopped stream is no error. Also when it fails, no block is rendered afterwards (the
    // stream is cut off from the engine), so that the export's frame position is the only
    // one written.
    void stop();
    // Makes a play, restart or stop under way on another thread give up waiting on the
    // device at once (DeviceNotAnswering), as when the window closes.
    void interruptDeviceWaits();

    // Renders one live block of `frames` interleaved stereo frames into `outdata` and
    // advances start_idx. A non-empty `status` is reported on standard error by another
    // thread, shortly after. Returns outdata.
    float* callback(float* outdata, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                    PaStreamCallbackFlags status) noexcept;

    // Records three seconds of the current sound into wav_name, continuing start_idx.
    // Refuses while the stream runs. Throws std::runtime_error on any failure and then
    // leaves an existing file untouched.
    void wav_speichern();
    // The two halves of wav_speichern, for a save that writes the recording together with
    // the data file: the WAVE file's bytes (the same checks; start_idx unchanged), and,
    // once they are on disk, the frame position moved on past them.
    std::string wav_daten();
    void wav_gespeichert();

private:
    std::atomic<unsigned> interruptions_{0};
    StatusReporter status_;
    BlockRenderer live_;

public:
    // The output stream; last, so that it is closed before what its callback uses.
    OutputStream sound_obj;
};

}  // namespace zelvaro
