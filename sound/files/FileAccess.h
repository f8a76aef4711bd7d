#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// What the way back of a save needs of the system, one implementation per platform.
namespace zelvaro::files {

// Puts `from` in the place of `to`, replacing it. "" or the system's reason why not.
std::string moveOver(const std::filesystem::path& from, const std::filesystem::path& to);

// Deletes a file; one that is not there counts as deleted. "" or the reason why not.
std::string removeFile(const std::filesystem::path& file);

// Whether a name of a save's own is free of any running save, so a killed save's: on
// Linux a running save holds an flock on its names (one that cannot be read counts as
// free, so that the repair can say why it cannot use it); on Windows a running save holds
// its files open without delete sharing, so deleting one fails instead.
bool isUnclaimed(const std::filesystem::path& name);

// Throws std::runtime_error where another program holds the file: an office program's
// lock file beside it, or on Linux a lock (flock or POSIX) on it.
void failIfHeldElsewhere(const std::filesystem::path& file);

// The whole content of a file, or nothing where it cannot be read (then `why`, when
// given, gets the reason).
std::optional<std::string> readWhole(const std::filesystem::path& file,
                                     std::string* why = nullptr);

// Writes `bytes` over the file's content, keeping the file itself (its links, owner and
// rights); on disk when it returns. Throws std::runtime_error naming the file.
void writeInPlace(const std::filesystem::path& file, std::string_view bytes);

}  // namespace zelvaro::files
