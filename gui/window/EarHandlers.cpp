// The ten slider handlers: each stores its slider's value in the record in record units
// (Hz, fractions) and asks for the sound, which starts nothing after STOP. Both ears share
// one body per kind of slider.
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
        driver_->perform(driver_->control().changed());
    });
}

void MainWindow::volumeChanged(const Ear& ear) {
    const double stored = ear.volume->value() / 100.0;
    storeAndPlay(*ear.lautstaerke, stored, ear.volumeLabel, stored * 100.0, "%");
}

void MainWindow::frequencyChanged(const Ear& ear) {
    const double stored = ear.frequency->value() * 1000.0;
    storeAndPlay(*ear.frequenz, stored, ear.frequencyLabel, stored, " Hz");
}

void MainWindow::noiseChanged(const Ear& ear) {
    const double stored = ear.noise->value() / 1000.0;
    storeAndPlay(*ear.rauschenLautstaerke, stored, ear.noiseLabel, stored * 1000.0, "%");
}

void MainWindow::bandEdgeChanged(const Ear& ear, bool lowerMoved) {
    guarded([&] {
        if (bandEdgeStored(ear.lower, ear.upper, lowerMoved,
                           lowerMoved ? *ear.untereGrenzfrequenz : *ear.obereGrenzfrequenz)) {
            driver_->perform(driver_->control().changed());
        }
    });
}

// clang-format off
void MainWindow::links_scale_lautstärke_change(const QString&) { volumeChanged(ears_[0]); }
void MainWindow::links_scale_frequenz_change(const QString&) { frequencyChanged(ears_[0]); }
void MainWindow::links_scale_rauschen_lautstärke_change(const QString&) { noiseChanged(ears_[0]); }
void MainWindow::links_scale_obere_grenzfrequenz_change(const QString&) { bandEdgeChanged(ears_[0], false); }
void MainWindow::links_scale_untere_grenzfrequenz_change(const QString&) { bandEdgeChanged(ears_[0], true); }
void MainWindow::rechts_scale_lautstärke_change(const QString&) { volumeChanged(ears_[1]); }
void MainWindow::rechts_scale_frequenz_change(const QString&) { frequencyChanged(ears_[1]); }
void MainWindow::rechts_scale_rauschen_lautstärke_change(const QString&) { noiseChanged(ears_[1]); }
void MainWindow::rechts_scale_obere_grenzfrequenz_change(const QString&) { bandEdgeChanged(ears_[1], false); }
void MainWindow::rechts_scale_untere_grenzfrequenz_change(const QString&) { bandEdgeChanged(ears_[1], true); }
// clang-format on
