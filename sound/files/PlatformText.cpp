/*
 * Converts UTF-8 text to the system's encoding, and paths and Windows error codes to UTF-8 text.
 * toPlatformText exists once per platform: the Windows one goes through UTF-16 to the ANSI code
 * page, the other through iconv. Both refuse replacements, and on failure they look for the
 * offending character so that failAt can name it. textFileBytes sits on top and answers such a
 * failure with marked UTF-8, provided the input itself is UTF-8.
 */
#include "PlatformText.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstring>
#endif

namespace zelvaro {

std::string withCrLf(std::string_view text) {
    std::string result;
    // A guess of one added '\r' per 16 bytes; text with shorter lines merely makes the string grow
    // again.
    result.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Looks back in the input, not in the result: "a\r\n" stays as it is, while "\n\n" becomes
        // "\r\n\r\n".
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            result += '\r';
        }
        result += text[i];
    }
    return result;
}

std::string utf8Text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

namespace {

// The UTF-8 sequence at the start of `text` and its code point, or nothing (length 0)
// if it is not valid UTF-8.
struct Utf8Character {
    std::size_t length = 0;
    std::uint32_t codePoint = 0;
};

Utf8Character firstCharacter(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const auto lead = static_cast<unsigned char>(text[0]);
    // The lead byte's top bits give the length: 0xC3 >> 5 is 6, so two bytes. A continuation byte
    // such as 0x80 matches no case and gives 0.
    const std::size_t length = lead < 0x80         ? 1
                               : lead >> 5 == 0x6  ? 2
                               : lead >> 4 == 0xE  ? 3
                               : lead >> 3 == 0x1E ? 4
                                                   : 0;
    if (length == 0 || length > text.size()) {
        return {};
    }
    // The mask drops the length bits: for length 2, 0x7F >> 2 is 0x1F. For "ü" (0xC3 0xBC) that
    // leaves 3, and the loop makes (3 << 6) | 0x3C = 0xFC.
    std::uint32_t codePoint = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if (next >> 6 != 0x2) {
            return {};
        }
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    return {length, codePoint};
}

[[noreturn]] void failAt(std::string_view rest, const char* charset) {
    const Utf8Character c = firstCharacter(rest);
    if (c.length == 0) {
        throw std::runtime_error("Text ist kein gültiges UTF-8");
    }
    char codePoint[16];
    // Four bytes carry at most 21 bits, so six hex digits at most, and the buffer always suffices.
    std::snprintf(codePoint, sizeof codePoint, "U+%04X", static_cast<unsigned>(c.codePoint));
    throw std::runtime_error("Das Zeichen '" + std::string(rest.substr(0, c.length)) + "' (" +
                             codePoint + ") kann in der Systemkodierung " + charset +
                             " nicht dargestellt werden");
}

bool isUtf8(std::string_view text) {
    while (!text.empty()) {
        const Utf8Character c = firstCharacter(text);
        if (c.length == 0) {
            return false;
        }
        // The length is at least 1 here, so each round shortens the text and the loop ends.
        text.remove_prefix(c.length);
    }
    return true;
}

}  // namespace

std::string textFileBytes(std::string_view utf8, std::string* fallbackReason) {
    try {
        return toPlatformText(utf8);
    } catch (const std::runtime_error& error) {
        // Marked UTF-8 cannot represent broken input, so that error goes on to the caller. Any
        // other runtime_error, also one about an unsupported charset, leads to the fallback.
        if (!isUtf8(utf8)) {
            throw;
        }
        if (fallbackReason != nullptr) {
            *fallbackReason = error.what();
        }
    }
    // Built afresh from the caller's text, as the failed conversion returned nothing.
    std::string bytes = "\xEF\xBB\xBF";
#ifdef _WIN32
    bytes += withCrLf(utf8);
#else
    bytes += utf8;
#endif
    return bytes;
}

#ifdef _WIN32

namespace {

// Converts UTF-16 to the ANSI code page; false if a character has no exact counterpart
// there (no best-fit look-alikes).
bool toAnsi(std::wstring_view wide, std::string& result) {
    BOOL lossy = FALSE;
    // Without an output buffer this call only measures, and it sets `lossy` if a character would
    // need the default character. Empty input gives length 0 and so counts as failure; callers
    // check for it first.
    const int length =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(),
                            static_cast<int>(wide.size()), nullptr, 0, nullptr, &lossy);
    if (length <= 0 || lossy) {
        return false;
    }
    result.assign(static_cast<std::size_t>(length), '\0');
    // No `lossy` needed again: the measuring call has already ruled out replacements for the same
    // input.
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                        result.data(), length, nullptr, nullptr);
    return true;
}

// An empty result stands for invalid UTF-8 as well as for empty input. The measuring call carries
// MB_ERR_INVALID_CHARS, so bad bytes are refused there and the second call can do without the
// flag.
std::wstring toWide(std::string_view utf8) {
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                           static_cast<int>(utf8.size()), nullptr, 0);
    if (length <= 0) {
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        length);
    return wide;
}

// Finds the first character of `text` that is not UTF-8 or that the ANSI code page
// cannot hold, and throws naming it.
[[noreturn]] void failAtUnrepresentable(std::string_view text) {
    const std::string charset = "Windows-" + std::to_string(GetACP());
    std::string ignored;
    for (std::string_view rest = text; !rest.empty();) {
        const Utf8Character c = firstCharacter(rest);
        // A length of 0 leaves `wide` empty, so failAt throws before remove_prefix(0) could make
        // the loop endless.
        const std::wstring wide = c.length == 0 ? std::wstring() : toWide(rest.substr(0, c.length));
        if (wide.empty() || !toAnsi(wide, ignored)) {
            failAt(rest, charset.c_str());
        }
        rest.remove_prefix(c.length);
    }
    // Reached only if each character converts by itself although the whole text did not.
    throw std::runtime_error("Der Text kann nicht in die Systemkodierung " + charset +
                             " umgewandelt werden");
}

}  // namespace

std::string windowsErrorText(unsigned long code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // The system allocated the buffer, so the text is copied and the buffer freed at once. Where
    // no message was found the length is 0, and the code number is reported instead.
    std::wstring wide(buffer, length);
    LocalFree(buffer);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ')) {
        wide.pop_back();
    }
    if (wide.empty()) {
        return "Windows-Fehler " + std::to_string(code);
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                        nullptr, nullptr);
    return text;
}

std::string toPlatformText(std::string_view utf8) {
    // Line ends come first, so that the early return for a UTF-8 code page also delivers CR LF.
    const std::string text = withCrLf(utf8);
    // Nothing to convert where the ANSI code page is UTF-8 itself (which also rejects the
    // lossy-conversion check below).
    if (text.empty() || GetACP() == CP_UTF8) {
        // Empty text has to leave here too: toWide returns an empty string for it, which would
        // count as a failure below.
        return text;
    }
    std::string result;
    const std::wstring wide = toWide(text);
    if (wide.empty() || !toAnsi(wide, result)) {
        failAtUnrepresentable(text);
    }
    return result;
}

#else

namespace {

// Owns the iconv handle, so encodeText can throw at any point without leaking it. Copying is ruled
// out because two owners would close the same handle twice.
class Converter {
public:
    explicit Converter(const char* charset) : handle_(::iconv_open(charset, "UTF-8")) {
        // iconv_open reports failure with -1, not null. As the constructor throws, the destructor
        // does not run and iconv_close never sees that value.
        if (handle_ == reinterpret_cast<iconv_t>(-1)) {
            throw std::runtime_error(std::string("Systemkodierung ") + charset +
                                     " wird nicht unterstützt: " + std::strerror(errno));
        }
    }
    ~Converter() { ::iconv_close(handle_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    iconv_t get() const { return handle_; }

private:
    iconv_t handle_;
};

}  // namespace

std::string encodeText(std::string_view utf8, const char* charset) {
    const Converter converter(charset);
    // The 16 extra bytes also keep the size above zero for empty input; doubling a size of 0 would
    // never make room.
    std::string result(utf8.size() + 16, '\0');
    char* in = const_cast<char*>(utf8.data());  // iconv's interface; it does not write there
    std::size_t inLeft = utf8.size();
    std::size_t done = 0;
    for (;;) {
        // Worked out anew each round, because resize may have moved the buffer.
        char* out = result.data() + done;
        std::size_t outLeft = result.size() - done;
        // Once all input is taken, a call without input ends a stateful encoding's shift.
        const bool flushing = inLeft == 0;
        const std::size_t converted =
            flushing ? ::iconv(converter.get(), nullptr, nullptr, &out, &outLeft)
                     : ::iconv(converter.get(), &in, &inLeft, &out, &outLeft);
        // Saved at once, before another library call can overwrite errno.
        const int error = errno;
        // Also right after a failed call: iconv moves its pointers past what it did convert, so
        // the next round goes on from there.
        done = result.size() - outLeft;
        if (converted == 0 && flushing) {
            break;
        }
        if (converted == 0) {
            // All input is taken, so the next round flushes.
            continue;
        }
        if (converted != static_cast<std::size_t>(-1)) {
            // A positive count means characters were replaced by look-alikes.
            throw std::runtime_error(std::string("Der Text enthält Zeichen, die die ") +
                                     "Systemkodierung " + charset + " nicht genau darstellen kann");
        }
        if (error == E2BIG) {
            // Three input bytes start with 19 bytes of room, then get 38; what is already written
            // stays.
            result.resize(result.size() * 2);
            continue;
        }
        // iconv leaves `in` at the first sequence it could not convert, which is the one failAt
        // names.
        failAt(std::string_view(in, inLeft), charset);
    }
    result.resize(done);
    return result;
}

std::string toPlatformText(std::string_view utf8) {
    const char* charset = ::nl_langinfo(CODESET);
    // "ANSI_X3.4-1968" is the C locale's ASCII: the program runs without a chosen locale,
    // and ASCII cannot even hold the labels' umlauts, so the text stays UTF-8 then.
    if (std::strcmp(charset, "UTF-8") == 0 || std::strcmp(charset, "ANSI_X3.4-1968") == 0) {
        return std::string(utf8);
    }
    return encodeText(utf8, charset);
}

#endif

}  // namespace zelvaro
