#include "PatientSave.h"

#include <exception>
#include <iostream>

#include "AtomicFile.h"
#include "SaveLock.h"

namespace zelvaro {

SaveOutcome savePatient(Tinnitus& tinnitus, Sound& sound, const SaveRequest& request,
                        const std::function<void()>& whileWaiting) {
    try {
        tinnitus.vorname = request.vorname;
        tinnitus.nachname = request.nachname;
        tinnitus.kommentar = request.kommentar;
        // Another window's save waits, so one pair wins.
        const SaveLock pairLock(kDatenDatei, sound.wav_name, whileWaiting);
        failIfPairCannotBeSaved(kDatenDatei, sound.wav_name);
        // Both contents are ready before either file changes.
        SaveOutcome outcome{true, {}, {}};
        const std::string daten = tinnitus.datenDatei(kDatenDatei, &outcome.note);
        const std::string aufnahme = sound.wav_daten();
        writeFilePair(kDatenDatei, daten, sound.wav_name, aufnahme);
        sound.wav_gespeichert();
        return outcome;
    } catch (const std::exception& error) {
        return {false, error.what(), {}};
    } catch (...) {
        return {false, "unbekannter Fehler", {}};
    }
}

void repairInterruptedSave() {
    // Under the pair's lock: another window's save running there now is no cut-off one.
    try {
        const SaveLock pairLock(kDatenDatei, kAufnahmeDatei);
        recoverInterruptedPair(kDatenDatei, kAufnahmeDatei);
    } catch (const std::exception& error) {
        std::cerr << error.what() << std::endl;
    }
}

}  // namespace zelvaro
