#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "FileIdentity.h"
#include "FileOps.h"
#include "SaveNames.h"

namespace zelvaro::files {

namespace {

// Owns a file descriptor; closes it at the end.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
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
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "keine gewöhnliche Datei, sondern ein Ordner";
    if (S_ISFIFO(mode)) return "keine gewöhnliche Datei, sondern eine FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "keine gewöhnliche Datei, sondern ein Gerät";
    if (S_ISSOCK(mode)) return "keine gewöhnliche Datei, sondern ein Socket";
    return "keine gewöhnliche Datei";
}

// A folder that was deleted while the program runs: ENOENT for every name in it, and
// the working folder is still there, with no name left.
bool folderGone(const fs::path& folder) {
    struct stat status {};
    return ::stat(folder.c_str(), &status) != 0 || status.st_nlink == 0;
}

[[noreturn]] void failForFolder(const char* what, const fs::path& file, int error) {
    if (error == ENOENT && folderGone(folderOf(file))) {
        throw FileError(goneFolderText(folderOf(file)), error);
    }
    fail(what, file, error);
}

// A file that another program has locked (flock, or a POSIX record lock, as office
// programs take) is in use there, as a file held open is on Windows.
void failIfLocked(const fs::path& file) {
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0)
        fd.reset(::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return;  // a file that cannot be opened has no lock to check
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    if ((::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) ||
        (::fcntl(fd.get(), F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK)) {
        fail("Datei kann nicht ersetzt werden", file,
             std::string("sie wird von einem anderen Programm benutzt (gesperrt)"), EWOULDBLOCK);
    }
}

// In a sticky folder only the file's or the folder's owner may rename the file.
bool renameForbidden(const fs::path& file, const struct stat& status) {
    struct stat folder {};
    if (::stat(folderOf(file).c_str(), &folder) != 0 || (folder.st_mode & S_ISVTX) == 0) {
        return false;
    }
    const uid_t self = ::geteuid();
    return self != 0 && status.st_uid != self && folder.st_uid != self;
}

// Gives the new file what the old one has. Owner first, since a change of owner clears
// set-ID bits. Returns false where it cannot stay with its owner and group (only root may
// give a file away) or keep its attributes. A file system without owners or modes (FAT
// through FUSE says ENOSYS) gives every file the same, so the new one has them already.
bool keepIdentity(int fd, const fs::path& like, const struct stat& old) {
    struct stat now {};
    if (::fstat(fd, &now) != 0) fail("Datei kann nicht geprüft werden", like, errno);
    const auto unsupported = [] { return errno == ENOSYS || errno == EOPNOTSUPP; };
    if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0 && !unsupported()) {
        return false;
    }
    if ((now.st_mode & 07777) != (old.st_mode & 07777) && ::fchmod(fd, old.st_mode & 07777) != 0 &&
        !unsupported()) {
        fail("Rechte können nicht übernommen werden für", like, errno);
    }
    return copyExtendedAttributes(like, fd);
}

class PosixFileOps final : public FileOps {
public:
    FileFacts examine(const fs::path& file) override {
        struct stat status {};
        if (::lstat(file.c_str(), &status) != 0) {
            if (errno == ENOENT) {
                if (folderGone(folderOf(file)))
                    throw FileError(goneFolderText(folderOf(file)), ENOENT);
                return {};
            }
            fail("Datei kann nicht geprüft werden", file, errno);
        }
        // Only a regular file is replaced: anything else fails at once, before anything is
        // opened that could block or be destroyed.
        if (!S_ISREG(status.st_mode)) {
            fail("Datei kann nicht ersetzt werden", file, kindOf(status.st_mode));
        }
        // Replacing takes the same right as writing the file, not only the folder's.
        if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0) {
            fail("Datei kann nicht ersetzt werden", file, errno);
        }
        failIfLocked(file);
        return {true, status.st_nlink > 1 || renameForbidden(file, status)};
    }

    bool exists(const fs::path& file) override {
        struct stat status {};
        if (::lstat(file.c_str(), &status) == 0) return true;
        if (errno == ENOENT) return false;
        fail("Datei kann nicht geprüft werden", file, errno);
    }

    bool create(const fs::path& name, std::string_view bytes, const fs::path* like,
                bool ownerOnly) override {
        const mode_t mode = like != nullptr || ownerOnly ? 0600 : 0666;
        struct stat old {};
        if (like != nullptr && ::stat(like->c_str(), &old) != 0) {
            fail("Datei kann nicht geprüft werden", *like, errno);
        }
#ifdef O_TMPFILE
        // Unnamed until complete where the file system has that, so that a save killed
        // while writing leaves nothing.
        const Descriptor fd(::open(folderOf(name).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
        if (fd.get() >= 0) {
            if (!fill(fd.get(), name, bytes, like, old)) return false;
            if (giveName(fd.get(), name)) return true;
            // No hard links here (some shares): written again under its name.
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            failForFolder("Datei kann nicht angelegt werden", name, errno);
        }
#endif
        const Descriptor named(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (named.get() < 0) failForFolder("Datei kann nicht angelegt werden", name, errno);
        bool complete = false;
        try {
            complete = fill(named.get(), name, bytes, like, old);
        } catch (...) {
            ::unlink(name.c_str());
            throw;
        }
        if (!complete) ::unlink(name.c_str());
        return complete;
    }

    std::string read(const fs::path& file) override {
        const Descriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        if (fd.get() < 0) fail("Datei kann nicht gelesen werden", file, errno);
        std::string content;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) fail("Datei kann nicht gelesen werden", file, errno);
            if (n == 0) return content;
            content.append(buffer, static_cast<std::size_t>(n));
        }
    }

    // The whole content is ready and its space reserved before the first byte changes.
    void writeInPlace(const fs::path& file, std::string_view bytes) override {
        const Descriptor fd(::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        if (fd.get() < 0) fail("Datei kann nicht geöffnet werden", file, errno);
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

    void rename(const fs::path& from, const fs::path& to) override {
        if (::rename(from.c_str(), to.c_str()) != 0) {
            const int error = errno;
            fail("Datei kann nicht umbenannt werden", from,
                 "in " + quoted(to.filename()) + ": " + std::strerror(error), error);
        }
    }

    void keepUnder(const fs::path& file, const fs::path& name) override {
        if (::link(file.c_str(), name.c_str()) == 0) return;
        const int error = errno;
        // FAT, exFAT and some shares have no hard links.
        if (error != EPERM && error != EOPNOTSUPP && error != EMLINK && error != ENOSYS) {
            fail("Datei kann nicht gesichert werden", file,
                 "als " + quoted(name.filename()) + ": " + std::strerror(error), error);
        }
        rename(file, name);
    }

    bool sameFile(const fs::path& one, const fs::path& other) override {
        struct stat first {
        }, second{};
        return ::lstat(one.c_str(), &first) == 0 && ::lstat(other.c_str(), &second) == 0 &&
               first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    }

    void remove(const fs::path& file) override {
        if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
            fail("Datei kann nicht gelöscht werden", file, errno);
        }
    }

    std::vector<fs::path> list(const fs::path& folder) override {
        std::vector<fs::path> names;
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            names.push_back(it->path().filename());
        }
        if (error) fail("Ordner kann nicht gelesen werden", folder, error.value());
        return names;
    }

    bool heldByARunningSave(const fs::path& name) override {
        const Descriptor fd(::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        return fd.get() >= 0 && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    }

    // A folder the user may write into but not read (mode 0300) cannot be opened for
    // this; a file system that cannot flush a folder says so (EINVAL, or ENOSYS through
    // FUSE). There the renames are left to the file system: nothing more can be done.
    void flushFolder(const fs::path& folder) override {
        const Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd.get() < 0 && errno == EACCES) return;
        if (fd.get() < 0 ||
            (::fsync(fd.get()) != 0 && errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)) {
            failForFolder("Ordner kann nicht auf die Platte geschrieben werden", folder / ".",
                          errno);
        }
    }

private:
    // Links the unnamed file under `name`. False where the file system has no hard links.
    static bool giveName(int fd, const fs::path& name) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        int linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
        if (linked != 0 && errno == ENOENT) {  // no /proc
            linked = ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
        }
        if (linked == 0) return true;
        if (errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK) return false;
        fail("Datei kann nicht angelegt werden", name, errno);
    }

    // Writes the new file's content, gives it what `like` has and flushes it. False where
    // it cannot keep that.
    static bool fill(int fd, const fs::path& name, std::string_view bytes, const fs::path* like,
                     const struct stat& old) {
        if (const int error = writeAll(fd, bytes); error != 0) {
            fail("Datei kann nicht geschrieben werden", name, error);
        }
        if (like != nullptr && !keepIdentity(fd, *like, old)) return false;
        if (::fsync(fd) != 0)
            fail("Datei kann nicht auf die Platte geschrieben werden", name, errno);
        return true;
    }
};

}  // namespace

FileOps& systemFileOps() {
    static PosixFileOps ops;
    return ops;
}

}  // namespace zelvaro::files
