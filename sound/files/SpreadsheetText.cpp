/*
 * Copies the text in one pass, remembering whether the last byte ended a cell, and puts a space
 * before a cell that would start a formula.
 */
#include "SpreadsheetText.h"

namespace zelvaro {

namespace {

bool startsFormula(char c) { return c == '=' || c == '+' || c == '-' || c == '@'; }

bool startsFormula(std::string_view cell) {
    if (cell.starts_with('"')) {
        cell.remove_prefix(1);  // a quoted field's content counts
    }
    return !cell.empty() && startsFormula(cell[0]);
}

}  // namespace

std::string asSpreadsheetText(std::string_view utf8) {
    std::string text;
    text.reserve(utf8.size());
    bool cellStart = true;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        // "=1;-2" becomes " =1; -2", while the '-' in "1-2" stays.
        if (cellStart && startsFormula(utf8.substr(i))) {
            text += ' ';
        }
        text += utf8[i];
        cellStart = utf8[i] == ';' || utf8[i] == '\n' || utf8[i] == '\r';
    }
    return text;
}

}  // namespace zelvaro
