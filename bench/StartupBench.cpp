// Time from starting the program to its window shown, on the X server in DISPLAY
// (scripts/bench.sh runs it under Xvfb with the sound server).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "Process.h"
#include "TempDir.h"
#include "X11Client.h"  // last: Xlib's macros

namespace zelvaro::testing {
namespace {

// From starting `program` to the X server mapping its window titled "Zelvaro", heard of as
// it happens (a loop looking for the window would take the processors from the start).
void startToWindowShown(benchmark::State& state, const char* program,
                        const std::vector<std::string>& environment = {}) {
    X11 x;
    if (!x.connected()) {
        state.SkipWithError("no X display");
        return;
    }
    x.watchMappings();
    for (auto _ : state) {
        TempDir dir;
        const auto start = std::chrono::steady_clock::now();
        const auto started = startProgram(program, dir, environment);
        const Window window = x.waitForMapped("Zelvaro", std::chrono::seconds(10));
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (window == 0) {
            state.SkipWithError("the window did not appear");
            break;
        }
        x.requestClose(window);
        waitForExit(*started, std::chrono::seconds(10));
    }
}

void BM_start_to_window_shown(benchmark::State& state) {
    startToWindowShown(state, ZELVARO_PROGRAM);
}
BENCHMARK(BM_start_to_window_shown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The same for a bare Qt window: the share of start-up that is Qt's own.
void BM_bare_qt_window_shown(benchmark::State& state) { startToWindowShown(state, BARE_WINDOW); }
BENCHMARK(BM_bare_qt_window_shown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// A bare window with one line of text: the fonts' start-up (fontconfig) on top.
void BM_bare_qt_window_with_text_shown(benchmark::State& state) {
    startToWindowShown(state, BARE_WINDOW, {"BARE_WINDOW_TEXT=1"});
}
BENCHMARK(BM_bare_qt_window_with_text_shown)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace
}  // namespace zelvaro::testing

BENCHMARK_MAIN();
