/*
 * Builds and recognises the names of the temporary files kept beside a save's target, and words
 * the errors thrown for file operations. randomName and isOurs are two halves of one format: both
 * take the start from temporaryPrefix and the length from kTemporaryDigits, so a change to one
 * must be matched in the other. Both fail overloads end in the same FileError, and no state is
 * kept between calls.
 */
#include "SaveNames.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <system_error>

#include "FileOps.h"
#include "PlatformText.h"

namespace zelvaro::files {

namespace {

constexpr const char* kTemporaryMark = ".zelvaro-";
constexpr std::size_t kTemporaryDigits = 16;

// In the system's own form of names (UTF-16 on Windows), so that any name works.
fs::path::string_type temporaryPrefix(const fs::path& file) {
    fs::path prefix = file.filename();
    prefix += kTemporaryMark;
    return prefix.native();
}

}  // namespace

// Built by appending: GCC 12 warns falsely (-Wrestrict) on "'" + text + "'" in release builds.
std::string quoted(const fs::path& path) {
    std::string text(1, '\'');
    text += utf8Text(path);
    text += '\'';
    return text;
}

[[noreturn]] void fail(const char* what, const fs::path& path, const std::string& cause,
                       int code) {
    throw FileError(std::string(what) + " " + quoted(path) + ": " + cause, code);
}

#ifndef _WIN32
[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
    fail(what, path, std::string(std::strerror(error)), error);
}
#endif

std::string goneFolderText(const fs::path& folder) {
    fs::path shown = folder;
#ifdef __linux__
    // The working folder itself: only the kernel still knows its name.
    std::error_code error;
    if (folder == "." || folder.empty()) {
        std::string name = fs::read_symlink("/proc/self/cwd", error).string();
        const std::string deleted = " (deleted)";
        // The kernel appends this mark to the link's target once the folder is gone; if the link
        // cannot be read, the folder is shown as it was passed.
        if (!error && name.ends_with(deleted)) name.resize(name.size() - deleted.size());
        if (!error) shown = name;
    }
#endif
    return "Der Ordner " + quoted(shown) + " ist nicht mehr vorhanden";
}

fs::path folderOf(const fs::path& file) {
    const fs::path folder = file.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

bool isOurs(const fs::path& candidate, const fs::path& file, const char* kind) {
    const auto name = candidate.filename().native();
    const auto prefix = temporaryPrefix(file);
    const fs::path::string_type end = fs::path(kind).native();
    // The exact length comes first, so prefix and end cannot overlap and the digit loop stays in
    // range: "a.wav" with ".tmp" needs 5 + 9 + 16 + 4 = 34 characters.
    if (name.size() != prefix.size() + kTemporaryDigits + end.size() ||
        !name.starts_with(prefix) || !name.ends_with(end)) {
        return false;
    }
    for (std::size_t i = prefix.size(); i < prefix.size() + kTemporaryDigits; ++i) {
        const auto c = name[i];
        // Lower case only, as %016llx in randomName writes it.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

fs::path randomName(const fs::path& file, const char* kind) {
    std::random_device device;
    // Two 32-bit draws fill the 64 bits, which print as exactly 16 digits with leading zeros.
    // Whether the name is free is not checked here.
    const std::uint64_t random = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    char digits[kTemporaryDigits + 1];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(random));
    fs::path name = temporaryPrefix(file);
    name += digits;
    name += kind;
    return folderOf(file) / name;
}

}  // namespace zelvaro::files
