#pragma once

#include <filesystem>
#include <string>

namespace zelvaro::files {

namespace fs = std::filesystem;

// The files a save makes beside the target are named "<file>.zelvaro-<16 hex digits>"
// followed by their kind, and nothing else is ever taken for one of them (a user's
// "<file>.tmp-backup" is left alone):
//   .tmp   the new content before it takes the file's place
//   .old   the replaced file's name until the save is complete, so that it can come
//          back if the other file of the pair cannot be saved
//   .copy  a copy of the old content while a file is written in place
//   .new   an empty mark of earlier versions: the file did not exist before the save
// The journal of a save (PairJournal.h) says which of them are the way back to the
// content from before; without a journal they are leftovers.
inline constexpr const char* kTemporaryEnd = ".tmp";
inline constexpr const char* kOldNameEnd = ".old";
inline constexpr const char* kCopyEnd = ".copy";
inline constexpr const char* kNoneEnd = ".new";

// A path in single quotes, as UTF-8 text, for messages.
std::string quoted(const fs::path& path);

// Throws FileError: "<what> '<path>': <cause>", with the system's error number.
[[noreturn]] void fail(const char* what, const fs::path& path, const std::string& cause,
                       int code = 0);
#ifndef _WIN32
[[noreturn]] void fail(const char* what, const fs::path& path, int error);
#endif

// "Der Ordner '<folder>' ist nicht mehr vorhanden": a folder deleted while the program runs.
std::string goneFolderText(const fs::path& folder);

// The folder a file lies in ("." for a bare name).
fs::path folderOf(const fs::path& file);

// Whether `candidate` is a name of this kind that a save of `file` makes.
bool isOurs(const fs::path& candidate, const fs::path& file, const char* kind);

// A new name of this kind beside `file`, with random digits.
fs::path randomName(const fs::path& file, const char* kind);

}  // namespace zelvaro::files
