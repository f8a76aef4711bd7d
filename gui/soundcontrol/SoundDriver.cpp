#include "SoundDriver.h"

#include <chrono>
#include <iostream>

#include "DeviceThread.h"
#include "Trace.h"

namespace {

using namespace std::chrono_literals;

// A request's answer comes a moment before its thread is free again.
constexpr auto kThreadFreeWithin = 1s;

}  // namespace

SoundDriver::SoundDriver(zelvaro::Sound& sound, std::function<void()> saveFiles, Say say,
                         QObject* parent)
    : QObject(parent),
      sound_(sound),
      saveFiles_(std::move(saveFiles)),
      say_(std::move(say)),
      // A request is never left behind: the destructor interrupts it until it has ended.
      requests_(std::chrono::hours(1)) {
    watchTimer_.setInterval(100);
    connect(&watchTimer_, &QTimer::timeout, this, [this] { guarded([this] { watchSound(); }); });
    watchTimer_.start();
}

SoundDriver::~SoundDriver() {
    // Interrupted again until it ends: the request may begin another wait after the first.
    while (!requests_.waitIdle(10ms)) sound_.interruptDeviceWaits();
}

void SoundDriver::perform(zelvaro::SoundControl::Request request) {
    using Request = zelvaro::SoundControl::Request;
    if (request == Request::none) return;
    if (request == Request::save) {
        saveFiles_();
        // A PLAY clicked during the save, and not overruled by a later STOP, comes now.
        perform(control_.saved());
        return;
    }
    // The answer waits in a box of the driver's own, and a queued call by name fetches it on
    // the window's thread: nothing of the device thread's making travels in Qt's event.
    const bool given = requests_.give(
        [this, request] {
            bool ok = true;
            std::string failure;
            try {
                sound_.mute = request == Request::stop;
                if (request == Request::start) {
                    sound_.play();
                } else if (request == Request::restart) {
                    // A new stream on the current default device, whether or not the old
                    // one still claims to run (Windows' audio keeps a stream of a vanished
                    // device "active").
                    sound_.restart(std::chrono::seconds(1));
                } else {
                    sound_.stop();
                }
            } catch (...) {
                ok = false;
                failure = zelvaro::deviceFailureText();
            }
            {
                const std::lock_guard lock(answerMutex_);
                answer_ = DeviceAnswer{request, ok, std::move(failure)};
            }
            QMetaObject::invokeMethod(this, "takeDeviceAnswer", Qt::QueuedConnection);
        },
        kThreadFreeWithin);
    if (!given) deviceAnswered(request, false, "Das Audiogerät antwortet noch nicht");
}

void SoundDriver::takeDeviceAnswer() {
    std::optional<DeviceAnswer> answer;
    {
        const std::lock_guard lock(answerMutex_);
        answer.swap(answer_);
    }
    if (answer) {
        guarded([&] { deviceAnswered(answer->request, answer->ok, answer->failure); });
    }
}

void SoundDriver::deviceAnswered(zelvaro::SoundControl::Request request, bool ok,
                                 const std::string& failure) {
    using Request = zelvaro::SoundControl::Request;
    const auto next = control_.answered(ok);
    bool say = !ok && request == Request::stop;
    if (request == Request::start) {
        // Said after PLAY, or once after a setting's change; the watch tries again from now
        // on, quietly.
        if (!ok) say = watch_.startFailed(zelvaro::SoundWatch::Clock::now(), playClicked_);
        playClicked_ = false;
    }
    if (say) {
        std::cerr << failure << std::endl;
        say_(failure, true);
    }
    perform(next);
}

void SoundDriver::watchSound() {
    if (watching_) return;  // a look runs inside the panel's event processing
    watching_ = true;
    struct WatchEnds {
        bool& watching;
        ~WatchEnds() { watching = false; }
    } watchEnds{watching_};

    using Step = zelvaro::SoundWatch::Step;
    switch (watch_.look(zelvaro::SoundWatch::Clock::now(), sound_.start_idx.load(), control_,
                        sound_.framerate)) {
        case Step::nothing:
            return;
        case Step::retry:
            perform(control_.interrupted());
            return;
        case Step::back: {
            const std::string line = "Audioausgabe läuft wieder";
            std::cerr << line << std::endl;
            say_(line, false);
            return;
        }
        case Step::interrupted: {
            // The control first, so that clicks handled while the line shows find it up to date.
            const auto request = control_.interrupted();
            const std::string line =
                "Audioausgabe unterbrochen: das Audiogerät fordert keine Daten mehr an";
            std::cerr << line << std::endl;
            say_(line, true);
            perform(request);
            return;
        }
    }
}
