#pragma once

#include <clocale>
#include <cstdlib>
#include <string>

#include "TempDir.h"

namespace zelvaro::testing {

// Switches the whole process to a locale for one test and back to the one before. A
// locale that is not installed is built into a private folder with localedef, where the
// locale sources are there.
class Locale {
public:
    explicit Locale(const char* name, const char* source, const char* charmap)
        : previous_(std::setlocale(LC_ALL, nullptr)) {
        if (std::setlocale(LC_ALL, name) == nullptr) {
            const std::string command = std::string("localedef -i ") + source + " -f " + charmap +
                                        " '" + (folder_ / name).string() + "' >/dev/null 2>&1";
            if (std::system(command.c_str()) == 0) {
                ::setenv("LOCPATH", folder_.path().c_str(), 1);
                active_ = std::setlocale(LC_ALL, name) != nullptr;
            }
        } else {
            active_ = true;
        }
    }
    ~Locale() {
        ::unsetenv("LOCPATH");
        std::setlocale(LC_ALL, previous_.c_str());
    }
    Locale(const Locale&) = delete;
    Locale& operator=(const Locale&) = delete;

    bool active() const { return active_; }

private:
    std::string previous_;
    TempDir folder_;
    bool active_ = false;
};

}  // namespace zelvaro::testing
