#pragma once

// On Windows, where the program has no console of its own: when it was started from a
// console and its standard output and error go nowhere, they go to that console, so the
// trace lines and a failed save's cause can be read there. Elsewhere it does nothing.
void useParentConsole();

// On Windows, the attached console shows the program's UTF-8 text as it is (a console
// starts in its OEM code page, where "ä" would read "Ã¤"); its own code page is given back
// when the program ends. Elsewhere it does nothing.
void showUtf8InConsole();
