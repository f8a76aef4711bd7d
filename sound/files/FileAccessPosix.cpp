#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "FileAccess.h"
#include "OfficeLock.h"
#include "PosixFiles.h"
#include "SaveNames.h"

namespace zelvaro::files {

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

std::string moveOver(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return std::strerror(errno);
    }
    // Two names of one file (a save killed before the file was replaced) stay both after a
    // rename between them, which does nothing then.
    ::unlink(from.c_str());
    return {};
}

std::string removeFile(const fs::path& file) {
    return ::unlink(file.c_str()) == 0 || errno == ENOENT ? std::string() : std::strerror(errno);
}

bool isUnclaimed(const fs::path& name) {
    const Descriptor fd(::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (fd.get() < 0) {
        return errno == EACCES && ::lstat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode);
    }
    return ::fstat(fd.get(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
}

void failIfHeldElsewhere(const fs::path& file) {
    failIfOpenInOffice(file);
    const Descriptor held(holdAgainstOtherPrograms(file));
}

std::optional<std::string> readWhole(const fs::path& file, std::string* why) {
    const auto failed = [&] {
        if (why != nullptr) *why = std::strerror(errno);
        return std::nullopt;
    };
    const Descriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        return failed();
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failed();
        if (n == 0) return content;
        content.append(buffer, static_cast<std::size_t>(n));
    }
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

}  // namespace zelvaro::files
