// The noise band as the server plays it while the user drags one of its edges: no rougher
// than the same band played steadily (no crackle, no drop towards silence).
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "MonitorCapture.h"
#include "SignalAnalysis.h"
#include "WindowFixture.h"

namespace zelvaro::testing {
namespace {

using namespace std::chrono_literals;
using BandDrag = WindowTest;

// The largest step between neighbouring samples, leaving out `margin` samples around each
// dropout (a run of exact zeros: a loaded machine), whose edges are steps of their own.
double largestStepAwayFromDropouts(const std::vector<double>& x, std::size_t margin = 441) {
    std::vector<bool> near(x.size(), false);
    std::size_t zeros = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        zeros = x[i] == 0.0 ? zeros + 1 : 0;
        if (zeros == kDropoutZeros) {
            const std::size_t from = i + 1 >= zeros + margin ? i + 1 - zeros - margin : 0;
            std::fill(near.begin() + static_cast<long>(from), near.end(), true);
            // Cleared again once the run is over and the margin has passed.
            std::size_t end = i;
            while (end < x.size() && x[end] == 0.0) ++end;
            end = std::min(x.size(), end + margin);
            std::fill(near.begin() + static_cast<long>(end), near.end(), false);
        }
    }
    double step = 0.0;
    for (std::size_t i = 1; i < x.size(); ++i) {
        if (!near[i] && !near[i - 1]) step = std::max(step, std::fabs(x[i] - x[i - 1]));
    }
    return step;
}

// The largest step typical of a fifth of a second: the median of the largest steps of
// each 0.2 s window. Captures of different lengths compare fairly (the largest step of
// noise grows with the length searched), and one chance peak decides nothing; a crackle
// at every slider step shows in every window.
double typicalLargestStep(const std::vector<double>& x) {
    constexpr std::size_t window = 8820;
    std::vector<double> steps;
    for (std::size_t from = 0; from + window <= x.size(); from += window) {
        steps.push_back(largestStepAwayFromDropouts(
            std::vector<double>(x.begin() + static_cast<long>(from),
                                x.begin() + static_cast<long>(from + window))));
    }
    if (steps.empty()) return 0.0;
    std::nth_element(steps.begin(), steps.begin() + static_cast<long>(steps.size() / 2),
                     steps.end());
    return steps[steps.size() / 2];
}

TEST_F(BandDrag, DraggingAnEdgeIsHeardNoRougherThanTheSteadyBand) {
    struct Band {
        const char* name;
        double lower, upper;  // kHz
    };
    const Band bands[] = {{"10 Hz-1 kHz", 0.01, 1.0}, {"1-2 kHz", 1.0, 2.0}, {"2-4 kHz", 2.0, 4.0}};
    for (const Band& band : bands) {
        SCOPED_TRACE(band.name);
        click(window.untenButtonStop);
        window.linksScaleLautstärke->setValue(0);
        window.linksScaleRauschenLautstärke->setValue(100);
        window.linksScaleUntereGrenzfrequenz->setValue(band.lower);
        window.linksScaleObereGrenzfrequenz->setValue(band.upper);
        settle();
        click(window.untenButtonPlay);
        runFor(300ms);

        MonitorCapture steadyCapture(dir / "steady.f32");
        runFor(1000ms);
        steadyCapture.stop();
        const double steady = typicalLargestStep(channel(steadyCapture.samples(), 0));

        // The upper edge half a kilohertz down and back, one slider step (10 Hz) per 10 ms,
        // as fast as a mouse drag moves it.
        MonitorCapture dragCapture(dir / "drag.f32");
        for (int k = 1; k <= 100; ++k) {
            const int away = k <= 50 ? k : 100 - k;
            window.linksScaleObereGrenzfrequenz->setValue(band.upper - 0.01 * away);
            runFor(10ms);
        }
        // The drag's second and a little more, however late the capture began.
        processEventsUntil([&] { return dragCapture.samples().size() >= 2u * 48510u; }, 10s);
        dragCapture.stop();
        const auto dragged = channel(dragCapture.samples(), 0);
        ASSERT_GE(dragged.size(), 44100u) << "capture had dropouts or too little sound";
        const double drag = typicalLargestStep(dragged);

        ASSERT_GT(steady, 0.0) << "no noise heard";
        std::printf("%s: largest step steady %.4f, dragged %.4f, ratio %.2f\n", band.name,
                    steady, drag, drag / steady);
        EXPECT_LE(drag / steady, 1.25);
        EXPECT_GT(rms(dragged), 0.5 * rms(channel(steadyCapture.samples(), 0)))
            << "the noise dropped towards silence while dragged";
    }
    click(window.untenButtonStop);
}

}  // namespace
}  // namespace zelvaro::testing
