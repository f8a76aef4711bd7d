#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

namespace zelvaro::files {

// One file's replacement in steps, for a pair: the constructor makes the new content
// ready beside the file (all checks, written, flushed) or throws; commit() puts it in
// place, keeping the old content until finish(), or throws with the old content in place;
// undo() after commit() brings the old content back. What a replacement that was not
// committed made is removed.
class FileReplacement {
public:
    FileReplacement(const std::filesystem::path& target, std::string_view bytes);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    void commit();
    void undo() noexcept;
    // Drops the way back. False where it cannot be removed: the replacement then stays
    // committed, and undo() still brings the old content back.
    bool finish() noexcept;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zelvaro::files
