#pragma once

#include <exception>
#include <iostream>
#include <string>

// One diagnostic line on standard output, flushed at once so it shows up also when
// standard output is a pipe.
inline void trace(const std::string& line) { std::cout << line << std::endl; }

// The text of the exception being handled.
inline std::string describeCurrentException() {
    try {
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "Unbekannter Fehler";
    }
}

// Runs a handler's work; a failure ends the handler with its text on standard error and
// never reaches the event loop.
template <class Work>
void guarded(Work&& work) noexcept {
    try {
        work();
    } catch (...) {
        std::cerr << describeCurrentException() << std::endl;
    }
}
