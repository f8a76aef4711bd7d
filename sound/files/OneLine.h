#pragma once

#include <string>
#include <string_view>

namespace zelvaro {

// UTF-8 text as one line: each line or paragraph break (LF, CR, CR LF, VT, FF, NEL,
// U+2028, U+2029) becomes one space. A name is a single record line of the data file.
std::string asOneLine(std::string_view utf8);

}  // namespace zelvaro
