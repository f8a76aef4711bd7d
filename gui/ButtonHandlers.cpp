// The general frame's buttons: copy one ear to the other, play, stop and save.
#include <array>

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
        trace("button play pressed");
        feedback("Starte Audioausgabe...", "green");
        sound.mute = false;
        sound.play();
    });
}

void MainWindow::unten_button_stop_press() {
    guarded([this] { stopSound(); });
}

void MainWindow::stopSound() {
    trace("button stop press");
    feedback("Stoppe Audioausgabe", "red");
    sound.mute = true;
    sound.stop();
}

void MainWindow::unten_button_speichern_press() {
    guarded([this] {
        trace("button speichern pressed");
        // Blank names count as names; only empty ones are refused.
        if (untenEntryVorname->text().isEmpty() || untenEntryNachname->text().isEmpty()) {
            trace("fehlgeschlagener Speicherversuch - Keine Eingaben gemacht");
            feedback("Fehlgeschlagener Speicherversuch! Erst Namen links eintragen.", "white",
                     "red");
            return;
        }
        try {
            stopSound();
            feedback(
                "Speichere Sound als '.wav'-Datei. Das kann ca. 10 Sekunden dauern. Bitte "
                "warten...");
            tinnitus.vorname = untenEntryVorname->text().toStdString();
            tinnitus.nachname = untenEntryNachname->text().toStdString();
            tinnitus.kommentar = untenTextKommentar->toPlainText().toStdString() + "\n";
            {
                const zelvaro::SaveLock pairLock;  // another window's save waits, so one pair wins
                tinnitus.speichern();
                sound.wav_speichern();
            }
            feedback(
                "Daten erfolgreich gespeichert. Siehe: " + QString::fromStdString(sound.wav_name),
                "white", "green");
        } catch (...) {
            // Most often the spreadsheet program holds the data file open.
            feedback("Fehlgeschlagener Speicherversuch! Bitte schließe Microsoft Excel.", "white",
                     "red");
        }
    });
}
