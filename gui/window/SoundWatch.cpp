// While the user wants sound, the window watches that the device keeps asking for blocks.
// A stream that died or stopped answering is reported once, then tried again about once a
// second on the current default device until it plays again.
#include <iostream>

#include "MainWindow.h"
#include "Trace.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A device that asked for no block this long has stopped; blocks come every few tens of
// milliseconds, and the check runs every 100 ms, so a stop is seen within a second.
constexpr auto kSilentFor = 700ms;
constexpr auto kRetryEvery = 1s;
// Sound is back once the device has asked for blocks at its own pace for a while: over
// 0.6 s, at least 80 % of real time, with no gap of 300 ms. A new stream on a device that
// plays nothing (a suspended sink, a stopped server) fills its first buffer at once and
// then asks for nothing more: that is no sound.
constexpr auto kSteadyFor = 600ms;
constexpr double kSteadyPace = 0.8;
constexpr auto kLongestGap = 300ms;

}  // namespace

void MainWindow::startSoundWatch() {
    soundWatch_.setInterval(100);
    connect(&soundWatch_, &QTimer::timeout, this, [this] { guarded([this] { watchSound(); }); });
    soundWatch_.start();
}

void MainWindow::watchSound() {
    if (watching_) return;  // a check runs inside the panel's event processing
    watching_ = true;
    struct WatchEnds {
        bool& watching;
        ~WatchEnds() { watching = false; }
    } watchEnds{watching_};

    using State = zelvaro::SoundControl::State;
    const auto now = Clock::now();
    const std::int64_t position = sound.start_idx.load();
    const bool moved = position != watchedPosition_;
    watchedPosition_ = position;
    if (moved) lastBlockSeen_ = now;
    // STOP or a save ends the wish for sound.
    if (!control_.wantsSound()) {
        lastBlockSeen_ = now;
        soundInterrupted_ = false;
        paceSince_.reset();
        return;
    }
    // A request at the device, or a save: their answers decide.
    if (control_.busy()) {
        lastBlockSeen_ = now;
        return;
    }
    if (soundInterrupted_) {
        if (moved && control_.state() == State::playing) {
            if (!paceSince_) {
                paceSince_ = now;
                paceFrom_ = position;
            }
            const std::chrono::duration<double> span = now - *paceSince_;
            const double played = static_cast<double>(position - paceFrom_) / sound.framerate;
            if (span >= kSteadyFor && played >= kSteadyPace * span.count()) {
                soundInterrupted_ = false;
                paceSince_.reset();
                std::cerr << "Audioausgabe läuft wieder" << std::endl;
                feedback("Audioausgabe läuft wieder", "green");
                return;
            }
        }
        // A stall, or a pace that never comes, is no sound: the retries go on.
        if (paceSince_ && (now - lastBlockSeen_ >= kLongestGap || now - *paceSince_ >= 3 * kSteadyFor)) {
            paceSince_.reset();
        }
        if (!paceSince_ && now - lastRetry_ >= kRetryEvery) {
            lastRetry_ = now;
            perform(control_.interrupted());
        }
        return;
    }
    if (now - lastBlockSeen_ < kSilentFor) return;
    // The control first, so that clicks handled while the line shows find it up to date.
    soundInterrupted_ = true;
    lastRetry_ = now;
    const auto request = control_.interrupted();
    const std::string line = "Audioausgabe unterbrochen: das Audiogerät fordert keine Daten "
                             "mehr an";
    std::cerr << line << std::endl;
    feedback(QString::fromStdString(line), "white", "red");
    perform(request);
}
