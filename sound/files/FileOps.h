#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The file operations the pair protocol is written against: one implementation per
// platform (PosixFileOps, WindowsFileOps) and, for tests, a model with crash semantics.
namespace zelvaro::files {

namespace fs = std::filesystem;

// A failed operation. The text names the step and the file ("<step> '<file>': <cause>",
// the cause as the system says it); `code` is the system's error number (errno, or a
// Windows error code), for callers that tell causes apart.
class FileError : public std::runtime_error {
public:
    FileError(const std::string& text, int code) : std::runtime_error(text), code(code) {}
    int code;
};

// What lies under a name the save is to replace.
struct FileFacts {
    bool exists = false;
    // A new file could not take its place and stay what it is (a second hard link, a
    // folder that forbids renaming another's file): its content is written in place.
    bool inPlace = false;
};

class FileOps {
public:
    virtual ~FileOps() = default;

    // What lies under `file`, for replacing it. Throws FileError where it cannot be
    // replaced at all: not a regular file, not writable, or held by another program.
    virtual FileFacts examine(const fs::path& file) = 0;
    // Whether `file` exists (a name of any kind).
    virtual bool exists(const fs::path& file) = 0;
    // Makes the new file `name` (which must not exist) holding `bytes`, on disk when it
    // returns. With `like`, the new file gets everything else that file has (rights, owner,
    // attributes, access list); returns false where it could not, and then leaves nothing.
    // Without, it is readable as a new file of the user's is, or, `ownerOnly`, by its owner
    // alone (a copy of a patient's data, the journal). On any failure nothing is left.
    virtual bool create(const fs::path& name, std::string_view bytes, const fs::path* like,
                        bool ownerOnly) = 0;
    virtual std::string read(const fs::path& file) = 0;
    // Writes `bytes` over the file's content, keeping the file itself; on disk when it
    // returns.
    virtual void writeInPlace(const fs::path& file, std::string_view bytes) = 0;
    // Gives `from` the name `to`, replacing a file there; on disk once the folder is flushed.
    virtual void rename(const fs::path& from, const fs::path& to) = 0;
    // Gives `file` the new name `name` as well, where the file system has hard links (so
    // that `file` never goes missing); elsewhere, and where a file open elsewhere could not
    // be replaced (Windows), renames it.
    virtual void keepUnder(const fs::path& file, const fs::path& name) = 0;
    // Whether both names lead to one and the same file.
    virtual bool sameFile(const fs::path& one, const fs::path& other) = 0;
    // Removes a name; one that is not there is no error.
    virtual void remove(const fs::path& file) = 0;
    // The names in a folder (file names only).
    virtual std::vector<fs::path> list(const fs::path& folder) = 0;
    // Whether a running save of another program holds a name of ours; the sweep of
    // leftovers passes it by.
    virtual bool heldByARunningSave(const fs::path& name) = 0;
    // Makes the names created, renamed and removed in the folder durable.
    virtual void flushFolder(const fs::path& folder) = 0;
};

// The operations of the system the program runs on.
FileOps& systemFileOps();

}  // namespace zelvaro::files
