#include "AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <cstdio>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zelvaro {
namespace fs = std::filesystem;

namespace {

constexpr const char* kTemporaryMark = ".tmp-";

// Built by appending: GCC 12 warns falsely (-Wrestrict) on "'" + text + "'" in release builds.
std::string quoted(const fs::path& path) {
    std::string text(1, '\'');
    text += path.string();
    text += '\'';
    return text;
}

[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
    throw std::runtime_error(std::string(what) + " " + quoted(path) + ": " + std::strerror(error));
}

fs::path folderOf(const fs::path& file) {
    const fs::path folder = file.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

std::string temporaryPrefix(const fs::path& file) {
    return file.filename().string() + kTemporaryMark;
}

fs::path randomTemporaryName(const fs::path& file) {
    std::random_device device;
    return folderOf(file) / (temporaryPrefix(file) + std::to_string(device()));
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
    const std::string prefix = temporaryPrefix(file);
    std::error_code error;
    for (fs::directory_iterator it(folderOf(file), error), end; !error && it != end;
         it.increment(error)) {
        if (it->path().filename().string().starts_with(prefix)) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
}

[[noreturn]] void failWin32(const char* what, const fs::path& path, DWORD error) {
    throw std::runtime_error(std::string(what) + " " + quoted(path) + ": " +
                             std::system_category().message(static_cast<int>(error)));
}

}  // namespace

void writeFileAtomically(const fs::path& target, std::string_view bytes) {
    const fs::path file = resolveLinks(target);
    if (fs::is_directory(file)) {
        fail("Datei kann nicht ersetzt werden", file, EISDIR);
    }
    removeStaleTemporaries(file);

    fs::path temporary;
    std::FILE* stream = nullptr;
    for (int attempt = 0; attempt < 100 && stream == nullptr; ++attempt) {
        temporary = randomTemporaryName(file);
        errno = 0;
        stream = ::_wfopen(temporary.c_str(), L"wbx");
        if (stream == nullptr && errno != EEXIST) {
            fail("Temporäre Datei kann nicht angelegt werden neben", file, errno);
        }
    }
    if (stream == nullptr) {
        fail("Temporäre Datei kann nicht angelegt werden neben", file, EEXIST);
    }
    errno = 0;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size() &&
                   std::fflush(stream) == 0;
    int error = errno;
    if (written && !FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))))) {
        written = false;
        error = EIO;
    }
    if (std::fclose(stream) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        fail("Datei kann nicht geschrieben werden", file, error);
    }
    // ReplaceFileW keeps the replaced file's attributes and access rights.
    const bool replaced =
        fs::exists(file)
            ? ReplaceFileW(file.c_str(), temporary.c_str(), nullptr,
                           REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0
            : MoveFileExW(temporary.c_str(), file.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
    if (!replaced) {
        const DWORD lastError = GetLastError();
        std::error_code ignored;
        fs::remove(temporary, ignored);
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
    const std::string prefix = temporaryPrefix(file);
    std::error_code error;
    for (fs::directory_iterator it(folderOf(file), error), end; !error && it != end;
         it.increment(error)) {
        if (!it->path().filename().string().starts_with(prefix)) {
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

// For a file whose identity matters more than an atomic swap. The whole content is ready
// and its space reserved before the first byte changes, so only a crash part-way through
// can leave a mix of old and new.
void writeInPlace(const fs::path& file, std::string_view bytes) {
    const Descriptor fd(::open(file.c_str(), O_WRONLY | O_CLOEXEC));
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
    if (exists) {
        if (S_ISDIR(old.st_mode)) {
            fail("Datei kann nicht ersetzt werden", file, EISDIR);
        }
        // Replacing takes the same right as writing the file, not only the folder's.
        if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0) {
            fail("Datei kann nicht ersetzt werden", file, errno);
        }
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
