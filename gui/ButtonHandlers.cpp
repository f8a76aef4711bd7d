// The general frame's buttons: copy one ear to the other, play, stop and save.
#include <QCoreApplication>
#include <array>
#include <functional>
#include <iostream>

#include "AtomicFile.h"
#include "MainWindow.h"
#include "SaveLock.h"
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

void MainWindow::unten_button_play_press() {
    guarded([this] {
        const int action = ++soundAction_;
        trace("button play pressed");
        feedback("Starte Audioausgabe...", "green");
        if (action != soundAction_) {
            return;  // a later PLAY or STOP ran inside the panel's event processing
        }
        if (saving_) {
            deferredPlay_ = action;  // the save's recording needs the stream stopped
            return;
        }
        sound.mute = false;
        playReportingFailure();
    });
}

void MainWindow::playReportingFailure() {
    if (!reportingDeviceFailure([this] { sound.play(); })) {
        // Said already; the sound watch tries again from now on.
        soundInterrupted_ = true;
        lastRetry_ = std::chrono::steady_clock::now();
    }
}

void MainWindow::unten_button_stop_press() {
    guarded([this] { reportingDeviceFailure([this] { stopSound(); }); });
}

void MainWindow::stopSound() {
    const int action = ++soundAction_;
    trace("button stop press");
    feedback("Stoppe Audioausgabe", "red");
    // A later PLAY or STOP that ran inside the panel's event processing decides, except
    // during a save, which always records with the stream stopped.
    if (action != soundAction_ && !saving_) {
        return;
    }
    sound.mute = true;
    sound.stop();
}

bool MainWindow::reportingDeviceFailure(const std::function<void()>& work) {
    try {
        work();
        return true;
    } catch (const std::exception& error) {
        std::cerr << error.what() << std::endl;
        feedback(QString::fromUtf8(error.what()), "white", "red");
        return false;
    }
}

void MainWindow::unten_button_speichern_press() {
    guarded([this] {
        trace("button speichern pressed");
        if (saving_) {
            return;  // pressed again inside the save's own event processing
        }
        // Blank names count as names; only empty ones are refused.
        if (untenEntryVorname->text().isEmpty() || untenEntryNachname->text().isEmpty()) {
            trace("fehlgeschlagener Speicherversuch - Keine Eingaben gemacht");
            feedback("Fehlgeschlagener Speicherversuch! Erst Namen links eintragen.", "white",
                     "red");
            return;
        }
        saving_ = true;
        deferredPlay_ = 0;
        struct SaveEnds {
            bool& saving;
            ~SaveEnds() { saving = false; }
        } saveEnds{saving_};
        try {
            // The recording is made from the engine's own voices, not by the device: one
            // that fails or does not answer is said, and the save goes on.
            reportingDeviceFailure([this] { stopSound(); });
            feedback(
                "Speichere Sound als '.wav'-Datei. Das kann ca. 10 Sekunden dauern. Bitte "
                "warten...");
            tinnitus.vorname = untenEntryVorname->text().toStdString();
            tinnitus.nachname = untenEntryNachname->text().toStdString();
            tinnitus.kommentar = untenTextKommentar->typedText().toStdString() + "\n";
            {
                // Another window's save waits, so one pair wins.
                const zelvaro::SaveLock pairLock(zelvaro::kDatenDatei, sound.wav_name,
                                                 [] { QCoreApplication::processEvents(); });
                // Both contents are ready before either file changes, and the two are
                // replaced as one pair: a failure leaves the old pair, never a mix.
                const std::string daten = tinnitus.datenDatei();
                const std::string aufnahme = sound.wav_daten();
                zelvaro::writeFilePair(zelvaro::kDatenDatei, daten, sound.wav_name, aufnahme);
                sound.wav_gespeichert();
            }
            feedback(
                "Daten erfolgreich gespeichert. Siehe: " + QString::fromStdString(sound.wav_name),
                "white", "green");
        } catch (...) {
            // One message for every cause, most often the spreadsheet program holding the
            // data file open; the real cause goes to standard error.
            std::cerr << "Speichern fehlgeschlagen: " << describeCurrentException() << std::endl;
            feedback("Fehlgeschlagener Speicherversuch! Bitte schließe Microsoft Excel.", "white",
                     "red");
        }
        saving_ = false;  // before the PLAY it may have deferred
        // A PLAY pressed during the save, and not overruled by a later STOP, comes now.
        if (deferredPlay_ != 0 && deferredPlay_ == soundAction_) {
            deferredPlay_ = 0;
            sound.mute = false;
            playReportingFailure();
        }
    });
}
