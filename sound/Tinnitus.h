#pragma once

#include <atomic>
#include <filesystem>
#include <string>

#include "EarSettings.h"

namespace zelvaro {

static_assert(std::atomic<double>::is_always_lock_free);

// The patient data file in the working directory.
inline constexpr const char* kDatenDatei = "TinnitusDaten.csv";
// Its recording, saved with it as one pair.
inline constexpr const char* kAufnahmeDatei = "MeinTinnitus.wav";

// One patient's tinnitus match. The window writes single fields while the audio thread
// reads them; each numeric field is an atomic double, so every read sees a whole value.
// Frequencies and band edges in Hz, amplitudes as fractions of full scale.
class Tinnitus {
public:
    explicit Tinnitus(double l_freq = 0.0, double r_freq = 0.0, double l_amp = 0.0,
                      double r_amp = 0.0, double l_rausch = 0.0, double r_rausch = 0.0,
                      double l_rausch_ug = 10.0, double r_rausch_ug = 10.0,
                      double l_rausch_og = 20000.0, double r_rausch_og = 20000.0);

    Tinnitus(const Tinnitus&) = delete;
    Tinnitus& operator=(const Tinnitus&) = delete;

    // Texts in UTF-8.
    std::string vorname;
    std::string nachname;
    std::string kommentar;

    std::atomic<double> linksFrequenz;
    std::atomic<double> rechtsFrequenz;
    std::atomic<double> linksLautstaerke;
    std::atomic<double> rechtsLautstaerke;
    std::atomic<double> linksRauschenLautstaerke;
    std::atomic<double> rechtsRauschenLautstaerke;
    std::atomic<double> linksRauschenUntereGrenzfrequenz;
    std::atomic<double> rechtsRauschenUntereGrenzfrequenz;
    std::atomic<double> linksRauschenObereGrenzfrequenz;
    std::atomic<double> rechtsRauschenObereGrenzfrequenz;

    // Writes the patient data file (as datenDatei makes it), replacing any earlier one only
    // once the new one is complete (see writeFileAtomically). Throws std::runtime_error
    // naming the file on any failure; the old file then stays as it was.
    void speichern(const std::filesystem::path& datei = kDatenDatei) const;

    // The data file's bytes as speichern writes them: in the system's text encoding, or
    // UTF-8 with a byte-order mark where that encoding lacks a character of the text; then
    // `encodingNote`, when given, says so and why.
    std::string datenDatei(const std::filesystem::path& datei = kDatenDatei,
                           std::string* encodingNote = nullptr) const;

    // The data file's text, UTF-8 with '\n' line ends. Each name is one line (breaks become
    // spaces); typed text that a spreadsheet would take for a formula gets a space in front
    // (see asSpreadsheetText).
    std::string datenText() const;
};

// One ear's settings as the audio thread reads them once per block (relaxed loads).
EarSettings leftEar(const Tinnitus& tinnitus) noexcept;
EarSettings rightEar(const Tinnitus& tinnitus) noexcept;

}  // namespace zelvaro
