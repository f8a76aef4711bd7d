/*
 * Adds the carriage returns first, then converts in two hops, UTF-8 to UTF-16 to the ANSI code
 * page. Each hop calls its Windows function twice: once to measure and check, once to fill a
 * buffer of exactly that size. On other systems the text is copied as it is.
 */
#include "PlatformText.h"

#ifdef _WIN32
#include <windows.h>

#include <stdexcept>
#endif

namespace zelvaro {

#ifdef _WIN32
namespace {

// A '\n' gains a '\r' only where none stands before it: "a\nb\r\n" becomes "a\r\nb\r\n", so text
// already in CR LF form is not doubled.
std::string withCrLf(std::string_view text) {
    std::string result;
    result.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            result += '\r';
        }
        result += text[i];
    }
    return result;
}

}  // namespace

std::string toPlatformText(std::string_view utf8) {
    const std::string text = withCrLf(utf8);
    // Nothing to convert where the ANSI code page is UTF-8 itself (which also rejects the
    // lossy-conversion check below).
    if (text.empty() || GetACP() == CP_UTF8) {
        // Empty text must leave here, since MultiByteToWideChar reports a zero length as an error.
        return text;
    }
    const int wideLength = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                               static_cast<int>(text.size()), nullptr, 0);
    if (wideLength <= 0) {
        throw std::runtime_error("Text ist kein gültiges UTF-8");
    }
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        wideLength);
    BOOL lossy = FALSE;
    // Without WC_NO_BEST_FIT_CHARS a lookalike could replace a character without setting `lossy`.
    const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), wideLength,
                                           nullptr, 0, nullptr, &lossy);
    if (length <= 0 || lossy) {
        throw std::runtime_error(
            "Der Text enthält Zeichen, die die Systemkodierung nicht darstellen kann");
    }
    std::string result(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), wideLength, result.data(),
                        length, nullptr, nullptr);
    return result;
}
#else
std::string toPlatformText(std::string_view utf8) { return std::string(utf8); }
#endif

}  // namespace zelvaro
