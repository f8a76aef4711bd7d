#include <fcntl.h>
#include <gtest/gtest.h>
#include <portaudio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FileSystemFaults.h"
#include "Sound.h"
#include "StatusReporter.h"
#include "TempDir.h"

namespace zelvaro {
namespace {

using namespace std::chrono_literals;
using testing::readBytes;
using testing::TempDir;
namespace faults = testing::faults;

// File descriptor 2 redirected into a file for the object's lifetime.
class CapturedStandardError {
public:
    CapturedStandardError()
        : file_(dir_ / "stderr.txt"),
          capture_(::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)),
          saved_(::dup(STDERR_FILENO)) {
        ::dup2(capture_, STDERR_FILENO);
    }
    ~CapturedStandardError() {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        ::close(capture_);
    }
    // Passes over what was written so far.
    void skip() { seen_ = readBytes(file_).size(); }
    // What was written since the last call, waiting up to `patience` for a whole line.
    std::string newText(std::chrono::milliseconds patience) {
        std::string text;
        for (const auto end = std::chrono::steady_clock::now() + patience;;) {
            text = readBytes(file_).substr(seen_);
            if (text.ends_with('\n') || std::chrono::steady_clock::now() > end) break;
            std::this_thread::sleep_for(5ms);
        }
        seen_ += text.size();
        return text;
    }

private:
    TempDir dir_;
    std::filesystem::path file_;
    int capture_;
    int saved_;
    std::size_t seen_ = 0;
};

// The process's threads.
std::set<std::string> threadIds() {
    // ThreadSanitizer starts a thread of its own with the process's first: not the one
    // looked for.
    std::thread([] {}).join();
    std::set<std::string> ids;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        ids.insert(task.path().filename().string());
    }
    return ids;
}

// Waits until each of the threads `ids` sleeps (limit 5 s).
void waitUntilAsleep(const std::set<std::string>& ids) {
    for (const std::string& id : ids) {
        for (const auto end = std::chrono::steady_clock::now() + 5s;
             std::chrono::steady_clock::now() < end;) {
            const std::string stat =
                readBytes(std::filesystem::path("/proc/self/task") / id / "stat");
            const auto state = stat.rfind(')');  // the name may hold spaces
            if (state != std::string::npos && stat.compare(state, 3, ") S") == 0) break;
            std::this_thread::sleep_for(1ms);
        }
    }
}

// Waits until the thread `id` is inside the system call `number` with the argument at
// `index` (0 the first) equal to `value` as the kernel shows it ("0x2"); false after 5 s.
bool waitUntilInCall(const std::string& id, long number, int index, const std::string& value) {
    for (const auto end = std::chrono::steady_clock::now() + 5s;
         std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(1ms)) {
        std::istringstream call(
            readBytes(std::filesystem::path("/proc/self/task") / id / "syscall"));
        long nr = -1;
        call >> nr;
        std::string argument;
        for (int i = 0; i <= index; ++i) call >> argument;
        if (nr == number && argument == value) return true;
    }
    return false;
}

// The threads started since `before`.
std::set<std::string> newThreads(const std::set<std::string>& before) {
    std::set<std::string> started;
    for (const auto& id : threadIds()) {
        if (!before.contains(id)) started.insert(id);
    }
    return started;
}

TEST(StatusLine, NamesEachConditionOnStandardErrorWithoutWritingOnTheAudioThread) {
    const struct {
        PaStreamCallbackFlags status;
        std::vector<const char*> named;
    } cases[] = {
        {paInputUnderflow, {"input underflow"}},
        {paInputOverflow, {"input overflow"}},
        {paOutputUnderflow, {"output underflow"}},
        {paOutputOverflow, {"output overflow"}},
        {paPrimingOutput, {"priming output"}},
        {paOutputUnderflow | paPrimingOutput, {"output underflow", "priming output"}},
    };
    CapturedStandardError errors;
    // Writes made by the thread that notes, which stands for the audio thread.
    const auto audioThread = std::this_thread::get_id();
    std::atomic<int> writesOnAudioThread{0};
    faults::beforeStep = [&](const char* step, const char*) {
        if (std::string_view(step) == "write" && std::this_thread::get_id() == audioThread) {
            ++writesOnAudioThread;
        }
        return 0;
    };
    {
        const auto before = threadIds();
        StatusReporter reporter;
        // It sleeps until the stream first plays.
        waitUntilAsleep(newThreads(before));
        reporter.watch(true);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.named.front());
            reporter.note(c.status);
            EXPECT_EQ(writesOnAudioThread, 0) << "the audio thread wrote the line itself";
            const std::string line = errors.newText(2s);
            EXPECT_TRUE(line.starts_with("Audio-Status:")) << line;
            EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line: " << line;
            for (const char* condition : c.named) {
                EXPECT_NE(line.find(condition), std::string::npos) << line;
            }
        }
        EXPECT_EQ(errors.newText(200ms), "");
    }  // the reporter's thread has ended: the hook can go
    faults::beforeStep = nullptr;
}

// The engine hands the callback's conditions to its reporter; what is noted when the sound
// ends is still written.
TEST(StatusLine, TheEnginesCallbackReportsItsConditionsWhenTheSoundEnds) {
    CapturedStandardError errors;
    {
        Tinnitus tinnitus;
        tinnitus.linksFrequenz = 1000.0;
        tinnitus.linksLautstaerke = 0.5;
        Sound sound(tinnitus);
        errors.skip();  // what the audio libraries say while starting
        std::vector<float> block(2 * 64, 123.0f);
        sound.callback(block.data(), 64, nullptr, paOutputUnderflow);
        EXPECT_EQ(sound.start_idx, 64);
        EXPECT_NE(block[2], 123.0f) << "the block was not rendered";
    }
    const std::string line = errors.newText(2s);
    EXPECT_NE(line.find("Audio-Status: output underflow\n"), std::string::npos) << line;
}

TEST(StatusLine, AReporterWhoseStreamDoesNotPlaySleeps) {
    const auto before = threadIds();
    StatusReporter reporter;
    reporter.watch(true);
    reporter.watch(false);
    const auto reporterThread = newThreads(before);
    ASSERT_EQ(reporterThread.size(), 1u) << "no thread of its own";
    // A wait on a futex without a time limit (its fourth argument): it stays asleep until
    // the stream plays again, where a thread that kept looking would wait with one.
    EXPECT_TRUE(waitUntilInCall(*reporterThread.begin(), SYS_futex, 3, "0x0"))
        << "it keeps waking while nothing plays";
}

// Standard error that blocks (a full pipe nobody reads) holds neither the audio nor the end.
TEST(StatusLine, BlockedStandardErrorDoesNotHoldTheReportersEnd) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ::fcntl(pipeEnds[1], F_SETFL, O_NONBLOCK);
    const std::string filler(4096, 'x');
    while (::write(pipeEnds[1], filler.data(), filler.size()) > 0) {
    }
    ::fcntl(pipeEnds[1], F_SETFL, 0);  // full, and a write waits
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(pipeEnds[1], STDERR_FILENO);

    auto ended = std::async(std::launch::async, [] {
        const auto before = threadIds();
        StatusReporter reporter;
        reporter.watch(true);
        reporter.note(paOutputUnderflow);  // its line blocks in the write
        const auto reporterThread = newThreads(before);
        EXPECT_TRUE(reporterThread.size() == 1u &&
                    waitUntilInCall(*reporterThread.begin(), SYS_write, 0, "0x2"))
            << "the reporter did not write to standard error";
        reporter.note(paOutputUnderflow);  // noted while the thread is stuck
    });
    const bool endedInTime = ended.wait_for(5s) == std::future_status::ready;

    // The reader comes back: the thread left behind writes and ends.
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(pipeEnds[1]);
    std::string drained(65536, '\0');
    while (::read(pipeEnds[0], drained.data(), drained.size()) > 0) {
    }
    ::close(pipeEnds[0]);
    ended.wait();
    EXPECT_TRUE(endedInTime) << "the reporter's end waited on standard error";
}

}  // namespace
}  // namespace zelvaro
