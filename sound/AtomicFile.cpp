#include "AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace zelvaro {
namespace fs = std::filesystem;

namespace {

std::string describe(const fs::path& path) {
    std::string text(1, '\'');
    text += path.string();
    text += '\'';
    return text;
}

[[noreturn]] void fail(const std::string& what, const fs::path& path, int error) {
    throw std::runtime_error(what + " " + describe(path) + ": " + std::strerror(error));
}

// Exclusive create, so that two saves can never share a temporary file.
std::FILE* openNew(const fs::path& path) {
#ifdef _WIN32
    return ::_wfopen(path.c_str(), L"wbx");
#else
    return std::fopen(path.c_str(), "wbx");
#endif
}

std::FILE* createTemporaryBeside(const fs::path& target, fs::path& temporary) {
    std::random_device device;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = target;
        temporary += ".tmp-" + std::to_string(device());
        errno = 0;
        if (std::FILE* file = openNew(temporary)) {
            return file;
        }
        if (errno != EEXIST) {
            fail("Datei kann nicht angelegt werden", temporary, errno);
        }
    }
    fail("Keine freie temporäre Datei neben", target, EEXIST);
}

}  // namespace

void writeFileAtomically(const fs::path& target, std::string_view bytes) {
    fs::path temporary;
    std::FILE* file = createTemporaryBeside(target, temporary);

    errno = 0;
    const bool written =
        std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
    const int writeError = errno;
    const bool closed = std::fclose(file) == 0;
    const int closeError = errno;
    if (!written || !closed) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        fail("Datei kann nicht geschrieben werden", target, !written ? writeError : closeError);
    }

    std::error_code renameError;
    fs::rename(temporary, target, renameError);
    if (renameError) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw std::runtime_error("Datei kann nicht ersetzt werden " + describe(target) + ": " +
                                 renameError.message());
    }
}

}  // namespace zelvaro
