#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "DeviceThread.h"

namespace zelvaro {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(DeviceThread, ReturnsResultsAndRethrowsFailures) {
    DeviceThread device(1000ms);
    EXPECT_EQ(device.run([] { return 42; }), 42);
    EXPECT_NE(device.run([] { return std::this_thread::get_id(); }), std::this_thread::get_id());
    EXPECT_THROW(device.run([]() -> int { throw std::runtime_error("kaputt"); }),
                 std::runtime_error);
    EXPECT_EQ(device.run([] { return 7; }), 7) << "a failed call blocked the thread";
}

// A failure's text crosses from the device thread to the caller; under ThreadSanitizer any
// object the two share without visible ordering (an exception, say) shows up as a race.
TEST(DeviceThread, FailuresReachTheCallerIntactManyTimesOver) {
    DeviceThread device(5000ms);
    for (int i = 0; i < 500; ++i) {
        try {
            device.run([i]() -> int {
                throw std::runtime_error("Kein Audioausgabegerät gefunden " + std::to_string(i));
            });
            ADD_FAILURE() << "no failure at " << i;
        } catch (const DeviceNotAnswering& error) {
            FAIL() << error.what();
        } catch (const std::runtime_error& error) {
            ASSERT_EQ(std::string(error.what()),
                      "Kein Audioausgabegerät gefunden " + std::to_string(i));
        }
    }
}

TEST(DeviceThread, AHangingCallHoldsTheCallerOnlyUntilTheLimit) {
    std::atomic<bool> release{false};
    std::atomic<bool> returned{false};
    {
        DeviceThread device(200ms);
        const auto begin = Clock::now();
        EXPECT_THROW(device.run([&] {
            while (!release) std::this_thread::sleep_for(1ms);
            returned = true;
        }),
                     DeviceNotAnswering);
        EXPECT_LT(Clock::now() - begin, 1500ms);

        // While the hanging call goes on, further calls fail without running.
        std::atomic<bool> ran{false};
        EXPECT_THROW(device.run([&] { ran = true; }), DeviceNotAnswering);
        EXPECT_FALSE(ran);

        // Once it has returned, the thread serves again.
        release = true;
        while (!returned) std::this_thread::yield();
        EXPECT_EQ(device.run([] { return 3; }), 3);
    }
}

TEST(DeviceThread, DestructionLeavesAHangingCallBehind) {
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto returned = std::make_shared<std::atomic<bool>>(false);
    const auto begin = Clock::now();
    {
        DeviceThread device(100ms);
        EXPECT_THROW(device.run([release, returned] {
            while (!*release) std::this_thread::sleep_for(1ms);
            *returned = true;
        }),
                     DeviceNotAnswering);
    }
    EXPECT_LT(Clock::now() - begin, 1500ms) << "the destructor waited for the hanging call";
    *release = true;  // lets the thread left behind end
    while (!*returned) std::this_thread::yield();
}

}  // namespace
}  // namespace zelvaro
