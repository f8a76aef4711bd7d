// Throughput of the live callback and the cost of both exports, on the real engine
// (needs an output device: run with the sound server, see scripts/bench.sh).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <iostream>
#include <vector>

#include "EarValues.h"
#include "Sound.h"

namespace zelvaro {
namespace {

std::filesystem::path scratchDir() {
    const auto dir = std::filesystem::temp_directory_path() / "zelvaro-bench";
    std::filesystem::create_directories(dir);
    return dir;
}

void setBothEars(Tinnitus& t) {
    testing::setLeft(t, {4000.0, 0.3, 0.05, 3000.0, 5000.0});
    testing::setRight(t, {6000.0, 0.2, 0.08, 100.0, 12000.0});
}

// Renders blocks of state.range(0) frames through the callback, each after
// change(tinnitus, step) with step 1, 2, ...
template <class Change>
void renderBlocks(benchmark::State& state, Change change) {
    Tinnitus tinnitus;
    setBothEars(tinnitus);
    Sound sound(tinnitus);
    const auto frames = static_cast<unsigned long>(state.range(0));
    std::vector<float> block(2 * frames);
    int step = 0;
    for (auto _ : state) {
        change(tinnitus, ++step);
        benchmark::DoNotOptimize(sound.callback(block.data(), frames, nullptr, 0));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetLabel("items = frames");
}

void BM_callback(benchmark::State& state) {
    renderBlocks(state, [](Tinnitus&, int) {});
}
BENCHMARK(BM_callback)->Arg(256)->Arg(1024)->Arg(4096);

// The same while the user drags: every block a new frequency (the phase glides back onto the
// frame index) and new tone and noise levels (ramped).
void BM_callback_dragging(benchmark::State& state) {
    renderBlocks(state, [](Tinnitus& tinnitus, int step) {
        tinnitus.linksFrequenz = 4000.0 + 10.0 * (step % 100);
        tinnitus.linksLautstaerke = step % 2 == 0 ? 0.3 : 0.5;
        tinnitus.rechtsRauschenLautstaerke = step % 2 == 0 ? 0.08 : 0.04;
    });
}
BENCHMARK(BM_callback_dragging)->Arg(256)->Arg(1024)->Arg(4096);

// The same while a band edge is dragged: every block a new band, whose filter is first run over
// the kept draws and then crossfaded in.
void BM_callback_band_dragging(benchmark::State& state) {
    renderBlocks(state, [](Tinnitus& tinnitus, int step) {
        tinnitus.linksRauschenObereGrenzfrequenz = 5000.0 - 10.0 * (step % 100);
    });
}
BENCHMARK(BM_callback_band_dragging)->Arg(256)->Arg(1024)->Arg(4096);

void BM_wav_speichern(benchmark::State& state) {
    std::cout.setstate(std::ios::failbit);  // keep the trace lines out of the report
    Tinnitus tinnitus;
    setBothEars(tinnitus);
    tinnitus.linksLautstaerke = 0.5;
    Sound sound(tinnitus);
    sound.wav_name = (scratchDir() / "MeinTinnitus.wav").string();
    for (auto _ : state) {
        sound.wav_speichern();
    }
    std::cout.clear();
}
BENCHMARK(BM_wav_speichern)->Unit(benchmark::kMillisecond);

void BM_speichern(benchmark::State& state) {
    Tinnitus tinnitus;
    setBothEars(tinnitus);
    tinnitus.vorname = "Erika";
    tinnitus.nachname = "Mustermann";
    tinnitus.kommentar = "Pfeifen links, seit drei Wochen\n";
    const auto file = scratchDir() / "TinnitusDaten.csv";
    for (auto _ : state) {
        tinnitus.speichern(file);
    }
}
BENCHMARK(BM_speichern)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zelvaro

BENCHMARK_MAIN();
