// The general frame's buttons: copy one ear to the other, play, stop and save.
#include <QCoreApplication>
#include <iostream>

#include "MainWindow.h"
#include "Trace.h"

void MainWindow::copyEar(const Ear& from, const Ear& to) {
    // In the order volume, frequency, noise, lower edge, upper edge. Their handlers run
    // afterwards, once both edges are set.
    for (const auto slider :
         {&Ear::volume, &Ear::frequency, &Ear::noise, &Ear::lower, &Ear::upper}) {
        (to.*slider)->setValue((from.*slider)->value());
    }
}

void MainWindow::unten_button_ohren_synchro() {
    guarded([this] {
        const QString choice = untenComboOhrenSynchro->currentText();
        trace("Einstellungen von:" + choice.toStdString() +
              " das auf das jeweils andere Ohr setzen");
        if (choice.isEmpty()) {
            feedback("Bitte wähle ein Ohr", "white", "red");
        } else if (choice == "Linkes Ohr") {
            copyEar(ears_[0], ears_[1]);
            feedback("Einstellungen vom linken Ohr auf beide Ohren übertragen");
        } else if (choice == "Rechtes Ohr") {
            copyEar(ears_[1], ears_[0]);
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
        driver_->playClicked();
        const auto request = driver_->control().play();
        feedback("Starte Audioausgabe...", "green");
        driver_->perform(request);
    });
}

void MainWindow::unten_button_stop_press() {
    guarded([this] {
        const auto request = driver_->control().stop();
        sayStop();
        driver_->perform(request);
    });
}

void MainWindow::sayStop() {
    trace("button stop press");
    feedback("Stoppe Audioausgabe", "red");
}

void MainWindow::unten_button_speichern_press() {
    guarded([this] {
        trace("button speichern pressed");
        if (driver_->control().savePending()) {
            return;  // pressed again while its save waits or runs
        }
        // Blank names count as names; only empty ones are refused.
        if (untenEntryVorname->text().isEmpty() || untenEntryNachname->text().isEmpty()) {
            trace("fehlgeschlagener Speicherversuch - Keine Eingaben gemacht");
            feedback("Fehlgeschlagener Speicherversuch! Erst Namen links eintragen.", "white",
                     "red");
            return;
        }
        const auto request = driver_->control().save();
        saveInput_ = {untenEntryVorname->text().toStdString(),
                      untenEntryNachname->text().toStdString(),
                      untenTextKommentar->typedText().toStdString() + "\n"};
        // The recording is made with the stream stopped, from the engine's own voices, not
        // by the device: one that fails or does not answer is said, and the save goes on.
        sayStop();
        feedback(
            "Speichere Sound als '.wav'-Datei. Das kann ca. 10 Sekunden dauern. Bitte "
            "warten...");
        driver_->perform(request);
    });
}

void MainWindow::saveFiles() {
    const zelvaro::SaveOutcome outcome = zelvaro::savePatient(
        tinnitus, *sound, saveInput_, [] { QCoreApplication::processEvents(); });
    if (outcome.saved) {
        if (!outcome.note.empty()) std::cerr << outcome.note << std::endl;
        feedback("Daten erfolgreich gespeichert. Siehe: " + QString::fromStdString(sound->wav_name),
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
}
