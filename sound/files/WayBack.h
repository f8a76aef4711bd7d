#pragma once

#include <filesystem>
#include <vector>

// What a save killed part-way left beside a file: the way back to its content from
// before (see SaveNames.h), and the repair that uses it.
namespace zelvaro::files {

struct WayBack {
    std::vector<std::filesystem::path> old, copy, none;
    bool any() const { return !old.empty() || !copy.empty() || !none.empty(); }
};

// The way back beside `file` that no running save holds.
WayBack wayBackOf(const std::filesystem::path& file);

// Puts back the content from before an interrupted save and says so on standard error,
// or says what could not be put back; that way back then stays for the next try. A file
// another program holds is left alone. Returns whether all came back.
bool restore(const std::filesystem::path& file, const WayBack& way);

// Deletes the names of a way back that is no longer needed.
void discard(const WayBack& way);

// Deletes the temporary files beside `file` of saves that were killed.
void removeStaleTemporaries(const std::filesystem::path& file);

// A lone file: a copy of its old content means a write in place was cut off, and the old
// content comes back; so does a second name of the old file where the file itself is
// missing (cut off between moving the old file aside and the new one in). Otherwise only
// the way back is left to tidy: the file itself is whole.
void recoverInterruptedSave(const std::filesystem::path& file);

}  // namespace zelvaro::files
