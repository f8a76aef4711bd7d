#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "FileSystemFaults.h"
#include "Sound.h"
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
    // Writes made by the thread that calls the callback, which stands for the audio thread.
    const auto audioThread = std::this_thread::get_id();
    std::atomic<int> writesOnAudioThread{0};
    faults::beforeStep = [&](const char* step, const char*) {
        if (std::string_view(step) == "write" && std::this_thread::get_id() == audioThread) {
            ++writesOnAudioThread;
        }
        return 0;
    };
    {
        Tinnitus tinnitus;
        tinnitus.linksFrequenz = 1000.0;
        tinnitus.linksLautstaerke = 0.5;
        Sound sound(tinnitus);
        errors.skip();  // what the audio libraries say while starting
        std::vector<float> block(2 * 64, 123.0f);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.named.front());
            const std::int64_t before = sound.start_idx;
            sound.callback(block.data(), 64, nullptr, c.status);
            EXPECT_EQ(writesOnAudioThread, 0) << "the audio thread wrote the line itself";
            EXPECT_EQ(sound.start_idx, before + 64);
            EXPECT_NE(block[2], 123.0f) << "the block was not rendered";
            const std::string line = errors.newText(2s);
            EXPECT_TRUE(line.starts_with("Audio-Status:")) << line;
            EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line: " << line;
            for (const char* condition : c.named) {
                EXPECT_NE(line.find(condition), std::string::npos) << line;
            }
        }
        sound.callback(block.data(), 64, nullptr, 0);
        EXPECT_EQ(errors.newText(200ms), "");
    }  // the reporter's thread has ended: the hook can go
    faults::beforeStep = nullptr;
}

}  // namespace
}  // namespace zelvaro
