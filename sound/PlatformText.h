#pragma once

#include <string>
#include <string_view>

namespace zelvaro {

// Turns UTF-8 text with '\n' line ends into the bytes of a text file in the system's
// default form: unchanged on Linux (UTF-8, LF); on Windows every line end becomes CR LF
// and the text is encoded in the ANSI code page. A character the code page cannot
// represent throws std::runtime_error, before any file is touched.
std::string toPlatformText(std::string_view utf8);

}  // namespace zelvaro
