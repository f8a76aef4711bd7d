// The real program in a real X window (run under Xvfb), closed as a user closes it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "AtomicFile.h"
#include "KilledBeforeCommit.h"
#include "PrivateSoundServer.h"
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

// A key's value in the menu entry the package installs.
std::string desktopEntryValue(const std::string& key) {
    std::ifstream entry(ZELVARO_DESKTOP_ENTRY);
    for (std::string line; std::getline(entry, line);) {
        if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
    }
    return {};
}

TEST(Program, ShowsItsWindowAndEndsWhenClosed) {
    X11 x;
    ASSERT_TRUE(x.connected()) << "no X display";
    TempDir dir;
    const auto program = startProgram(ZELVARO_PROGRAM, dir, {});
    const Window window = x.waitForWindow("Zelvaro", 10s);
    ASSERT_NE(window, 0u) << readBytes(dir / "stderr.txt");
    EXPECT_TRUE(x.waitForPainted(window, 10s)) << "the window stays blank";
    // Docks match the window to its menu entry by this class.
    EXPECT_EQ(x.windowClass(window), desktopEntryValue("StartupWMClass"));
    x.requestClose(window);
    EXPECT_EQ(waitForExit(*program, 10s), std::optional<int>(0)) << readBytes(dir / "stderr.txt");

    const std::string out = readBytes(dir / "stdout.txt");
    EXPECT_TRUE(out.starts_with("Links Lautstärke = 0.0 %\nLinks Frequenz =  0.0  Hz\n")) << out;
    expectNoLibraryChatter(readBytes(dir / "stderr.txt"));
}

// The same X server's other screens (the test runs with a screen of each size).
std::string displayOfScreen(int screen) {
    std::string display = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
    const auto dot = display.rfind('.');
    if (dot != std::string::npos && dot > display.rfind(':')) display.resize(dot);
    return display + "." + std::to_string(screen);
}

TEST(Program, FitsCommonScreensAtEveryScale) {
    struct Case {
        int screen;
        const char* size;  // as the X server was started with it
        const char* scale;
    };
    const Case cases[] = {
        {0, "1920x1080", "1"},   {0, "1920x1080", "1.25"}, {0, "1920x1080", "1.5"},
        {0, "1920x1080", "2"},   {1, "1366x768", "1"},     {1, "1366x768", "1.25"},
        {1, "1366x768", "1.5"},  {2, "1280x720", "1"},     {2, "1280x720", "1.25"},
        {2, "1280x720", "1.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.size) + " at " + c.scale);
        const std::string display = displayOfScreen(c.screen);
        X11 x(display.c_str());
        ASSERT_TRUE(x.connected()) << "no X screen " << display;
        const X11::Place screen = x.screen();
        ASSERT_EQ(std::to_string(screen.width) + "x" + std::to_string(screen.height), c.size);
        TempDir dir;
        const auto program = startProgram(
            ZELVARO_PROGRAM, dir,
            {"DISPLAY=" + display, std::string("QT_SCALE_FACTOR=") + c.scale});
        const Window window = x.waitForWindow("Zelvaro", 10s);
        ASSERT_NE(window, 0u) << readBytes(dir / "stderr.txt");
        // Painted only once it is laid out and placed; a busy machine may take seconds.
        EXPECT_TRUE(x.waitForPainted(window, 10s)) << "the window stays blank";
        const X11::Place place = x.placeOf(window);
        EXPECT_GE(place.x, 0);
        EXPECT_GE(place.y, 0);
        EXPECT_LE(place.x + place.width, screen.width) << "cut off on the right";
        EXPECT_LE(place.y + place.height, screen.height) << "cut off at the bottom";
        x.requestClose(window);
        EXPECT_EQ(waitForExit(*program, 10s), std::optional<int>(0));
    }
}

// What a shell command printed.
std::string outputOf(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

// The sound server's entry for the stream of process `pid`, empty while there is none.
std::string sinkInputOf(qint64 pid, const std::string& server = "") {
    const std::string all = outputOf((server.empty() ? "" : "PULSE_SERVER=" + server + " ") +
                                     "LC_ALL=C pactl list sink-inputs 2>/dev/null");
    const std::string mark = "application.process.id = \"" + std::to_string(pid) + "\"";
    const auto at = all.find(mark);
    if (at == std::string::npos) return {};
    const auto start = all.rfind("Sink Input #", at);
    const auto end = all.find("Sink Input #", at);
    return all.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(Program, ItsStreamIsCalledZelvaroInTheMixer) {
    X11 x;
    ASSERT_TRUE(x.connected()) << "no X display";
    TempDir dir;
    const auto program = startProgram(ZELVARO_PROGRAM, dir, {});
    const Window window = x.waitForWindow("Zelvaro", 10s);
    ASSERT_NE(window, 0u) << readBytes(dir / "stderr.txt");
    // PLAY by keyboard: the focus starts in the last name, which PLAY and STOP precede.
    ASSERT_TRUE(x.waitForPainted(window, 10s)) << "the window stays blank";
    ASSERT_EQ(std::system("xdotool key --delay 50 shift+Tab shift+Tab space"), 0);
    std::string entry;
    for (const auto end = Clock::now() + 5s; entry.empty() && Clock::now() < end;) {
        std::this_thread::sleep_for(100ms);
        entry = sinkInputOf(program->processId());
    }
    ASSERT_FALSE(entry.empty()) << "no stream on the sound server\n" << readBytes(dir / "stdout.txt");
    EXPECT_NE(entry.find("application.name = \"Zelvaro\""), std::string::npos) << entry;
    x.requestClose(window);
    EXPECT_EQ(waitForExit(*program, 10s), std::optional<int>(0));
}

// Closing is never held by a sound server that stopped answering: closed at once, and
// closed after the window has noticed the silence and is trying the device again (a
// request then waits on the hung server).
TEST(Program, ClosedWhileItsSoundServerHangsItEndsWithinASecond) {
    for (const auto paused : {300ms, 1100ms}) {
        SCOPED_TRACE(std::to_string(paused.count()) + " ms paused");
        PrivateSoundServer server;  // its own, so that holding it holds no other test
        X11 x;
        ASSERT_TRUE(x.connected()) << "no X display";
        TempDir dir;
        const auto program =
            startProgram(ZELVARO_PROGRAM, dir, {"PULSE_SERVER=" + server.address()});
        const Window window = x.waitForWindow("Zelvaro", 10s);
        ASSERT_NE(window, 0u) << readBytes(dir / "stderr.txt");
        ASSERT_TRUE(x.waitForPainted(window, 10s)) << "the window stays blank";
        ASSERT_EQ(std::system("xdotool key --delay 50 shift+Tab shift+Tab space"), 0);  // PLAY
        std::string entry;
        for (const auto end = Clock::now() + 5s; entry.empty() && Clock::now() < end;) {
            std::this_thread::sleep_for(100ms);
            entry = sinkInputOf(program->processId(), server.address());
        }
        ASSERT_FALSE(entry.empty()) << "no stream on the sound server\n"
                                    << readBytes(dir / "stdout.txt") << readBytes(dir / "stderr.txt");
        server.pause();
        std::this_thread::sleep_for(paused);

        const auto begin = Clock::now();
        x.requestClose(window);
        const auto code = waitForExit(*program, 10s);
        const auto took = Clock::now() - begin;
        server.resume();
        ASSERT_TRUE(code.has_value()) << "still running";
        EXPECT_EQ(*code, 0) << readBytes(dir / "stderr.txt");
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
        std::printf("closed with a hung sound server (%lld ms paused): ended after %lld ms\n",
                    static_cast<long long>(paused.count()), static_cast<long long>(ms));
        EXPECT_LT(took, 1s) << ms << " ms";
    }
}

// Started from a desktop menu (DESKTOP_STARTUP_ID set, which Qt unsets), the program
// changes its environment and locale only while no other thread of its own runs: the
// audio libraries, started on a thread of their own, read both.
TEST(Program, StartsItsThreadsOnlyOnceEnvironmentAndLocaleAreSettled) {
#ifdef ZELVARO_SANITIZED
    GTEST_SKIP() << "a sanitizer's runtime must be the first library; none is preloaded";
#else
    X11 x;
    ASSERT_TRUE(x.connected()) << "no X display";
    TempDir dir;
    const auto program = startProgram(
        ZELVARO_PROGRAM, dir,
        {"LD_PRELOAD=" ZELVARO_ENVIRONMENT_WATCH, "DESKTOP_STARTUP_ID=zelvaro-test_TIME0"});
    const Window window = x.waitForWindow("Zelvaro", 10s);
    ASSERT_NE(window, 0u) << readBytes(dir / "stderr.txt");
    x.requestClose(window);
    EXPECT_EQ(waitForExit(*program, 10s), std::optional<int>(0)) << readBytes(dir / "stderr.txt");
    const std::string errors = readBytes(dir / "stderr.txt");
    EXPECT_EQ(errors.find("environment-watch:"), std::string::npos) << errors;
#endif
}

// By the time the window of the next start shows, the old pair is back and the save's
// names are gone.
TEST(Program, UndoesASaveCutOffLastTimeBeforeItsWindowShows) {
    X11 x;
    ASSERT_TRUE(x.connected()) << "no X display";
    TempDir dir;
    writeBytes(dir / "TinnitusDaten.csv", "Vorname;Alt\n");
    writeBytes(dir / "MeinTinnitus.wav", "Aufnahme von Alt");
    ASSERT_TRUE(killedBeforeCommit([&] {
        writeFilePair(dir / "TinnitusDaten.csv", "Vorname;Neu\n", dir / "MeinTinnitus.wav",
                      "Aufnahme von Neu");
    })) << "the save was not cut off";
    ASSERT_EQ(readBytes(dir / "TinnitusDaten.csv"), "Vorname;Neu\n");
    const auto program = startProgram(ZELVARO_PROGRAM, dir, {});
    const Window window = x.waitForWindow("Zelvaro", 10s);
    ASSERT_NE(window, 0u) << readBytes(dir / "stderr.txt");
    EXPECT_EQ(readBytes(dir / "TinnitusDaten.csv"), "Vorname;Alt\n");
    EXPECT_EQ(readBytes(dir / "MeinTinnitus.wav"), "Aufnahme von Alt");
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_EQ(entry.path().filename().string().find(".zelvaro-"), std::string::npos)
            << "left: " << entry.path();
    }
    x.requestClose(window);
    EXPECT_EQ(waitForExit(*program, 10s), std::optional<int>(0));
    EXPECT_NE(readBytes(dir / "stderr.txt")
                  .find("Unterbrochenes Speichern gefunden: 'TinnitusDaten.csv' hat wieder den "
                        "Inhalt von davor"),
              std::string::npos)
        << readBytes(dir / "stderr.txt");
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
