#include "AtomicFile.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "PlatformText.h"

namespace zelvaro {
namespace fs = std::filesystem;

namespace {

// A temporary file of ours is named "<file>.zelvaro-<16 hex digits>.tmp", and nothing else
// is ever taken for one: a user's "<file>.tmp-backup" is left alone.
constexpr const char* kTemporaryMark = ".zelvaro-";
constexpr const char* kTemporaryEnd = ".tmp";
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

bool isTemporaryOf(const fs::path& candidate, const fs::path& file) {
    const auto name = candidate.filename().native();
    const auto prefix = temporaryPrefix(file);
    const fs::path::string_type end = fs::path(kTemporaryEnd).native();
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

fs::path randomTemporaryName(const fs::path& file) {
    std::random_device device;
    const std::uint64_t random = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    char digits[kTemporaryDigits + 1];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(random));
    fs::path name = temporaryPrefix(file);
    name += digits;
    name += kTemporaryEnd;
    return folderOf(file) / name;
}

// Follows symbolic links to the file they lead to, which need not exist yet.
fs::path resolveLinks(fs::path path) {
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(path, error))) {
            return path;
        }
        const fs::path to = fs::read_symlink(path, error);
        if (error) {
            fail("Verknüpfung kann nicht gelesen werden", path, error.value());
        }
        path = to.is_absolute() ? to : path.parent_path() / to;
    }
    fail("Verknüpfung kann nicht aufgelöst werden", path, ELOOP);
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

}  // namespace

void writeFileAtomically(const fs::path& target, std::string_view bytes) {
    const fs::path file = resolveLinks(target);
    // The old file's attributes go to the new one; a read-only file is not replaced, as
    // on Linux a file the user may not write.
    const DWORD oldAttributes = GetFileAttributesW(file.c_str());
    DWORD keptAttributes = FILE_ATTRIBUTE_NORMAL;
    if (oldAttributes != INVALID_FILE_ATTRIBUTES) {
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
    fs::path temporary;
    HANDLE handle = INVALID_HANDLE_VALUE;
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
        DeleteFileW(temporary.c_str());
        failWin32("Datei kann nicht geschrieben werden", file, error);
    }
    // A rename over the old file, which Windows refuses while another program holds that
    // file open without delete sharing (a spreadsheet does): the old file then stays whole.
    // ReplaceFileW would also keep the old file's access list, but where it fails part-way
    // (as under Wine) it can leave the old content under a temporary name.
    if (!MoveFileExW(temporary.c_str(), file.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD lastError = GetLastError();
        DeleteFileW(temporary.c_str());
        failWin32("Datei kann nicht ersetzt werden", file, lastError);
    }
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
    ~Temporary() {
        if (!name.empty()) {
            ::unlink(name.c_str());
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

// Makes the rename itself durable.
void syncFolder(const fs::path& file) {
    const fs::path folder = folderOf(file);
    const Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A file system that cannot flush a folder says EINVAL; nothing more can be done there.
    if (fd.get() < 0 || (::fsync(fd.get()) != 0 && errno != EINVAL)) {
        fail("Ordner kann nicht auf die Platte geschrieben werden", folder, errno);
    }
}

}  // namespace

void writeFileAtomically(const fs::path& target, std::string_view bytes) {
    const fs::path file = resolveLinks(target);
    struct stat old {};
    const bool exists = ::stat(file.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) {
        fail("Datei kann nicht geprüft werden", file, errno);
    }
    Descriptor held;
    if (exists) {
        // Only a regular file is replaced: a FIFO, device, socket or folder under the name
        // fails at once, before anything is opened that could block or be destroyed.
        if (!S_ISREG(old.st_mode)) {
            fail("Datei kann nicht ersetzt werden", file, kindOf(old.st_mode));
        }
        // Replacing takes the same right as writing the file, not only the folder's.
        if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0) {
            fail("Datei kann nicht ersetzt werden", file, errno);
        }
        held.reset(holdAgainstOtherPrograms(file));
        if (old.st_nlink > 1) {
            writeInPlace(file, bytes);
            return;
        }
    }
    removeStaleTemporaries(file);

    Temporary temporary;
    // Readable by the owner only until it has the old file's mode.
    if (const int error = temporary.create(file, exists ? 0600 : 0666); error != 0) {
        if (exists && (error == EACCES || error == EPERM)) {
            writeInPlace(file, bytes);
            return;
        }
        fail("Temporäre Datei kann nicht angelegt werden neben", file, error);
    }
    const int fd = temporary.fd.get();
    if (const int error = writeAll(fd, bytes); error != 0) {
        fail("Datei kann nicht geschrieben werden", file, error);
    }
    if (exists) {
        // Owner first, since a change of owner clears set-ID bits. Only root may give the
        // file to another user; anyone may keep a group of their own.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0 &&
            ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
            // The file then belongs to this user, as a file it creates would.
        }
        if (::fchmod(fd, old.st_mode & 07777) != 0) {
            fail("Rechte können nicht übernommen werden für", file, errno);
        }
    }
    if (::fsync(fd) != 0) {
        fail("Datei kann nicht auf die Platte geschrieben werden", file, errno);
    }
    if (const int error = temporary.publish(file); error != 0) {
        fail("Datei kann nicht ersetzt werden", file, error);
    }
    syncFolder(file);
}

#endif

}  // namespace zelvaro
