#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Sound.h"
#include "TempDir.h"

namespace zelvaro {
namespace {

using testing::readBytes;
using testing::TempDir;

// What `action` writes to file descriptor 2, where the status line goes in one write.
template <class Action>
std::string standardErrorOf(Action action) {
    const TempDir dir;
    const auto file = dir / "stderr.txt";
    const int capture = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(capture, STDERR_FILENO);
    action();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(capture);
    return readBytes(file);
}

TEST(StatusLine, NamesEachConditionOnStandardErrorAndTheBlockIsStillRendered) {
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
    Tinnitus tinnitus;
    tinnitus.linksFrequenz = 1000.0;
    tinnitus.linksLautstaerke = 0.5;
    Sound sound(tinnitus);
    std::vector<float> block(2 * 64, 123.0f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named.front());
        const std::int64_t before = sound.start_idx;
        const std::string line =
            standardErrorOf([&] { sound.callback(block.data(), 64, nullptr, c.status); });
        EXPECT_TRUE(line.starts_with("Audio-Status:")) << line;
        EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line: " << line;
        for (const char* condition : c.named) {
            EXPECT_NE(line.find(condition), std::string::npos) << line;
        }
        EXPECT_EQ(sound.start_idx, before + 64);
        EXPECT_NE(block[2], 123.0f);
    }
    EXPECT_EQ(standardErrorOf([&] { sound.callback(block.data(), 64, nullptr, 0); }), "");
}

}  // namespace
}  // namespace zelvaro
