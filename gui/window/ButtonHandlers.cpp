// The general frame's buttons: copy one ear to the other, play, stop and save.
#include <QCoreApplication>
#include <array>
#include <functional>
#include <iostream>

#include "MainWindow.h"
#include "Trace.h"

namespace {

// Sets the target ear's sliders from the source ear's, in the order volume, frequency,
// noise, lower edge, upper edge. Their handlers run afterwards, once both edges are set.
void copyEar(const std::array<ValueSlider*, 5>& from, const std::array<ValueSlider*, 5>& to) {
    for (std::size_t i = 0; i < from.size(); ++i) {
        to[i]->setValue(from[i]->value());
    }
}

}  // namespace

void MainWindow::unten_button_ohren_synchro() {
    guarded([this] {
        const QString choice = untenComboOhrenSynchro->currentText();
        trace("Einstellungen von:" + choice.toStdString() +
              " das auf das jeweils andere Ohr setzen");
        const std::array left{linksScaleLautstärke, linksScaleFrequenz,
                              linksScaleRauschenLautstärke, linksScaleUntereGrenzfrequenz,
                              linksScaleObereGrenzfrequenz};
        const std::array right{rechtsScaleLautstärke, rechtsScaleFrequenz,
                               rechtsScaleRauschenLautstärke, rechtsScaleUntereGrenzfrequenz,
                               rechtsScaleObereGrenzfrequenz};
        if (choice.isEmpty()) {
            feedback("Bitte wähle ein Ohr", "white", "red");
        } else if (choice == "Linkes Ohr") {
            copyEar(left, right);
            feedback("Einstellungen vom linken Ohr auf beide Ohren übertragen");
        } else if (choice == "Rechtes Ohr") {
            copyEar(right, left);
            feedback("Einstellungen vom rechten Ohr auf beide Ohren übertragen");
        }
    });
}

// PLAY and STOP are intents: the sound control decides what the device is asked, before
// the panel line is shown (showing it lets the window handle further clicks, which then
// find the control up to date), and the device's answer comes back as a queued call.
void MainWindow::unten_button_play_press() {
    guarded([this] {
        trace("button play pressed");
        playClicked_ = true;
        const auto request = control_.play();
        feedback("Starte Audioausgabe...", "green");
        perform(request);
    });
}

void MainWindow::unten_button_stop_press() {
    guarded([this] {
        const auto request = control_.stop();
        sayStop();
        perform(request);
    });
}

void MainWindow::sayStop() {
    trace("button stop press");
    feedback("Stoppe Audioausgabe", "red");
}

void MainWindow::perform(zelvaro::SoundControl::Request request) {
    using Request = zelvaro::SoundControl::Request;
    std::function<void()> work;
    switch (request) {
    case Request::none:
        return;
    case Request::save:
        saveFiles();
        return;
    case Request::start:
        work = [this] {
            sound.mute = false;
            sound.play();
        };
        break;
    case Request::restart:
        // A new stream on the current default device, whether or not the old one still
        // claims to run (Windows' audio keeps a stream of a vanished device "active").
        work = [this] {
            sound.mute = false;
            sound.restart(std::chrono::seconds(1));
        };
        break;
    case Request::stop:
        work = [this] {
            sound.mute = true;
            sound.stop();
        };
        break;
    }
    // The answer waits in a box of the window's own, and a queued call by name fetches it
    // on the window's thread: nothing of the device thread's making travels in Qt's event.
    requests_->post(std::move(work), [this, request](bool ok, const std::string& failure) {
        {
            const std::lock_guard lock(answerMutex_);
            answer_ = DeviceAnswer{request, ok, failure};
        }
        QMetaObject::invokeMethod(this, "takeDeviceAnswer", Qt::QueuedConnection);
    });
}

void MainWindow::takeDeviceAnswer() {
    std::optional<DeviceAnswer> answer;
    {
        const std::lock_guard lock(answerMutex_);
        answer.swap(answer_);
    }
    if (answer) {
        guarded([&] { deviceAnswered(answer->request, answer->ok, answer->failure); });
    }
}

void MainWindow::deviceAnswered(zelvaro::SoundControl::Request request, bool ok,
                                const std::string& failure) {
    using Request = zelvaro::SoundControl::Request;
    const auto next = control_.answered(ok);
    bool say = !ok && request == Request::stop;
    if (request == Request::start) {
        // Said after PLAY, or once after a setting's change; the sound watch tries again
        // from now on, quietly.
        say = !ok && (playClicked_ || !soundInterrupted_);
        playClicked_ = false;
        if (!ok) {
            soundInterrupted_ = true;
            lastRetry_ = std::chrono::steady_clock::now();
        }
    }
    if (say) {
        std::cerr << failure << std::endl;
        feedback(QString::fromStdString(failure), "white", "red");
    }
    perform(next);
}

void MainWindow::unten_button_speichern_press() {
    guarded([this] {
        trace("button speichern pressed");
        if (control_.savePending()) {
            return;  // pressed again while its save waits or runs
        }
        // Blank names count as names; only empty ones are refused.
        if (untenEntryVorname->text().isEmpty() || untenEntryNachname->text().isEmpty()) {
            trace("fehlgeschlagener Speicherversuch - Keine Eingaben gemacht");
            feedback("Fehlgeschlagener Speicherversuch! Erst Namen links eintragen.", "white",
                     "red");
            return;
        }
        const auto request = control_.save();
        saveInput_ = {untenEntryVorname->text().toStdString(),
                      untenEntryNachname->text().toStdString(),
                      untenTextKommentar->typedText().toStdString() + "\n"};
        // The recording is made with the stream stopped, from the engine's own voices, not
        // by the device: one that fails or does not answer is said, and the save goes on.
        sayStop();
        feedback(
            "Speichere Sound als '.wav'-Datei. Das kann ca. 10 Sekunden dauern. Bitte "
            "warten...");
        perform(request);
    });
}

void MainWindow::saveFiles() {
    const zelvaro::SaveOutcome outcome = zelvaro::savePatient(
        tinnitus, sound, saveInput_, [] { QCoreApplication::processEvents(); });
    if (outcome.saved) {
        if (!outcome.note.empty()) std::cerr << outcome.note << std::endl;
        feedback("Daten erfolgreich gespeichert. Siehe: " + QString::fromStdString(sound.wav_name),
                 "white", "green");
    } else {
        // One message for every cause, most often the spreadsheet program holding the
        // data file open; the real cause follows it on a line of its own, and goes to
        // standard error, which a program started from a menu does not have.
        const std::string cause = "Speichern fehlgeschlagen: " + outcome.cause;
        std::cerr << cause << std::endl;
        feedback("Fehlgeschlagener Speicherversuch! Bitte schließe Microsoft Excel.", "white",
                 "red");
        feedback(QString::fromStdString(cause), "white", "red");
    }
    // A PLAY clicked during the save, and not overruled by a later STOP, comes now.
    perform(control_.saved());
}
