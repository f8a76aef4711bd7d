/*
 * Both functions pass once over the bytes and copy whatever they do not match, so other multi-byte
 * characters come through whole and malformed UTF-8 is not reported.
 */
#include "OneLine.h"

namespace zelvaro {

std::string asOneLine(std::string_view utf8) {
    std::string line;
    line.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const std::string_view rest = utf8.substr(i);
        // Tested before the single CR, or "a\r\nb" would get two spaces instead of one.
        if (rest.starts_with("\r\n")) {
            line += ' ';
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

std::string withoutControlCharacters(std::string_view utf8, bool keepLineBreaks) {
    std::string text;
    text.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the < 0x20 test,
        // losing all non-ASCII text.
        const auto c = static_cast<unsigned char>(utf8[i]);
        const bool lineBreak = c == '\n' || c == '\r';
        if ((c < 0x20 && c != '\t' && !(keepLineBreaks && lineBreak)) || c == 0x7F) continue;
        // U+0080 to U+009F: C2 80 to C2 9F.
        if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
            // Drops the second byte as well, which alone would be a stray continuation byte.
            ++i;
            continue;
        }
        text += utf8[i];
    }
    return text;
}

}  // namespace zelvaro
