// The ten slider handlers: each stores its slider's value in the record in record units
// (Hz, fractions) and asks for the sound, which starts nothing after STOP.
#include "MainWindow.h"
#include "NumberFormat.h"
#include "Trace.h"

namespace {

// "label value unit", the pieces joined by single spaces.
std::string traceLine(const char* label, double value, const char* unit) {
    return std::string(label) + " " + zelvaro::formatNumber(value) + " " + unit;
}

// Keeps an ear's lower edge below its upper edge. When the moved slider crossed the other
// one it is put back 0.01 kHz beside it, and its handler runs again with that value;
// otherwise the moved edge is stored. Returns whether it was stored.
bool bandEdgeStored(ValueSlider* lower, ValueSlider* upper, bool lowerMoved,
                    std::atomic<double>& field) {
    const double og = upper->value() * 1000.0;
    const double ug = lower->value() * 1000.0;
    if (og <= ug) {
        if (lowerMoved) {
            lower->setValue(upper->value() - 0.01);
        } else {
            upper->setValue(lower->value() + 0.01);
        }
        return false;
    }
    field = lowerMoved ? ug : og;
    return true;
}

}  // namespace

void MainWindow::storeAndPlay(std::atomic<double>& field, double stored, const char* label,
                              double shown, const char* unit) {
    guarded([&] {
        field = stored;
        trace(traceLine(label, shown, unit));
        perform(control_.changed());
    });
}

void MainWindow::links_scale_lautstärke_change(const QString&) {
    const double stored = linksScaleLautstärke->value() / 100.0;
    storeAndPlay(tinnitus.linksLautstaerke, stored, "Links Lautstärke =", stored * 100.0, "%");
}

void MainWindow::links_scale_frequenz_change(const QString&) {
    const double stored = linksScaleFrequenz->value() * 1000.0;
    storeAndPlay(tinnitus.linksFrequenz, stored, "Links Frequenz = ", stored, " Hz");
}

void MainWindow::links_scale_rauschen_lautstärke_change(const QString&) {
    const double stored = linksScaleRauschenLautstärke->value() / 1000.0;
    storeAndPlay(tinnitus.linksRauschenLautstaerke, stored,
                 "Links Rauschen Lautstärke = ", stored * 1000.0, "%");
}

void MainWindow::rechts_scale_lautstärke_change(const QString&) {
    const double stored = rechtsScaleLautstärke->value() / 100.0;
    storeAndPlay(tinnitus.rechtsLautstaerke, stored, "Rechts Lautstärke =", stored * 100.0, "%");
}

void MainWindow::rechts_scale_frequenz_change(const QString&) {
    const double stored = rechtsScaleFrequenz->value() * 1000.0;
    storeAndPlay(tinnitus.rechtsFrequenz, stored, "Rechts Frequenz= ", stored, " Hz");
}

void MainWindow::rechts_scale_rauschen_lautstärke_change(const QString&) {
    const double stored = rechtsScaleRauschenLautstärke->value() / 1000.0;
    storeAndPlay(tinnitus.rechtsRauschenLautstaerke, stored,
                 "Rechts Rauschen Lautstärke = ", stored * 1000.0, "%");
}

void MainWindow::bandEdgeChanged(ValueSlider* lower, ValueSlider* upper, bool lowerMoved,
                                 std::atomic<double>& field) {
    guarded([&] {
        if (bandEdgeStored(lower, upper, lowerMoved, field)) perform(control_.changed());
    });
}

void MainWindow::links_scale_untere_grenzfrequenz_change(const QString&) {
    bandEdgeChanged(linksScaleUntereGrenzfrequenz, linksScaleObereGrenzfrequenz, true,
                    tinnitus.linksRauschenUntereGrenzfrequenz);
}

void MainWindow::links_scale_obere_grenzfrequenz_change(const QString&) {
    bandEdgeChanged(linksScaleUntereGrenzfrequenz, linksScaleObereGrenzfrequenz, false,
                    tinnitus.linksRauschenObereGrenzfrequenz);
}

void MainWindow::rechts_scale_untere_grenzfrequenz_change(const QString&) {
    bandEdgeChanged(rechtsScaleUntereGrenzfrequenz, rechtsScaleObereGrenzfrequenz, true,
                    tinnitus.rechtsRauschenUntereGrenzfrequenz);
}

void MainWindow::rechts_scale_obere_grenzfrequenz_change(const QString&) {
    bandEdgeChanged(rechtsScaleUntereGrenzfrequenz, rechtsScaleObereGrenzfrequenz, false,
                    tinnitus.rechtsRauschenObereGrenzfrequenz);
}
