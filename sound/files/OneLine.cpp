/*
 * Walks the text byte by byte and copies it, except that line breaks, whether one, two or three
 * bytes long, become a single space.
 */
#include "OneLine.h"

namespace zelvaro {

std::string asOneLine(std::string_view utf8) {
    std::string line;
    line.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const std::string_view rest = utf8.substr(i);
        if (rest.starts_with("\r\n")) {
            line += ' ';
            // The loop's own ++i then steps past the '\n', so CR LF gives one space, not two.
            ++i;
        } else if (rest[0] == '\n' || rest[0] == '\r' || rest[0] == '\v' || rest[0] == '\f') {
            line += ' ';
        } else if (rest.starts_with("\xC2\x85")) {  // NEL
            line += ' ';
            ++i;
        } else if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) {
            line += ' ';
            i += 2;
        } else {
            line += rest[0];
        }
    }
    return line;
}

}  // namespace zelvaro
