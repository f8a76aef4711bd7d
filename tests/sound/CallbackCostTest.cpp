// The audio callback allocates and locks nothing: counted on the calling thread while it
// renders blocks of every length, with settings changing between them (the band edges
// redesign the filters) and with a status flag to report.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <portaudio.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "Sound.h"

namespace {

thread_local bool counting = false;
std::atomic<long> allocations{0};
std::atomic<long> locks{0};

void* allocate(std::size_t size) {
    if (counting) ++allocations;
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (counting) ++allocations;
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (counting) ++allocations;
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

// The sanitizers take pthread_mutex_lock for themselves; counting it there would blind them.
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
    using Lock = int (*)(pthread_mutex_t*);
    static const Lock real = reinterpret_cast<Lock>(::dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    if (counting) ++locks;
    return real(mutex);
}
#define ZELVARO_COUNTS_LOCKS 1
#endif

namespace zelvaro {
namespace {

TEST(Callback, AllocatesAndLocksNothing) {
    Tinnitus tinnitus(1000.0, 3000.0, 0.5, 0.3, 0.05, 0.08, 200.0, 500.0, 8000.0, 4000.0);
    Sound sound(tinnitus);
    std::vector<float> block(2 * 16384);
    const PaStreamCallbackTimeInfo time{};
    long calls = 0;
    const auto render = [&](unsigned long frames, PaStreamCallbackFlags status) {
        counting = true;
        sound.callback(block.data(), frames, &time, status);
        counting = false;
        ++calls;
    };
    for (const unsigned long frames : {1ul, 64ul, 441ul, 512ul, 4096ul, 16384ul}) {
        for (int i = 0; i < 20; ++i) {
            // What a slider's handler does meanwhile: one field at a time.
            tinnitus.linksFrequenz = 1000.0 + 37.0 * i;
            tinnitus.rechtsRauschenUntereGrenzfrequenz = 300.0 + 10.0 * i;
            tinnitus.linksRauschenObereGrenzfrequenz = 9000.0 - 50.0 * i;
            render(frames, i % 5 == 0 ? paOutputUnderflow : 0);
        }
    }
    EXPECT_EQ(allocations.load(), 0) << "allocations in " << calls << " callbacks";
#ifdef ZELVARO_COUNTS_LOCKS
    EXPECT_EQ(locks.load(), 0) << "mutex locks in " << calls << " callbacks";
#endif
    // The counters count: the test thread's own allocation is seen.
    counting = true;
    auto* probe = new int(1);
    counting = false;
    delete probe;
    EXPECT_EQ(allocations.load(), 1);
}

}  // namespace
}  // namespace zelvaro
