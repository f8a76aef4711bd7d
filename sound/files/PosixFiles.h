#pragma once

#include <unistd.h>

#include <filesystem>
#include <string_view>

// What the POSIX file replacement and its way back share.
namespace zelvaro::files {

// Owns a file descriptor; closes it at the end.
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

// Writes all of `bytes`. Returns 0 or the errno of the failed write.
int writeAll(int fd, std::string_view bytes);

// A file that another program has locked (flock, or a POSIX record lock, as office
// programs take) is in use there, as a file held open is on Windows: throws then.
// Returns a descriptor holding an flock of ours for the rest of the save, or -1 where the
// file cannot be opened at all (a write-only file); then nothing can be checked.
int holdAgainstOtherPrograms(const std::filesystem::path& file);

// Makes a rename in the file's folder durable; throws where the folder cannot be flushed.
void syncFolder(const std::filesystem::path& file);

}  // namespace zelvaro::files
