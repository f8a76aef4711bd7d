#pragma once

#include <string>
#include <string_view>

namespace zelvaro {

// UTF-8 text as one line: each line or paragraph break (LF, CR, CR LF, VT, FF, NEL,
// U+2028, U+2029) becomes one space. A name is a single record line of the data file.
std::string asOneLine(std::string_view utf8);

// UTF-8 text without control characters (C0, DEL and C1: NUL, bell, escape and the like),
// which a spreadsheet shows as boxes or drops, and which some readers of the file keep:
// they are left out. Tabs stay, and with `keepLineBreaks` also LF and CR.
std::string withoutControlCharacters(std::string_view utf8, bool keepLineBreaks);

}  // namespace zelvaro
