#pragma once

#include <string>
#include <string_view>

namespace zelvaro {

// Typed text as a spreadsheet that opens the data file shows it: a cell (text at the start,
// after a ';' or after a line break) that begins with '=', '+', '-' or '@', which Excel
// takes for a formula (Calc takes '='), gets one space before it, and so does one that is
// a quoted field beginning so. The spreadsheet then shows the text with that space in
// front, never a formula's result or error. Every other byte stays as it is.
std::string asSpreadsheetText(std::string_view utf8);

}  // namespace zelvaro
