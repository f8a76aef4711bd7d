// The real program in a real X window (run under Xvfb), closed as a user closes it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "Process.h"
#include "TempDir.h"
#include "X11Client.h"  // last: Xlib's macros

namespace zelvaro::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

void expectNoLibraryChatter(const std::string& errors) {
    EXPECT_EQ(errors.find("ALSA"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("jack"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("Jack"), std::string::npos) << errors;
}

TEST(Program, ShowsItsWindowAndEndsWhenClosed) {
    X11 x;
    ASSERT_TRUE(x.connected()) << "no X display";
    TempDir dir;
    const auto program = startProgram(ZELVARO_PROGRAM, dir, {});
    const Window window = x.waitForWindow("Zelvaro", 10s);
    ASSERT_NE(window, 0u) << readBytes(dir / "stderr.txt");
    std::this_thread::sleep_for(500ms);  // let it paint
    EXPECT_GT(x.distinctColours(window), 10u) << "the window looks blank";
    x.requestClose(window);
    EXPECT_EQ(waitForExit(*program, 10s), std::optional<int>(0)) << readBytes(dir / "stderr.txt");

    const std::string out = readBytes(dir / "stdout.txt");
    EXPECT_TRUE(out.starts_with("Links Lautstärke = 0.0 %\nLinks Frequenz =  0.0  Hz\n")) << out;
    expectNoLibraryChatter(readBytes(dir / "stderr.txt"));
}

TEST(Program, WithoutAudioDeviceSaysSoAndFails) {
    X11 x;
    ASSERT_TRUE(x.connected()) << "no X display";
    TempDir dir;
    const auto program =
        startProgram(ZELVARO_PROGRAM, dir, {"PULSE_SERVER=unix:/nonexistent/zelvaro-no-server"});
    const auto start = Clock::now();
    const Window dialog = x.waitForWindow("Zelvaro", 10s);
    ASSERT_NE(dialog, 0u) << readBytes(dir / "stderr.txt");
    x.requestClose(dialog);
    const auto code = waitForExit(*program, 10s);
    ASSERT_TRUE(code.has_value()) << "still running";
    EXPECT_NE(*code, 0);
    EXPECT_LT(Clock::now() - start, 5s);

    const std::string errors = readBytes(dir / "stderr.txt");
    EXPECT_TRUE(errors.starts_with("Kein Audioausgabegerät gefunden: ")) << errors;
    expectNoLibraryChatter(errors);
    EXPECT_EQ(readBytes(dir / "stdout.txt"), "") << "the window was built";
}

}  // namespace
}  // namespace zelvaro::testing
