#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zelvaro::files {

namespace fs = std::filesystem;

// The files a save makes beside the target are named "<file>.zelvaro-<16 hex digits>"
// followed by their kind, and nothing else is ever taken for one of them (a user's
// "<file>.tmp-backup" is left alone):
//   .tmp   the new content before it takes the file's place
//   .old   a second name of the replaced file until the save is complete, so that it
//          can come back if the other file of the pair cannot be saved
//   .copy  a copy of the old content while a file is written in place
//   .new   an empty mark: the file did not exist before the save
// The last three are the way back to the folder's content from before the save; a pair's
// first file keeps its way back until the second is complete.
inline constexpr const char* kTemporaryEnd = ".tmp";
inline constexpr const char* kOldNameEnd = ".old";
inline constexpr const char* kCopyEnd = ".copy";
inline constexpr const char* kNoneEnd = ".new";

// A path in single quotes, as UTF-8 text, for messages.
std::string quoted(const fs::path& path);

// Throws std::runtime_error: "<what> '<path>': <cause>".
[[noreturn]] void fail(const char* what, const fs::path& path, const std::string& cause);
[[noreturn]] void fail(const char* what, const fs::path& path, int error);

// The folder a file lies in ("." for a bare name).
fs::path folderOf(const fs::path& file);

// Whether `candidate` is a name of this kind that a save of `file` makes.
bool isOurs(const fs::path& candidate, const fs::path& file, const char* kind);

// A new name of this kind beside `file`, with random digits.
fs::path randomName(const fs::path& file, const char* kind);

// The names of a kind of ours beside `file`.
std::vector<fs::path> oursBeside(const fs::path& file, const char* kind);

}  // namespace zelvaro::files
