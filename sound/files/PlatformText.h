#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zelvaro {

// Turns UTF-8 text with '\n' line ends into the bytes of a text file in the system's
// default form: on Linux the character set of the locale (LC_CTYPE) with '\n' line ends;
// on Windows the ANSI code page with CR LF. A character the encoding cannot hold throws
// std::runtime_error naming it, before any file is touched.
std::string toPlatformText(std::string_view utf8);

// The bytes of a text file for UTF-8 text: toPlatformText's where the system's encoding
// holds every character; otherwise UTF-8 with a byte-order mark (CR LF on Windows), which
// spreadsheets and editors open with every character right, and `fallbackReason`, when
// given, gets the character the system's encoding lacks. Text that is not UTF-8 throws
// std::runtime_error.
std::string textFileBytes(std::string_view utf8, std::string* fallbackReason = nullptr);

// Every '\n' not already preceded by '\r' becomes CR LF.
std::string withCrLf(std::string_view text);

// A path as UTF-8 text, for messages (Windows keeps names in UTF-16, and its narrow form
// of them would be the ANSI code page).
std::string utf8Text(const std::filesystem::path& path);

#ifdef _WIN32
// The system's description of a Windows error code, in UTF-8.
std::string windowsErrorText(unsigned long code);
#else
// Encodes UTF-8 text in `charset` (a name iconv knows, such as "ISO-8859-1"), without any
// replacement: a character the charset cannot hold, or text that is not UTF-8, throws
// std::runtime_error.
std::string encodeText(std::string_view utf8, const char* charset);
#endif

}  // namespace zelvaro
