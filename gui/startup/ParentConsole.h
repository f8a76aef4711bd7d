#pragma once

#include <cstdio>

// On Windows, where the program has no console of its own: when it was started from a
// console and its standard output and error go nowhere, they go to that console, so the
// trace lines and a failed save's cause can be read there. Elsewhere it does nothing.
void useParentConsole();

// On Windows, the attached console shows the program's UTF-8 text as it is (a console
// starts in its OEM code page, where "ä" would read "Ã¤"); its own code page is given back
// when the program ends. Elsewhere it does nothing.
void showUtf8InConsole();

// On Windows, where `stream` goes to a console: its lines reach the console whole and as
// the program's bytes, so that a console reading UTF-8 shows them right. Call before the
// stream is used. Elsewhere it does nothing.
void passLinesWhole(FILE* stream);
