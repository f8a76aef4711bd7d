#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "TempDir.h"
#include "TiedToTest.h"

extern char** environ;

namespace zelvaro::testing {

// A PulseAudio server of the test's own, on a socket in a temporary directory, with one
// null sink as its default output; its monitor is the default source. It can be killed
// and started again on the same socket, as when a desktop's sound server restarts.
class PrivateSoundServer {
public:
    PrivateSoundServer() {
        std::filesystem::create_directories(dir_ / "home");
        std::filesystem::create_directories(dir_ / "runtime");
        std::filesystem::permissions(dir_ / "runtime", std::filesystem::perms::owner_all);
        std::ofstream(dir_ / "server.pa")
            << "load-module module-native-protocol-unix socket=" << socket()
            << " auth-anonymous=1 auth-cookie-enabled=0\n"
               "load-module module-null-sink sink_name=private_out format=float32le "
               "rate=44100 channels=2 norewinds=1\n"
               "set-default-sink private_out\n"
               "set-default-source private_out.monitor\n";
        start();
    }

    ~PrivateSoundServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGCONT);  // a paused server could not end
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    // The value for PULSE_SERVER.
    std::string address() const { return "unix:" + socket(); }

    // Starts the server and waits until it answers.
    void start() {
        const std::string home = "HOME=" + (dir_ / "home").string();
        const std::string runtime = "XDG_RUNTIME_DIR=" + (dir_ / "runtime").string();
        const std::string config = (dir_ / "server.pa").string();
        const char* envp[] = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C", home.c_str(),
                              runtime.c_str(), nullptr};
        const auto argv = tiedToTest({"pulseaudio", "-n", "-F", config.c_str(),
                                      "--daemonize=no", "--use-pid-file=no",
                                      "--exit-idle-time=-1", "--disable-shm=yes",
                                      "--log-target=stderr", "--log-level=error"});
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, (dir_ / "server.log").c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        const int error = posix_spawnp(&pid_, argv[0], &actions, nullptr,
                                       const_cast<char* const*>(argv.data()),
                                       const_cast<char* const*>(envp));
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) throw std::runtime_error("pulseaudio cannot be started");
        const std::string probe =
            "PULSE_SERVER=" + address() + " timeout 2 pactl info >/dev/null 2>&1";
        for (int i = 0; i < 100; ++i) {
            if (std::system(probe.c_str()) == 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        throw std::runtime_error("pulseaudio does not answer; see " +
                                 (dir_ / "server.log").string());
    }

    // Ends the server at once, as a crash would.
    void kill9() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    // Holds the server (SIGSTOP), as a hung server holds its clients, until resume().
    void pause() { ::kill(pid_, SIGSTOP); }
    void resume() { ::kill(pid_, SIGCONT); }

private:
    std::string socket() const { return (dir_ / "native").string(); }

    TempDir dir_;
    pid_t pid_ = -1;
};

// Sets an environment variable for its lifetime, then restores the old value.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (old_.empty()) {
            ::unsetenv(name_);
        } else {
            ::setenv(name_, old_.c_str(), 1);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    std::string old_;
};

}  // namespace zelvaro::testing
