// The device layer on the real default device (run with the sound server, see
// scripts/bench.sh): how soon PLAY is heard, and whether PLAY and STOP cost memory.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "Sound.h"

namespace zelvaro {
namespace {

using Clock = std::chrono::steady_clock;

// Resident memory of this process in KiB.
double residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * 4.0;
}

// An engine on the default device with a 1 kHz tone on the left, PLAY allowed.
struct Playable {
    Playable() {
        tinnitus.linksFrequenz = 1000.0;
        tinnitus.linksLautstaerke = 0.3;
        sound.mute = false;
    }
    Tinnitus tinnitus;
    Sound sound{tinnitus};
};

// From play() to the first block the device asks for, on a running engine (PLAY of the
// window, without its fade-in's length). The stream's own output latency, the time until
// that block is heard, is reported beside it.
void BM_play_to_first_block(benchmark::State& state) {
    Playable engine;
    Sound& sound = engine.sound;
    for (auto _ : state) {
        const std::int64_t before = sound.start_idx;
        const auto begin = Clock::now();
        sound.play();
        while (sound.start_idx == before) std::this_thread::yield();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
        sound.stop();
    }
    state.counters["output_latency_ms"] = sound.sound_obj.outputLatency() * 1000.0;
}
BENCHMARK(BM_play_to_first_block)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// 1000 PLAY/STOP cycles of the engine, as the buttons run them (with the fade-out and
// the wait for it to be heard): resident memory before and after, and its growth per cycle.
void BM_play_stop_cycles_memory(benchmark::State& state) {
    Playable engine;
    Sound& sound = engine.sound;
    constexpr int kCycles = 1000;
    for (int i = 0; i < 20; ++i) {  // the libraries' one-time allocations
        sound.play();
        sound.stop();
    }
    const double before = residentKiB();
    for (auto _ : state) {
        for (int i = 0; i < kCycles; ++i) {
            sound.play();
            sound.stop();
        }
    }
    const double after = residentKiB();
    state.counters["rss_before_KiB"] = before;
    state.counters["rss_after_KiB"] = after;
    state.counters["growth_per_cycle_B"] = (after - before) * 1024.0 / kCycles;
}
BENCHMARK(BM_play_stop_cycles_memory)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace zelvaro

BENCHMARK_MAIN();
