#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "SoundControl.h"
#include "SoundGenerator.h"
#include "SoundWatch.h"
#include "WorkerThread.h"

// Carries out what the sound control asks for: device requests (start, a new stream,
// stop) on a thread of their own, so that the window never waits on the device, their
// answers back on the window's thread, the save's file part, and the watch that the device
// keeps taking sound while the user wants it. What the user is to read goes to `say`.
class SoundDriver : public QObject {
    Q_OBJECT

public:
    // A line for the user: an error (a failed request, the sound interrupted), or the
    // sound back.
    using Say = std::function<void(const std::string& line, bool error)>;

    // `saveFiles` writes the save's files once the stream is stopped.
    SoundDriver(zelvaro::Sound& sound, std::function<void()> saveFiles, Say say,
                QObject* parent = nullptr);
    // Makes a request that waits on the device give up, and waits for it to end.
    ~SoundDriver() override;

    zelvaro::SoundControl& control() { return control_; }
    const zelvaro::SoundControl& control() const { return control_; }

    // Hands what the control asked for on: to the device thread, or to the save.
    void perform(zelvaro::SoundControl::Request request);
    // The start under way was asked for by PLAY: its failure is said in any case.
    void playClicked() { playClicked_ = true; }

private:
    Q_INVOKABLE void takeDeviceAnswer();
    void deviceAnswered(zelvaro::SoundControl::Request request, bool ok,
                        const std::string& failure);
    void watchSound();

    zelvaro::Sound& sound_;
    std::function<void()> saveFiles_;
    Say say_;
    zelvaro::SoundControl control_;
    zelvaro::SoundWatch watch_;
    QTimer watchTimer_;
    bool watching_ = false;
    bool playClicked_ = false;
    struct DeviceAnswer {
        zelvaro::SoundControl::Request request;
        bool ok;
        std::string failure;
    };
    std::mutex answerMutex_;
    std::optional<DeviceAnswer> answer_;
    // Last, so that it ends, its request given up, before anything its answers use.
    zelvaro::WorkerThread requests_;
};
