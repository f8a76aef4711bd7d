// The save action end to end, as the button runs it: stop, messages, data file and
// three seconds of sound (Qt offscreen, real engine on the sound server).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <iostream>

#include "MainWindow.h"
#include "TempDir.h"

namespace {

void BM_unten_button_speichern_press(benchmark::State& state) {
    zelvaro::testing::TempDir dir;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    std::cout.setstate(std::ios::failbit);  // keep the trace lines out of the report

    zelvaro::Tinnitus tinnitus(4000.0, 6000.0, 0.3, 0.2, 0.05, 0.08, 3000.0, 100.0, 5000.0,
                               12000.0);
    zelvaro::Sound sound(tinnitus);
    MainWindow window(tinnitus, sound);
    window.show();
    QCoreApplication::processEvents();
    window.untenEntryVorname->setText("Erika");
    window.untenEntryNachname->setText("Mustermann");
    window.untenTextKommentar->setPlainText("Pfeifen links\nseit drei Wochen");
    for (auto _ : state) {
        window.unten_button_speichern_press();
    }
    if (!window.untenFeedbackText->toPlainText().contains("erfolgreich")) {
        state.SkipWithError("saving failed");
    }
    std::cout.clear();
    std::filesystem::current_path(previous);
}
BENCHMARK(BM_unten_button_speichern_press)->Unit(benchmark::kMillisecond);

}  // namespace
