#include "ParentConsole.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {

bool goesSomewhere(DWORD stream) {
    const HANDLE handle = GetStdHandle(stream);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

void useParentConsole() {
    // Redirected to a file or a pipe by whoever started the program: left as it is. Handed
    // the console's own handles (as Wine does when started from cmd): they are used, and
    // the console is made to read UTF-8 all the same.
    if (goesSomewhere(STD_OUTPUT_HANDLE) && goesSomewhere(STD_ERROR_HANDLE)) {
        if (isConsole(GetStdHandle(STD_OUTPUT_HANDLE)) ||
            isConsole(GetStdHandle(STD_ERROR_HANDLE))) {
            showUtf8InConsole();
            passLinesWhole(stdout);
            passLinesWhole(stderr);
        }
        return;
    }
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) {
        return;  // started from Explorer: no console, and none is made
    }
    FILE* ignored = nullptr;
    if (!goesSomewhere(STD_OUTPUT_HANDLE)) freopen_s(&ignored, "CONOUT$", "w", stdout);
    if (!goesSomewhere(STD_ERROR_HANDLE)) freopen_s(&ignored, "CONOUT$", "w", stderr);
    std::cout.clear();
    std::cerr.clear();
    showUtf8InConsole();
    passLinesWhole(stdout);
    passLinesWhole(stderr);
}

void passLinesWhole(FILE* stream) {
    if (!isConsole(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))))) {
        return;  // a file or a pipe takes the bytes as they come
    }
    // Unbuffered, the C library writes a line to the console a byte at a time, and the
    // console decodes each byte alone; in text mode Wine's decodes it in the ANSI code page
    // first. As bytes, flushed a line at a time (std::endl), each line arrives whole.
    _setmode(_fileno(stream), _O_BINARY);
    setvbuf(stream, nullptr, _IOFBF, 4096);
}

namespace {
UINT consoleCodePageBefore = 0;
}

void showUtf8InConsole() {
    const UINT before = GetConsoleOutputCP();
    if (before == 0 || before == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) {
        return;  // no console, or one that reads UTF-8 already
    }
    // The console is the user's: it goes on after the program, in the code page it had.
    consoleCodePageBefore = before;
    std::atexit([] { SetConsoleOutputCP(consoleCodePageBefore); });
}

#else

void useParentConsole() {}
void showUtf8InConsole() {}
void passLinesWhole(FILE*) {}

#endif
