#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "TempDir.h"
#include "TiedToTest.h"

extern char** environ;

namespace zelvaro::testing {

// A sound server of the test's own (scripts/private-sound-server.sh: PulseAudio, or PipeWire
// with its PulseAudio server), on a socket in a temporary directory, with one null sink as
// its default output; its monitor is the default source. It can be killed and started
// again on the same socket, as when a desktop's sound server restarts, and held, as a hung
// one. Its processes form a process group of their own, so signals reach all of them.
class PrivateSoundServer {
public:
    PrivateSoundServer() { start(); }

    ~PrivateSoundServer() {
        if (pid_ > 0) {
            ::kill(-pid_, SIGCONT);  // a paused server could not end
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    // The value for PULSE_SERVER.
    std::string address() const { return "unix:" + (dir_ / "native").string(); }

    // Starts the server and waits until it answers with its sink as the default.
    void start() {
        const std::string dir = dir_.path().string();
        const auto argv = tiedToTest({"bash", ZELVARO_SOUND_SERVER_SCRIPT, dir.c_str()});
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, (dir_ / "server.log").c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        const int error = posix_spawnp(&pid_, argv[0], &actions, &attributes,
                                       const_cast<char* const*>(argv.data()), environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) throw std::runtime_error("the sound server cannot be started");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (answers()) return;
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (pid_ > 0) kill9();
        // Its folder goes with the test: the log's end is kept in the message.
        const std::string log = readBytes(dir_ / "server.log");
        throw std::runtime_error("the sound server does not answer; its log ends:\n" +
                                 log.substr(log.size() > 2000 ? log.size() - 2000 : 0));
    }

    // Whether the server answers with its sink as the default output.
    bool answers() const {
        const std::string dir = dir_.path().string();
        const auto argv =
            tiedToTest({"bash", ZELVARO_SOUND_SERVER_SCRIPT, "--ready", dir.c_str()});
        pid_t probe = -1;
        if (posix_spawnp(&probe, argv[0], nullptr, nullptr, const_cast<char* const*>(argv.data()),
                         environ) != 0)
            return false;
        int status = 0;
        pid_t waited = -1;
        do {
            waited = ::waitpid(probe, &status, 0);
        } while (waited < 0 && errno == EINTR);
        return waited == probe && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // Ends the server at once, all of its processes, as a crash would.
    void kill9() {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    // Holds the server (SIGSTOP), as a hung server holds its clients, until resume().
    void pause() { ::kill(-pid_, SIGSTOP); }
    // Suspends its default sink, as an idle policy, a closed lid or a headset switch does:
    // the server stays, but asks its streams for nothing; false suspends no more.
    void suspendSink(bool suspended) const {
        const std::string command = "pactl --server='" + address() +
                                    "' suspend-sink @DEFAULT_SINK@ " + (suspended ? "1" : "0") +
                                    " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("pactl suspend-sink failed");
    }
    void resume() { ::kill(-pid_, SIGCONT); }

private:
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
