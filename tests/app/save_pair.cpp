// Saves a patient's pair into the working folder as the window's Speichern does (the data
// file through the settings record, in the locale's encoding; both files as one pair),
// for checks that open the files in other programs. The recording's bytes name the
// patient, so that a check can tell whether the two files belong together.
//   save_pair VORNAME NACHNAME KOMMENTAR
// Exits 1 with the cause on standard error when the save fails.
#include <clocale>
#include <exception>
#include <iostream>

#include "AtomicFile.h"
#include "Tinnitus.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: save_pair VORNAME NACHNAME KOMMENTAR\n";
        return 2;
    }
    std::setlocale(LC_ALL, "");  // as Qt does for the program
    try {
        zelvaro::Tinnitus tinnitus;
        tinnitus.vorname = argv[1];
        tinnitus.nachname = argv[2];
        tinnitus.kommentar = std::string(argv[3]) + "\n";
        std::string note;
        const std::string data = tinnitus.datenDatei(zelvaro::kDatenDatei, &note);
        zelvaro::writeFilePair(zelvaro::kDatenDatei, data, "MeinTinnitus.wav",
                               "Aufnahme von " + tinnitus.vorname);
        if (!note.empty()) std::cerr << note << '\n';
    } catch (const std::exception& error) {
        std::cerr << "Speichern fehlgeschlagen: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
