#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

#include "FileAccess.h"
#include "FileIdentity.h"
#include "FileReplacement.h"
#include "LinkWalk.h"
#include "PosixFiles.h"
#include "SaveNames.h"
#include "WayBack.h"

namespace zelvaro::files {

namespace {

// The new content before it replaces the file: unnamed (O_TMPFILE) where the file system
// has that, so that a killed save leaves nothing behind; else a named file that the
// destructor removes unless it was published.
struct Temporary {
    Descriptor fd;
    fs::path name;

    Temporary() = default;
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    ~Temporary() { discard(); }

    void discard() {
        fd.reset();
        if (!name.empty()) {
            ::unlink(name.c_str());
            name.clear();
        }
    }

    // Returns 0 or the errno of the failure.
    int create(const fs::path& file, mode_t mode) {
#ifdef O_TMPFILE
        fd.reset(::open(folderOf(file).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
        if (fd.get() >= 0) {
            ::flock(fd.get(), LOCK_EX);  // held already when linkat gives it a name
            return 0;
        }
        // Kernels or file systems without unnamed files answer with one of these.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return errno;
        }
#endif
        for (int attempt = 0; attempt < 100; ++attempt) {
            const fs::path candidate = randomName(file, kTemporaryEnd);
            fd.reset(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
            if (fd.get() >= 0) {
                name = candidate;
                ::flock(fd.get(), LOCK_EX);
                return 0;
            }
            if (errno != EEXIST) {
                return errno;
            }
        }
        return EEXIST;
    }

    // Renames the content over `file`. Returns 0 or the errno of the failure.
    int publish(const fs::path& file) {
        if (name.empty()) {
            // linkat cannot replace a file, so the unnamed file first gets a name of ours.
            const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
            for (int attempt = 0; attempt < 100 && name.empty(); ++attempt) {
                const fs::path candidate = randomName(file, kTemporaryEnd);
                int linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(),
                                      AT_SYMLINK_FOLLOW);
                if (linked != 0 && errno == ENOENT) {  // no /proc
                    linked = ::linkat(fd.get(), "", AT_FDCWD, candidate.c_str(), AT_EMPTY_PATH);
                }
                if (linked == 0) {
                    name = candidate;
                } else if (errno != EEXIST) {
                    return errno;
                }
            }
            if (name.empty()) {
                return EEXIST;
            }
        }
        if (::rename(name.c_str(), file.c_str()) != 0) {
            return errno;
        }
        name.clear();
        return 0;
    }
};

std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return std::strerror(EISDIR);
    if (S_ISFIFO(mode)) return "keine gewöhnliche Datei, sondern eine FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "keine gewöhnliche Datei, sondern ein Gerät";
    if (S_ISSOCK(mode)) return "keine gewöhnliche Datei, sondern ein Socket";
    return "keine gewöhnliche Datei";
}

}  // namespace

struct FileReplacement::State {
    fs::path file;
    bool existed = false;
    struct stat old {};
    Descriptor held;          // our flock on the old file while the save runs
    bool inPlace = false;     // the file keeps its inode: hard links, owner, rights, folder
    std::string bytes;        // the new content, for a write in place
    std::optional<std::string> oldBytes;  // the old content, to undo a write in place
    Temporary temporary;      // the new content beside the file
    fs::path keptName;        // .old or .copy: the way back from commit() to finish()
    Descriptor keptFd;        // holds an flock on it, so no other save takes it for stale
    bool committed = false;
};

FileReplacement::FileReplacement(const fs::path& target, std::string_view bytes)
    : state_(std::make_unique<State>()) {
    State& state = *state_;
    const fs::path file = followLinks(target);
    state.file = file;
    state.bytes.assign(bytes);
    state.existed = ::stat(file.c_str(), &state.old) == 0;
    if (!state.existed && errno != ENOENT) {
        fail("Datei kann nicht geprüft werden", file, errno);
    }
    if (state.existed) {
        // Only a regular file is replaced: a FIFO, device, socket or folder under the name
        // fails at once, before anything is opened that could block or be destroyed.
        if (!S_ISREG(state.old.st_mode)) {
            fail("Datei kann nicht ersetzt werden", file, kindOf(state.old.st_mode));
        }
        // Replacing takes the same right as writing the file, not only the folder's.
        if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0) {
            fail("Datei kann nicht ersetzt werden", file, errno);
        }
    }
    // Before our own lock on the file, which would make its way back look claimed.
    recoverInterruptedSave(file);
    if (state.existed) {
        ::stat(file.c_str(), &state.old);
        state.held.reset(holdAgainstOtherPrograms(file));
    }
    removeStaleTemporaries(file);

    const auto inPlace = [&] {
        state.inPlace = true;
        state.oldBytes = readWhole(file);
        state.temporary.discard();
    };
    if (state.existed && state.old.st_nlink > 1) {
        inPlace();  // every name of the file sees the new data
        return;
    }
    // Readable by the owner only until it has the old file's mode.
    if (const int error = state.temporary.create(file, state.existed ? 0600 : 0666); error != 0) {
        if (state.existed && (error == EACCES || error == EPERM)) {
            inPlace();  // no new file can be made in the folder
            return;
        }
        fail("Temporäre Datei kann nicht angelegt werden neben", file, error);
    }
    const int fd = state.temporary.fd.get();
    if (const int error = writeAll(fd, bytes); error != 0) {
        fail("Datei kann nicht geschrieben werden", file, error);
    }
    if (state.existed) {
        // Owner first, since a change of owner clears set-ID bits. Where the file cannot
        // stay with its owner and group (only root may give a file away), it is written in
        // place instead of changing hands; likewise where its attributes cannot be kept.
        if (::fchown(fd, state.old.st_uid, state.old.st_gid) != 0) {
            inPlace();
            return;
        }
        if (::fchmod(fd, state.old.st_mode & 07777) != 0) {
            fail("Rechte können nicht übernommen werden für", file, errno);
        }
        if (!copyExtendedAttributes(file, fd)) {
            inPlace();
            return;
        }
    }
    if (::fsync(fd) != 0) {
        fail("Datei kann nicht auf die Platte geschrieben werden", file, errno);
    }
}

FileReplacement::~FileReplacement() {
    if (state_->committed) {
        finish();
    }
}

void FileReplacement::commit() {
    State& state = *state_;
    const fs::path& file = state.file;
    const auto keep = [&](const char* kind, const auto& make) {  // returns 0 or an errno
        for (int attempt = 0; attempt < 100; ++attempt) {
            const fs::path name = randomName(file, kind);
            const int error = make(name);
            if (error == 0) {
                state.keptName = name;
                // A second name of the old file shares the flock held on it already.
                if (kind != kOldNameEnd) {
                    state.keptFd.reset(::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
                    ::flock(state.keptFd.get(), LOCK_EX | LOCK_NB);
                }
                return 0;
            }
            if (error != EEXIST) return error;
        }
        return EEXIST;
    };
    if (!state.inPlace) {
        // The old file keeps a second name until the save is complete. Where the folder
        // forbids that or the rename (a sticky folder), the file is written in place.
        int error = state.existed ? keep(kOldNameEnd,
                                         [&](const fs::path& name) {
                                             return ::link(file.c_str(), name.c_str()) == 0
                                                        ? 0
                                                        : errno;
                                         })
                                  : keep(kNoneEnd, [&](const fs::path& name) {
                                        const Descriptor mark(::open(
                                            name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                                            0600));
                                        return mark.get() >= 0 ? 0 : errno;
                                    });
        const auto dropWayBack = [&] {
            ::unlink(state.keptName.c_str());
            state.keptName.clear();
            state.keptFd.reset();
        };
        if (error == 0) {
            try {
                syncFolder(file);  // the way back is on disk before the file changes
            } catch (...) {
                dropWayBack();
                throw;
            }
            error = state.temporary.publish(file);
            if (error != 0) {
                dropWayBack();
            }
        }
        if (error == 0) {
            state.committed = true;
            try {
                syncFolder(file);
            } catch (...) {
                undo();  // a failed save leaves the old file, not a new one nobody was told of
                throw;
            }
            return;
        }
        if (!state.existed || (error != EPERM && error != EACCES)) {
            fail("Datei kann nicht ersetzt werden", file, error);
        }
        state.inPlace = true;
        state.temporary.discard();
        state.oldBytes = readWhole(file);
    }
    // In place: a complete copy of the old content comes first, so that a write killed
    // part-way leaves the way back; the next save or start restores from it. Without
    // that copy the file is not touched.
    if (!state.oldBytes) {
        fail("Alter Inhalt kann nicht gesichert werden von", file, EACCES);
    }
    // The copy takes its name only once it is complete and on disk: a copy cut off while
    // written would otherwise be taken for the way back.
    const int error = keep(kCopyEnd, [&](const fs::path& name) {
        const fs::path unfinished = randomName(file, kTemporaryEnd);
        const Descriptor copy(
            ::open(unfinished.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (copy.get() < 0) return errno;
        ::flock(copy.get(), LOCK_EX);  // not stale while this save runs
        int failed = writeAll(copy.get(), *state.oldBytes);
        if (failed == 0 && ::fsync(copy.get()) != 0) failed = errno;
        if (failed == 0 && ::link(unfinished.c_str(), name.c_str()) != 0) failed = errno;
        ::unlink(unfinished.c_str());
        return failed;
    });
    if (error != 0) {
        fail("Sicherungskopie kann nicht angelegt werden neben", file, error);
    }
    try {
        syncFolder(file);
    } catch (...) {
        finish();
        throw;
    }
    try {
        writeInPlace(file, state.bytes);
    } catch (...) {
        if (state.oldBytes) {
            try {
                writeInPlace(file, *state.oldBytes);
                finish();
            } catch (...) {
                // The copy stays; the next save restores from it.
            }
        }
        throw;
    }
    state.committed = true;
}

void FileReplacement::undo() noexcept {
    State& state = *state_;
    if (!state.committed) {
        return;
    }
    state.committed = false;
    // Where the old content cannot come back now, its way back stays beside the file for
    // the next start or save, which finish it.
    const auto cannot = [&](const std::string& why) {
        std::cerr << "Speichern abgebrochen: " << quoted(state.file)
                  << " kann nicht zurückgesetzt werden: " << why << std::endl;
    };
    if (state.inPlace) {
        try {
            writeInPlace(state.file, *state.oldBytes);
        } catch (const std::runtime_error& error) {
            cannot(error.what());
            return;
        }
    } else if (state.existed) {
        if (::rename(state.keptName.c_str(), state.file.c_str()) != 0) {
            cannot(std::strerror(errno));
            return;
        }
        state.keptName.clear();
    } else if (::unlink(state.file.c_str()) != 0 && errno != ENOENT) {
        cannot(std::strerror(errno));
        return;
    }
    try {
        syncFolder(state.file);
    } catch (...) {
        // The old content is back in the folder; only its flush to disk is left to the system.
    }
    finish();
}

bool FileReplacement::finish() noexcept {
    State& state = *state_;
    if (!state.keptName.empty()) {
        if (::unlink(state.keptName.c_str()) != 0 && errno != ENOENT) {
            return false;
        }
        state.keptName.clear();
    }
    state.keptFd.reset();
    state.committed = false;
    return true;
}

}  // namespace zelvaro::files
