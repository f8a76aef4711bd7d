#include "AtomicFile.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <optional>
#include <system_error>
#include <vector>
#include <iostream>

#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

#include "LinkWalk.h"
#include "OfficeLock.h"
#include "PlatformText.h"

namespace zelvaro {
namespace fs = std::filesystem;

namespace {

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
constexpr const char* kTemporaryMark = ".zelvaro-";
constexpr const char* kTemporaryEnd = ".tmp";
constexpr const char* kOldNameEnd = ".old";
constexpr const char* kCopyEnd = ".copy";
constexpr const char* kNoneEnd = ".new";
constexpr std::size_t kTemporaryDigits = 16;

// Built by appending: GCC 12 warns falsely (-Wrestrict) on "'" + text + "'" in release builds.
std::string quoted(const fs::path& path) {
    std::string text(1, '\'');
    text += utf8Text(path);
    text += '\'';
    return text;
}

[[noreturn]] void fail(const char* what, const fs::path& path, const std::string& cause) {
    throw std::runtime_error(std::string(what) + " " + quoted(path) + ": " + cause);
}

[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
    fail(what, path, std::string(std::strerror(error)));
}

fs::path folderOf(const fs::path& file) {
    const fs::path folder = file.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

// In the system's own form of names (UTF-16 on Windows), so that any name works.
fs::path::string_type temporaryPrefix(const fs::path& file) {
    fs::path prefix = file.filename();
    prefix += kTemporaryMark;
    return prefix.native();
}

bool isOurs(const fs::path& candidate, const fs::path& file, const char* kind) {
    const auto name = candidate.filename().native();
    const auto prefix = temporaryPrefix(file);
    const fs::path::string_type end = fs::path(kind).native();
    if (name.size() != prefix.size() + kTemporaryDigits + end.size() ||
        !name.starts_with(prefix) || !name.ends_with(end)) {
        return false;
    }
    for (std::size_t i = prefix.size(); i < prefix.size() + kTemporaryDigits; ++i) {
        const auto c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

bool isTemporaryOf(const fs::path& candidate, const fs::path& file) {
    return isOurs(candidate, file, kTemporaryEnd);
}

fs::path randomName(const fs::path& file, const char* kind) {
    std::random_device device;
    const std::uint64_t random = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    char digits[kTemporaryDigits + 1];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(random));
    fs::path name = temporaryPrefix(file);
    name += digits;
    name += kind;
    return folderOf(file) / name;
}

fs::path randomTemporaryName(const fs::path& file) { return randomName(file, kTemporaryEnd); }

// The names of a kind of ours beside `file`.
std::vector<fs::path> oursBeside(const fs::path& file, const char* kind) {
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator it(folderOf(file), error), end; !error && it != end;
         it.increment(error)) {
        if (isOurs(it->path(), file, kind)) {
            found.push_back(it->path());
        }
    }
    return found;
}

#ifdef _WIN32

// A save in progress keeps its temporary file open without delete sharing, so only the
// files of a save that was killed can be removed.
void removeStaleTemporaries(const fs::path& file) {
    std::error_code error;
    for (fs::directory_iterator it(folderOf(file), error), end; !error && it != end;
         it.increment(error)) {
        if (isTemporaryOf(it->path(), file)) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
}

[[noreturn]] void failWin32(const char* what, const fs::path& path, DWORD error) {
    throw std::runtime_error(std::string(what) + " " + quoted(path) + ": " +
                             windowsErrorText(error));
}

// What a save killed part-way left beside a file: a second name of the replaced file, or
// a mark that there was none. Names of a save in progress cannot be deleted (the pair lock
// keeps two saves of one folder apart in any case).
struct WayBack {
    std::vector<fs::path> old, none;
    bool any() const { return !old.empty() || !none.empty(); }
};

WayBack wayBackOf(const fs::path& file) {
    return {oursBeside(file, kOldNameEnd), oursBeside(file, kNoneEnd)};
}

// Puts back the content from before an interrupted save and says so on standard error,
// or says what could not be put back; that way back then stays for the next try. Windows
// itself refuses to replace a file another program holds open.
bool restore(const fs::path& file, const WayBack& way) {
    const auto cannot = [&](const std::string& why) {
        std::cerr << "Unterbrochenes Speichern gefunden: " << quoted(file)
                  << " kann nicht wiederhergestellt werden: " << why << std::endl;
        return false;
    };
    try {
        failIfOpenInOffice(file);
    } catch (const std::runtime_error& error) {
        return cannot(error.what());
    }
    bool whole = true;
    for (const fs::path& old : way.old) {
        if (!MoveFileExW(old.c_str(), file.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            whole = cannot(windowsErrorText(GetLastError()));
        }
    }
    for (const fs::path& none : way.none) {
        if (!DeleteFileW(file.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
            whole = cannot(windowsErrorText(GetLastError()));
            continue;
        }
        DeleteFileW(none.c_str());
    }
    if (whole) {
        std::cerr << "Unterbrochenes Speichern gefunden: " << quoted(file)
                  << " hat wieder den Inhalt von davor" << std::endl;
    }
    return whole;
}

void discard(const WayBack& way) {
    for (const auto* names : {&way.old, &way.none})
        for (const fs::path& name : *names) DeleteFileW(name.c_str());
}

// A lone file: killed between moving the old file aside and the new one in, the old one
// comes back; otherwise the file is whole and only the way back is left to tidy.
void recoverInterruptedSave(const fs::path& file) {
    const WayBack way = wayBackOf(file);
    if (!way.old.empty() && GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
        restore(file, WayBack{{way.old.front()}, {}});
    }
    discard(wayBackOf(file));
}

}  // namespace

struct FileReplacement::State {
    fs::path file;
    fs::path temporary;  // the new content until commit()
    fs::path oldName;    // a second name of the replaced file from commit() to finish()
    bool existed = false;
    bool committed = false;
};

FileReplacement::FileReplacement(const fs::path& target, std::string_view bytes)
    : state_(std::make_unique<State>()) {
    State& state = *state_;
    const fs::path file = followLinks(target);
    state.file = file;
    recoverInterruptedSave(file);
    // The old file's attributes go to the new one; a read-only file is not replaced, as
    // on Linux a file the user may not write.
    const DWORD oldAttributes = GetFileAttributesW(file.c_str());
    DWORD keptAttributes = FILE_ATTRIBUTE_NORMAL;
    if (oldAttributes != INVALID_FILE_ATTRIBUTES) {
        state.existed = true;
        if ((oldAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            fail("Datei kann nicht ersetzt werden", file, EISDIR);
        }
        if ((oldAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
            failWin32("Datei kann nicht ersetzt werden", file, ERROR_ACCESS_DENIED);
        }
        constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
        if ((oldAttributes & kKept) != 0) {
            keptAttributes = oldAttributes & kKept;
        }
    }
    removeStaleTemporaries(file);

    // Not shared for deleting while open, so that another save's removeStaleTemporaries
    // leaves it alone.
    HANDLE handle = INVALID_HANDLE_VALUE;
    fs::path temporary;
    for (int attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = randomTemporaryName(file);
        handle = CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                             keptAttributes, nullptr);
        if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
            failWin32("Temporäre Datei kann nicht angelegt werden neben", file, GetLastError());
        }
    }
    if (handle == INVALID_HANDLE_VALUE) {
        failWin32("Temporäre Datei kann nicht angelegt werden neben", file, ERROR_FILE_EXISTS);
    }
    state.temporary = temporary;
    DWORD error = ERROR_SUCCESS;
    for (std::size_t done = 0; done < bytes.size() && error == ERROR_SUCCESS;) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 30));
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data() + done, chunk, &written, nullptr)) {
            error = GetLastError();
        } else if (written == 0) {
            error = ERROR_WRITE_FAULT;
        }
        done += written;
    }
    if (error == ERROR_SUCCESS && !FlushFileBuffers(handle)) {
        error = GetLastError();
    }
    if (!CloseHandle(handle) && error == ERROR_SUCCESS) {
        error = GetLastError();
    }
    if (error != ERROR_SUCCESS) {
        failWin32("Datei kann nicht geschrieben werden", file, error);
    }
}

FileReplacement::~FileReplacement() {
    if (!state_->temporary.empty()) {
        DeleteFileW(state_->temporary.c_str());
    }
    if (state_->committed) {
        finish();
    }
}

void FileReplacement::commit() {
    State& state = *state_;
    // The way back, until the save is complete: the old file under a name of ours, or a
    // mark that there was none. Windows refuses to rename a file that another program
    // holds open without delete sharing (a spreadsheet does): then nothing has changed.
    const fs::path wayBack = randomName(state.file, state.existed ? kOldNameEnd : kNoneEnd);
    bool kept = false;
    if (state.existed) {
        kept = MoveFileExW(state.file.c_str(), wayBack.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
    } else {
        const HANDLE mark = CreateFileW(wayBack.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        kept = mark != INVALID_HANDLE_VALUE;
        if (kept) CloseHandle(mark);  // only on success: it would overwrite the error's code
    }
    if (!kept) {
        failWin32("Datei kann nicht ersetzt werden", state.file, GetLastError());
    }
    state.oldName = wayBack;
    // ReplaceFileW would also keep the old file's access list, but where it fails part-way
    // (as under Wine) it can leave the old content under a temporary name.
    if (!MoveFileExW(state.temporary.c_str(), state.file.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        if (state.existed) {
            MoveFileExW(wayBack.c_str(), state.file.c_str(), MOVEFILE_WRITE_THROUGH);
        } else {
            DeleteFileW(wayBack.c_str());
        }
        state.oldName.clear();
        failWin32("Datei kann nicht ersetzt werden", state.file, error);
    }
    state.temporary.clear();
    state.committed = true;
}

void FileReplacement::undo() noexcept {
    State& state = *state_;
    if (!state.committed) {
        return;
    }
    // Where the old content cannot come back now, its way back stays beside the file for
    // the next start or save, which finish it.
    const auto cannot = [&](DWORD error) {
        std::cerr << "Speichern abgebrochen: " << quoted(state.file)
                  << " kann nicht zurückgesetzt werden: " << windowsErrorText(error) << std::endl;
    };
    if (state.existed) {
        if (!MoveFileExW(state.oldName.c_str(), state.file.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            cannot(GetLastError());
            state.committed = false;
            return;
        }
        state.oldName.clear();
    } else if (!DeleteFileW(state.file.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
        cannot(GetLastError());
        state.committed = false;
        return;
    }
    finish();
}

bool FileReplacement::finish() noexcept {
    State& state = *state_;
    if (!state.oldName.empty()) {
        if (!DeleteFileW(state.oldName.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
            return false;
        }
        state.oldName.clear();
    }
    state.committed = false;
    return true;
}

#else

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_;
};

// Returns 0 or the errno of the failed write.
int writeAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n < 0 ? errno : EIO;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// A save in progress holds an flock on its temporary file; the lock of a killed save went
// with its process, so an unlocked temporary file of ours is stale.
void removeStaleTemporaries(const fs::path& file) {
    std::error_code error;
    for (fs::directory_iterator it(folderOf(file), error), end; !error && it != end;
         it.increment(error)) {
        if (!isTemporaryOf(it->path(), file)) {
            continue;
        }
        const Descriptor fd(
            ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat status {};
        if (fd.get() >= 0 && ::fstat(fd.get(), &status) == 0 && S_ISREG(status.st_mode) &&
            ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
            ::unlink(it->path().c_str());
        }
    }
}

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
            const fs::path candidate = randomTemporaryName(file);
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
                const fs::path candidate = randomTemporaryName(file);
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

// A file that another program has locked (flock, or a POSIX record lock, as office
// programs take) is in use there, as a file held open is on Windows: it is not replaced.
// Returns a descriptor holding an flock of ours for the rest of the save, or -1 where the
// file cannot be opened at all (a write-only file); then nothing can be checked.
int holdAgainstOtherPrograms(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
        return -1;
    }
    const auto inUse = [&] {
        ::close(fd);
        fail("Datei kann nicht ersetzt werden", file,
             std::string("sie wird von einem anderen Programm benutzt (gesperrt)"));
    };
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        inUse();
    }
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    if (::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) {
        inUse();
    }
    return fd;
}

// For a file whose identity matters more than an atomic swap. The whole content is ready
// and its space reserved before the first byte changes, so only a crash part-way through
// can leave a mix of old and new.
void writeInPlace(const fs::path& file, std::string_view bytes) {
    const Descriptor fd(::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        fail("Datei kann nicht geöffnet werden", file, errno);
    }
    const auto size = static_cast<off_t>(bytes.size());
#ifdef __linux__
    if (size > 0 && ::fallocate(fd.get(), 0, 0, size) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS) {
        fail("Kein Platz für die Datei", file, errno);
    }
#endif
    if (const int error = writeAll(fd.get(), bytes); error != 0) {
        fail("Datei kann nicht geschrieben werden", file, error);
    }
    if (::ftruncate(fd.get(), size) != 0 || ::fsync(fd.get()) != 0) {
        fail("Datei kann nicht geschrieben werden", file, errno);
    }
}

// Makes a rename durable. A folder the user may write into but not read (mode 0300)
// cannot be opened for that; its renames are then left to the file system.
void syncFolder(const fs::path& file) {
    const fs::path folder = folderOf(file);
    const Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0 && errno == EACCES) {
        return;
    }
    // A file system that cannot flush a folder says EINVAL; nothing more can be done there.
    if (fd.get() < 0 || (::fsync(fd.get()) != 0 && errno != EINVAL)) {
        fail("Ordner kann nicht auf die Platte geschrieben werden", folder, errno);
    }
}

// The whole content of a file, or nothing when it cannot be read.
std::optional<std::string> readWhole(const fs::path& file) {
    const Descriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        return std::nullopt;
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return content;
        content.append(buffer, static_cast<std::size_t>(n));
    }
}

// A name of ours that nobody holds: a save in progress holds an flock on it. One that
// cannot be read is counted too, so that the repair says why it cannot use it.
bool isUnclaimed(const fs::path& name) {
    const Descriptor fd(::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (fd.get() < 0) {
        return errno == EACCES && ::lstat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode);
    }
    return ::fstat(fd.get(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
}

// What a save killed part-way left beside a file: the way back to its content from before.
struct WayBack {
    std::vector<fs::path> old, copy, none;
    bool any() const { return !old.empty() || !copy.empty() || !none.empty(); }
};

WayBack wayBackOf(const fs::path& file) {
    WayBack way;
    for (const fs::path& name : oursBeside(file, kOldNameEnd))
        if (isUnclaimed(name)) way.old.push_back(name);
    for (const fs::path& name : oursBeside(file, kCopyEnd))
        if (isUnclaimed(name)) way.copy.push_back(name);
    for (const fs::path& name : oursBeside(file, kNoneEnd))
        if (isUnclaimed(name)) way.none.push_back(name);
    return way;
}

// Puts back the content from before an interrupted save and says so on standard error,
// or says what could not be put back; that way back then stays for the next try. A file
// another program holds is left alone.
bool restore(const fs::path& file, const WayBack& way) {
    const auto cannot = [&](const std::string& why) {
        std::cerr << "Unterbrochenes Speichern gefunden: " << quoted(file)
                  << " kann nicht wiederhergestellt werden: " << why << std::endl;
        return false;
    };
    try {
        failIfOpenInOffice(file);
        const Descriptor held(holdAgainstOtherPrograms(file));
    } catch (const std::runtime_error& error) {
        return cannot(error.what());
    }
    bool whole = true;
    for (const fs::path& copy : way.copy) {
        const auto content = readWhole(copy);
        if (!content) {
            whole = cannot(quoted(copy) + " ist nicht lesbar: " + std::strerror(errno));
            continue;
        }
        try {
            writeInPlace(file, *content);
            ::unlink(copy.c_str());
        } catch (const std::runtime_error& error) {
            whole = cannot(error.what());
        }
    }
    for (const fs::path& old : way.old) {
        if (::rename(old.c_str(), file.c_str()) != 0) {
            whole = cannot(std::strerror(errno));
        } else {
            // Killed before the file was replaced, both names are still one file, and a
            // rename between two names of one file does nothing.
            ::unlink(old.c_str());
        }
    }
    for (const fs::path& none : way.none) {
        if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
            whole = cannot(std::strerror(errno));
            continue;
        }
        ::unlink(none.c_str());
    }
    if (whole) {
        std::cerr << "Unterbrochenes Speichern gefunden: " << quoted(file)
                  << " hat wieder den Inhalt von davor" << std::endl;
    }
    return whole;
}

void discard(const WayBack& way) {
    for (const auto* names : {&way.old, &way.copy, &way.none})
        for (const fs::path& name : *names) ::unlink(name.c_str());
}

// A lone file: a copy of its old content means a write in place was cut off, and the old
// content comes back; a second name or a mark only means the save was not tidied up, the
// file itself is whole.
void recoverInterruptedSave(const fs::path& file) {
    const WayBack way = wayBackOf(file);
    if (!way.copy.empty()) {
        restore(file, WayBack{{}, way.copy, {}});
    }
    discard(WayBack{way.old, {}, way.none});
}

// Gives the new file everything else the user gave the old one: extended attributes,
// and with them the access list (system.posix_acl_access), after the mode so that the
// list's mask stays. Returns whether all of them could be kept.
bool copyExtendedAttributes(const fs::path& from, int to) {
    const ssize_t size = ::llistxattr(from.c_str(), nullptr, 0);
    if (size < 0) {
        return errno == ENOTSUP;  // none on this file system
    }
    std::string names(static_cast<std::size_t>(size), '\0');
    const ssize_t listed = ::llistxattr(from.c_str(), names.data(), names.size());
    if (listed < 0) {
        return false;
    }
    names.resize(static_cast<std::size_t>(listed));
    for (std::size_t at = 0; at < names.size();) {
        const std::string name(names.c_str() + at);
        at += name.size() + 1;
        const ssize_t length = ::lgetxattr(from.c_str(), name.c_str(), nullptr, 0);
        if (length < 0) return false;
        std::string value(static_cast<std::size_t>(length), '\0');
        const ssize_t got = ::lgetxattr(from.c_str(), name.c_str(), value.data(), value.size());
        if (got < 0) return false;
        if (::fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(got), 0) != 0) {
            // Labels of the security module are the system's to give, not the user's.
            if (name.starts_with("security.") && (errno == EPERM || errno == ENOTSUP)) continue;
            return false;
        }
    }
    return true;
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
        fail("Alter Inhalt kann nicht gesichert werden, er ist nicht lesbar:", file, EACCES);
    }
    // The copy takes its name only once it is complete and on disk: a copy cut off while
    // written would otherwise be taken for the way back.
    const int error = keep(kCopyEnd, [&](const fs::path& name) {
        const fs::path unfinished = randomTemporaryName(file);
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

#endif

void writeFileAtomically(const fs::path& target, std::string_view bytes) {
    FileReplacement replacement(target, bytes);
    replacement.commit();
    replacement.finish();
}

// A pair: the first file keeps its way back until the second is complete, so a way back
// of the first means the save was cut off, and both files return to what they were.
// Without one, what the second has left is only untidied. Temporary files of a killed
// save go too.
void recoverInterruptedPair(const fs::path& first, const fs::path& second) {
    const fs::path one = followLinks(first);
    const fs::path other = followLinks(second);
    const WayBack oneWay = wayBackOf(one);
    const WayBack otherWay = wayBackOf(other);
    if (oneWay.any()) {
        // Without the first back, the second keeps its way back for the next try too.
        if (restore(one, oneWay) && otherWay.any()) restore(other, otherWay);
    } else {
        discard(otherWay);
    }
    removeStaleTemporaries(one);
    removeStaleTemporaries(other);
}

void writeFilePair(const fs::path& first, std::string_view firstBytes, const fs::path& second,
                   std::string_view secondBytes) {
    // A spreadsheet holding either file keeps both as they are.
    failIfOpenInOffice(first);
    failIfOpenInOffice(second);
    recoverInterruptedPair(first, second);
    FileReplacement one(first, firstBytes);
    FileReplacement other(second, secondBytes);
    one.commit();
    try {
        other.commit();
    } catch (...) {
        one.undo();
        throw;
    }
    // The first file's way back gone is the moment the new pair counts; while it stays,
    // the next start would take the save for cut off and bring the old pair back.
    if (!one.finish()) {
#ifdef _WIN32
        const DWORD error = GetLastError();
#else
        const int error = errno;
#endif
        other.undo();
        one.undo();
#ifdef _WIN32
        failWin32("Sicherung kann nicht entfernt werden neben", first, error);
#else
        fail("Sicherung kann nicht entfernt werden neben", first, error);
#endif
    }
    other.finish();  // what it leaves, the next save or start removes
}

}  // namespace zelvaro
