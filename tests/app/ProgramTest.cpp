// The real program in a real X window (run under Xvfb), closed as a user closes it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace zelvaro::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Starts the program with standard output and error going to files in `dir`.
pid_t startProgram(const TempDir& dir, const std::vector<std::string>& extraEnvironment) {
    // A private runtime directory keeps Qt's complaint about a missing one off stderr.
    const auto runtime = dir / "runtime";
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    std::vector<std::string> environment(extraEnvironment);
    environment.push_back("XDG_RUNTIME_DIR=" + runtime.string());
    for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (dir / "stdout.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (dir / "stderr.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
    char* argv[] = {const_cast<char*>(ZELVARO_PROGRAM), nullptr};
    pid_t pid = -1;
    const int error = posix_spawn(&pid, ZELVARO_PROGRAM, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(error, 0) << std::strerror(error);
    return pid;
}

// The exit code, or nothing if the process is still running after `timeout`.
std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    do {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(20ms);
    } while (Clock::now() < end);
    return std::nullopt;
}

class X11 {
public:
    X11() : display_(XOpenDisplay(nullptr)) {}
    ~X11() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    bool connected() const { return display_ != nullptr; }

    // A viewable top-level window with this title, waited for up to `timeout`.
    Window waitForWindow(const char* title, std::chrono::milliseconds timeout) {
        const auto end = Clock::now() + timeout;
        do {
            if (Window w = find(DefaultRootWindow(display_), title)) return w;
            std::this_thread::sleep_for(50ms);
        } while (Clock::now() < end);
        return 0;
    }

    // Distinct colours in the window's current image.
    std::size_t distinctColours(Window window) {
        XWindowAttributes attributes;
        XGetWindowAttributes(display_, window, &attributes);
        XImage* image = XGetImage(display_, window, 0, 0, attributes.width, attributes.height,
                                  AllPlanes, ZPixmap);
        if (image == nullptr) return 0;
        std::set<unsigned long> colours;
        for (int y = 0; y < attributes.height; y += 2)
            for (int x = 0; x < attributes.width; x += 2) colours.insert(XGetPixel(image, x, y));
        XDestroyImage(image);
        return colours.size();
    }

    // What a window manager sends when the user clicks the close button.
    void requestClose(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &event);
        XFlush(display_);
    }

private:
    Window find(Window parent, const char* title) {
        Window root, parentOut, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, parent, &root, &parentOut, &children, &count)) return 0;
        Window found = 0;
        for (unsigned i = 0; i < count && found == 0; ++i) {
            char* name = nullptr;
            XWindowAttributes attributes;
            if (XFetchName(display_, children[i], &name) && name != nullptr) {
                if (std::strcmp(name, title) == 0 && XGetWindowAttributes(display_, children[i], &attributes) &&
                    attributes.map_state == IsViewable) {
                    found = children[i];
                }
                XFree(name);
            }
            if (found == 0) found = find(children[i], title);
        }
        if (children != nullptr) XFree(children);
        return found;
    }

    Display* display_;
};

void expectNoLibraryChatter(const std::string& errors) {
    EXPECT_EQ(errors.find("ALSA"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("jack"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("Jack"), std::string::npos) << errors;
}

TEST(Program, ShowsItsWindowAndEndsWhenClosed) {
    X11 x;
    ASSERT_TRUE(x.connected()) << "no X display";
    TempDir dir;
    const pid_t pid = startProgram(dir, {});
    const Window window = x.waitForWindow("Zelvaro", 10s);
    ASSERT_NE(window, 0u) << readBytes(dir / "stderr.txt");
    std::this_thread::sleep_for(500ms);  // let it paint
    EXPECT_GT(x.distinctColours(window), 10u) << "the window looks blank";
    x.requestClose(window);
    EXPECT_EQ(waitForExit(pid, 10s), std::optional<int>(0));

    const std::string out = readBytes(dir / "stdout.txt");
    EXPECT_TRUE(out.starts_with("Links Lautstärke = 0.0 %\nLinks Frequenz =  0.0  Hz\n")) << out;
    expectNoLibraryChatter(readBytes(dir / "stderr.txt"));
}

TEST(Program, WithoutAudioDeviceSaysSoAndFails) {
    X11 x;
    ASSERT_TRUE(x.connected()) << "no X display";
    TempDir dir;
    const pid_t pid = startProgram(dir, {"PULSE_SERVER=unix:/nonexistent/zelvaro-no-server"});
    const auto start = Clock::now();
    const Window dialog = x.waitForWindow("Zelvaro", 10s);
    ASSERT_NE(dialog, 0u) << readBytes(dir / "stderr.txt");
    x.requestClose(dialog);
    const auto code = waitForExit(pid, 10s);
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
