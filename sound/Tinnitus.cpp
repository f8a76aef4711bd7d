/*
 * Holds the settings record that the window writes and the audio thread reads, and turns it into
 * the patient's data file. leftEar and rightEar copy one side's atomics into a plain EarSettings,
 * used both for rendering and for the file. On the way to disk, datenText builds UTF-8 lines of
 * label and value, datenDatei encodes them, and speichern hands the bytes to the atomic file
 * write.
 */
#include "Tinnitus.h"

#include <stdexcept>
#include <string_view>

#include "AtomicFile.h"
#include "NumberFormat.h"
#include "OneLine.h"
#include "PlatformText.h"
#include "SaveNames.h"
#include "SpreadsheetText.h"

namespace zelvaro {

Tinnitus::Tinnitus(double l_freq, double r_freq, double l_amp, double r_amp, double l_rausch,
                   double r_rausch, double l_rausch_ug, double r_rausch_ug, double l_rausch_og,
                   double r_rausch_og)
    : linksFrequenz(l_freq),
      rechtsFrequenz(r_freq),
      linksLautstaerke(l_amp),
      rechtsLautstaerke(r_amp),
      linksRauschenLautstaerke(l_rausch),
      rechtsRauschenLautstaerke(r_rausch),
      linksRauschenUntereGrenzfrequenz(l_rausch_ug),
      rechtsRauschenUntereGrenzfrequenz(r_rausch_ug),
      linksRauschenObereGrenzfrequenz(l_rausch_og),
      rechtsRauschenObereGrenzfrequenz(r_rausch_og) {}

namespace {

// Relaxed order suffices because each value stands alone: a reader may see a new frequency beside
// an old level, but no half-written number.
double load(const std::atomic<double>& field) noexcept {
    return field.load(std::memory_order_relaxed);
}

}  // namespace

EarSettings leftEar(const Tinnitus& t) noexcept {
    // The values go in by position, level before frequency, unlike the constructor and the file.
    // All five are doubles, so a swapped pair would still compile.
    return {load(t.linksLautstaerke), load(t.linksFrequenz), load(t.linksRauschenLautstaerke),
            load(t.linksRauschenUntereGrenzfrequenz), load(t.linksRauschenObereGrenzfrequenz)};
}

EarSettings rightEar(const Tinnitus& t) noexcept {
    return {load(t.rechtsLautstaerke), load(t.rechtsFrequenz), load(t.rechtsRauschenLautstaerke),
            load(t.rechtsRauschenUntereGrenzfrequenz), load(t.rechtsRauschenObereGrenzfrequenz)};
}

std::string Tinnitus::datenText() const {
    std::string text;
    const auto line = [&text](std::string_view label, const std::string& value) {
        text += label;
        text += value;
        text += '\n';
    };
    // An ear's five lines, labelled "linke Frequenz;" ... "linkes Rauschen obere
    // Grenzfrequenz;" for the side "link", alike for "recht".
    const auto ear = [&line](const std::string& side, const EarSettings& settings) {
        line(side + "e Frequenz;", formatNumber(settings.frequency));
        line(side + "e Lautstärke;", formatNumber(settings.level));
        line(side + "es Rauschen Lautstärke;", formatNumber(settings.noise));
        line(side + "es Rauschen untere Grenzfrequenz;", formatNumber(settings.lower));
        line(side + "es Rauschen obere Grenzfrequenz;", formatNumber(settings.upper));
    };
    // A name is one record line, however it was pasted; no typed text reads as a formula,
    // and no control character reaches the file.
    const auto name = [](const std::string& typed) {
        // The formula check comes last, so that it judges the text as it will be stored: "=1+1"
        // ends up as " =1+1".
        return asSpreadsheetText(withoutControlCharacters(asOneLine(typed), false));
    };
    line("Vorname;", name(vorname));
    line("Nachname;", name(nachname));
    ear("link", leftEar(*this));
    ear("recht", rightEar(*this));
    line("Kommentar;", asSpreadsheetText(withoutControlCharacters(kommentar, true)));
    return text;
}

std::string Tinnitus::datenDatei(const std::filesystem::path& datei,
                                 std::string* encodingNote) const {
    try {
        std::string reason;
        std::string bytes = textFileBytes(datenText(), &reason);
        // An empty reason means the system's encoding sufficed; encodingNote is then left as it
        // was, so a caller should pass in an empty string.
        if (!reason.empty() && encodingNote != nullptr) {
            *encodingNote = files::quoted(datei) + " ist UTF-8 mit Byte-Order-Mark: " + reason;
        }
        return bytes;
    } catch (const std::runtime_error& error) {
        // The text conversion does not know the file, so its name is added here. Exceptions other
        // than runtime_error pass through unchanged.
        throw std::runtime_error("Datei kann nicht geschrieben werden " + files::quoted(datei) +
                                 ": " + error.what());
    }
}

void Tinnitus::speichern(const std::filesystem::path& datei) const {
    // The bytes are complete before the write begins, so a failed conversion never reaches the old
    // file.
    writeFileAtomically(datei, datenDatei(datei));
}

}  // namespace zelvaro
