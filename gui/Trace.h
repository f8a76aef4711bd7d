#pragma once

#include <exception>
#include <iostream>
#include <string>

// One diagnostic line on standard output, flushed at once so it shows up also when
// standard output is a pipe.
inline void trace(const std::string& line) { std::cout << line << std::endl; }

// Runs a handler's work; a failure ends the handler with its text on standard error and
// never reaches the event loop.
template <class Work>
void guarded(Work&& work) noexcept {
    try {
        work();
    } catch (const std::exception& error) {
        std::cerr << error.what() << std::endl;
    } catch (...) {
        std::cerr << "Unbekannter Fehler" << std::endl;
    }
}
