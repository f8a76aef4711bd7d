// Saves a patient's pair into the working folder as the window's Speichern does (the data
// file through the settings record, in the locale's encoding; both files as one pair),
// for checks that open the files in other programs. The recording's bytes name the
// patient, so that a check can tell whether the two files belong together.
//   save_pair VORNAME NACHNAME KOMMENTAR [SETTING x 10]
// The ten settings, where given, in the record's order (left and right frequency, left and
// right volume, left and right noise, left and right lower edge, left and right upper
// edge), in record units. Exits 1 with the cause on standard error when the save fails.
#include <clocale>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "AtomicFile.h"
#include "Tinnitus.h"

int main(int argc, char** argv) {
    if (argc != 4 && argc != 14) {
        std::cerr << "usage: save_pair VORNAME NACHNAME KOMMENTAR [SETTING x 10]\n";
        return 2;
    }
    double settings[10] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 10.0, 10.0, 20000.0, 20000.0};
    for (int i = 4; i < argc; ++i) settings[i - 4] = std::strtod(argv[i], nullptr);
    std::setlocale(LC_ALL, "");  // as Qt does for the program
    try {
        zelvaro::Tinnitus tinnitus(settings[0], settings[1], settings[2], settings[3], settings[4],
                                   settings[5], settings[6], settings[7], settings[8],
                                   settings[9]);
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
