#include "StreamStatus.h"

#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace zelvaro {

void reportStreamStatus(PaStreamCallbackFlags status) noexcept {
    struct Flag {
        PaStreamCallbackFlags bit;
        const char* text;
    };
    static constexpr Flag kFlags[] = {
        {paInputUnderflow, "input underflow"},   {paInputOverflow, "input overflow"},
        {paOutputUnderflow, "output underflow"}, {paOutputOverflow, "output overflow"},
        {paPrimingOutput, "priming output"},
    };
    char line[160] = "Audio-Status:";
    std::size_t length = std::strlen(line);
    const char* separator = " ";
    for (const Flag& flag : kFlags) {
        if ((status & flag.bit) != 0) {
            const std::size_t add = std::strlen(separator) + std::strlen(flag.text);
            std::memcpy(line + length, separator, std::strlen(separator));
            std::memcpy(line + length + std::strlen(separator), flag.text, std::strlen(flag.text));
            length += add;
            separator = ", ";
        }
    }
    line[length++] = '\n';
#ifdef _WIN32
    _write(2, line, static_cast<unsigned>(length));
#else
    [[maybe_unused]] const auto ignored = ::write(STDERR_FILENO, line, length);
#endif
}

}  // namespace zelvaro
