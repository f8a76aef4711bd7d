#pragma once

// On Windows, where the program has no console of its own: when it was started from a
// console and its standard output and error go nowhere, they go to that console, so the
// trace lines and a failed save's cause can be read there. Elsewhere it does nothing.
void useParentConsole();
