#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>

#include "AtomicFile.h"
#include "FileSystemFaults.h"
#include "KilledBeforeCommit.h"
#include "SaveLock.h"
#include "TempDir.h"
#include "WithoutFileAccessOverride.h"

namespace zelvaro {
namespace {

namespace fs = std::filesystem;
namespace faults = testing::faults;
using testing::readBytes;
using testing::TempDir;
using testing::writeBytes;

constexpr uid_t kOtherUser = 65534;  // nobody
constexpr gid_t kOtherGroup = 65534;

bool isRoot() { return ::geteuid() == 0; }

mode_t currentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// More than the small file system of the full-disk case holds.
std::string newBytes() {
    std::string bytes;
    while (bytes.size() < 64 * 1024) bytes += "Vorname;neu\n";
    return bytes;
}

struct FileState {
    std::string bytes;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    ino_t inode = 0;
};

FileState stateOf(const fs::path& file) {
    struct stat status {};
    EXPECT_EQ(::lstat(file.c_str(), &status), 0) << file;
    return {readBytes(file), static_cast<mode_t>(status.st_mode & 07777), status.st_uid,
            status.st_gid, status.st_ino};
}

// Every name below `root`, relative to it: shows what a save added or left behind.
std::set<std::string> namesBelow(const fs::path& root) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        names.insert(entry.path().lexically_relative(root).string());
    }
    return names;
}

// One save target, laid out in a fresh folder, with what must hold after the save.
struct Layout {
    fs::path saveTo{};                 // the name the save is given
    fs::path content{};                // the file whose bytes, mode and owner are checked
    bool replaced = true;              // new bytes; else old bytes and an exception
    bool inPlace = false;              // the content file keeps its inode
    bool unprivileged = false;         // saved by a process of another, ordinary user
    bool limitFileSize = false;        // files may not grow beyond a few KiB during the save
    fs::path link{};                   // must still be a symbolic link ...
    fs::path linkTo{};                 // ... with this text
    fs::path otherName{};              // a hard link that must show the content's bytes
    std::set<std::string> newNames{};  // names the save creates
};

struct Target {
    const char* name;
    bool needsRoot;
    Layout (*prepare)(const fs::path& dir);
};

void PrintTo(const Target& target, std::ostream* out) { *out << target.name; }

Layout plainFile(const fs::path& dir, mode_t mode) {
    const fs::path file = dir / "TinnitusDaten.csv";
    writeBytes(file, "Vorname;alt\n");
    fs::permissions(file, static_cast<fs::perms>(mode));
    return {.saveTo = file, .content = file};
}

const Target kTargets[] = {
    {"File0600", false, [](const fs::path& dir) { return plainFile(dir, 0600); }},
    {"File0444", false,
     [](const fs::path& dir) {
         Layout layout = plainFile(dir, 0444);
         layout.replaced = isRoot();  // writing it needs the right to write the file
         return layout;
     }},
    {"OtherUsersFile", true,
     [](const fs::path& dir) {
         Layout layout = plainFile(dir, 0640);
         EXPECT_EQ(::chown(layout.content.c_str(), kOtherUser, kOtherGroup), 0);
         return layout;
     }},
    {"Symlink", false,
     [](const fs::path& dir) {
         fs::create_directory(dir / "echt");
         Layout layout = plainFile(dir / "echt", 0600);
         layout.content = dir / "echt" / "TinnitusDaten.csv";
         layout.saveTo = dir / "verweis.csv";
         layout.link = layout.saveTo;
         layout.linkTo = "echt/TinnitusDaten.csv";
         fs::create_symlink(layout.linkTo, layout.link);
         return layout;
     }},
    {"DanglingSymlink", false,
     [](const fs::path& dir) {
         fs::create_directory(dir / "echt");
         Layout layout{.saveTo = dir / "verweis.csv",
                       .content = dir / "echt" / "TinnitusDaten.csv",
                       .link = dir / "verweis.csv",
                       .linkTo = "echt/TinnitusDaten.csv",
                       .newNames = {"echt/TinnitusDaten.csv"}};
         fs::create_symlink(layout.linkTo, layout.link);
         return layout;
     }},
    {"HardLink", false,
     [](const fs::path& dir) {
         Layout layout = plainFile(dir, 0640);
         layout.otherName = dir / "kopie.csv";
         fs::create_hard_link(layout.content, layout.otherName);
         layout.inPlace = true;
         return layout;
     }},
    {"ReadOnlyFolderWritableFile", false,
     [](const fs::path& dir) {
         const fs::path folder = dir / "gesperrt";
         fs::create_directory(folder);
         Layout layout = plainFile(folder, 0644);
         // Written in place it would need a copy of its old content beside it, which the
         // folder refuses: a save cut off part-way could not be undone, so none starts.
         layout.replaced = false;
         // Root may create files anywhere, so an ordinary user saves there.
         layout.unprivileged = isRoot();
         if (layout.unprivileged) {
             EXPECT_EQ(::chown(layout.content.c_str(), kOtherUser, kOtherGroup), 0);
             EXPECT_EQ(::chown(folder.c_str(), kOtherUser, kOtherGroup), 0);
         }
         fs::permissions(folder, static_cast<fs::perms>(0555));
         return layout;
     }},
    // Another user's group-writable file: a new file could not keep its owner, so it is
    // written in place rather than changing hands.
    {"OtherOwnersGroupWritableFile", true,
     [](const fs::path& dir) {
         const fs::path folder = dir / "gemeinsam";
         fs::create_directory(folder);
         Layout layout = plainFile(folder, 0664);
         EXPECT_EQ(::chown(layout.content.c_str(), 2001, kOtherGroup), 0);
         fs::permissions(folder, static_cast<fs::perms>(0777));
         layout.unprivileged = true;
         layout.inPlace = true;
         return layout;
     }},
    // The same in a sticky folder, where only a file's owner may rename over it.
    {"OtherOwnersFileInStickyFolder", true,
     [](const fs::path& dir) {
         const fs::path folder = dir / "sticky";
         fs::create_directory(folder);
         Layout layout = plainFile(folder, 0666);
         EXPECT_EQ(::chown(layout.content.c_str(), 2001, 2001), 0);
         fs::permissions(folder, static_cast<fs::perms>(01777));
         layout.unprivileged = true;
         layout.inPlace = true;
         return layout;
     }},
    {"FullFileSystem", false,
     [](const fs::path& dir) {
         const fs::path folder = dir / "voll";
         fs::create_directory(folder);
         const bool mounted =
             isRoot() && ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=16k") == 0;
         Layout layout = plainFile(folder, 0600);
         layout.replaced = false;
         layout.limitFileSize = !mounted;  // a failing writer where no tmpfs can be had
         return layout;
     }},
    {"DirectoryInTheWay", false,
     [](const fs::path& dir) {
         const fs::path file = dir / "TinnitusDaten.csv";
         fs::create_directory(file);
         writeBytes(file / "drin", "alt");
         return Layout{.saveTo = file, .content = file / "drin", .replaced = false};
     }},
};

// Saves as the unprivileged user in a child process; returns whether the save succeeded.
bool saveAsOtherUser(const fs::path& target, const std::string& bytes) {
    const pid_t child = ::fork();
    if (child == 0) {
        int result = 2;
        if (::setgid(kOtherGroup) == 0 && ::setuid(kOtherUser) == 0) {
            try {
                writeFileAtomically(target, bytes);
                result = 0;
            } catch (const std::exception& error) {
                std::cerr << error.what() << '\n';
                result = 1;
            }
        }
        ::_exit(result);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "could not change user";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Saves with the file size limited to 4 KiB, so that writing more fails with EFBIG.
bool saveWithSmallFileSizeLimit(const fs::path& target, const std::string& bytes) {
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old;
    limit.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    bool saved = false;
    try {
        writeFileAtomically(target, bytes);
        saved = true;
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("TinnitusDaten.csv"), std::string::npos)
            << error.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler);
    return saved;
}

// Each target, saved once with unnamed temporary files and once as on a file system
// without them.
class SaveTarget : public ::testing::TestWithParam<std::tuple<Target, bool>> {
protected:
    void SetUp() override { faults::refuseUnnamedFiles = std::get<1>(GetParam()); }
    void TearDown() override {
        faults::refuseUnnamedFiles = false;
        ::umount(fs::path(dir / "voll").c_str());
        for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
            if (entry.is_directory() && !entry.is_symlink()) {
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
            }
        }
    }

    TempDir dir;
};

TEST_P(SaveTarget, KeepsWhatTheUserGaveTheFile) {
    const Target& target = std::get<0>(GetParam());
    if (target.needsRoot && !isRoot()) {
        GTEST_SKIP() << "needs root to give a file to another user";
    }
    const Layout layout = target.prepare(dir.path());
    const bool existed = fs::exists(layout.content);
    const FileState before = existed ? stateOf(layout.content) : FileState{};
    const std::set<std::string> namesBefore = namesBelow(dir.path());
    const std::string bytes = newBytes();

    bool saved = false;
    if (layout.unprivileged) {
        saved = saveAsOtherUser(layout.saveTo, bytes);
    } else if (layout.limitFileSize) {
        saved = saveWithSmallFileSizeLimit(layout.saveTo, bytes);
    } else {
        try {
            writeFileAtomically(layout.saveTo, bytes);
            saved = true;
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find("TinnitusDaten.csv"), std::string::npos)
                << error.what();
        }
    }
    EXPECT_EQ(saved, layout.replaced);

    const FileState after = stateOf(layout.content);
    EXPECT_EQ(after.bytes, layout.replaced ? bytes : before.bytes);
    if (existed) {
        EXPECT_EQ(after.mode, before.mode);
        EXPECT_EQ(after.uid, before.uid);
        EXPECT_EQ(after.gid, before.gid);
    } else {
        EXPECT_EQ(after.mode, 0666 & ~currentUmask());
        EXPECT_EQ(after.uid, ::geteuid());
    }
    if (layout.inPlace || !layout.replaced) {
        EXPECT_EQ(after.inode, before.inode);
    }
    if (!layout.link.empty()) {
        EXPECT_TRUE(fs::is_symlink(layout.link));
        EXPECT_EQ(fs::read_symlink(layout.link), layout.linkTo);
    }
    if (!layout.otherName.empty()) {
        EXPECT_EQ(readBytes(layout.otherName), after.bytes);
    }
    std::set<std::string> expectedNames = namesBefore;
    expectedNames.insert(layout.newNames.begin(), layout.newNames.end());
    EXPECT_EQ(namesBelow(dir.path()), expectedNames) << "a temporary file left behind?";
}

INSTANTIATE_TEST_SUITE_P(AllTargets, SaveTarget,
                         ::testing::Combine(::testing::ValuesIn(kTargets), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_NamedTemporary"
                                                             : "_UnnamedTemporary");
                         });

class Flushing : public ::testing::Test {
protected:
    void SetUp() override {
        writeBytes(file, "alt");
        faults::clearFlushes();
    }
    void TearDown() override {
        faults::failFlush = faults::Target::none;
        faults::beforeFileFlush = nullptr;
        faults::beforeStep = nullptr;
    }

    static ino_t inodeOf(const fs::path& path) {
        struct stat status {};
        ::stat(path.c_str(), &status);
        return status.st_ino;
    }

    TempDir dir;
    fs::path file = dir / "TinnitusDaten.csv";
};

// The new file and the journal, then the folder with them (the way back is on disk before
// the file changes), the folder with the rename, and the folder without the journal (the
// commit).
TEST_F(Flushing, TheFileBeforeItReplacesTheOldOneAndTheFolderAfter) {
    writeFileAtomically(file, "neu");
    const auto flushes = faults::flushes();
    ASSERT_EQ(flushes.size(), 5u);
    EXPECT_FALSE(flushes[0].folder);
    EXPECT_EQ(flushes[0].inode, inodeOf(file));
    EXPECT_FALSE(flushes[1].folder) << "the journal";
    for (std::size_t i = 2; i < 5; ++i) {
        EXPECT_TRUE(flushes[i].folder) << i;
        EXPECT_EQ(flushes[i].inode, inodeOf(dir.path())) << i;
    }
}

// In place, a copy of the old content and the journal are on disk before the first byte
// of the file changes.
TEST_F(Flushing, AFileWrittenInPlace) {
    fs::create_hard_link(file, dir / "kopie.csv");
    fs::permissions(file, static_cast<fs::perms>(0640));
    // The copy of the old content, while it exists, is the owner's alone.
    std::set<mode_t> copyModes;
    faults::beforeFileFlush = [&] {
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            struct stat status {};
            if ((name.ends_with(".copy") || name.ends_with(".zelvaro-journal")) &&
                ::stat(entry.path().c_str(), &status) == 0) {
                copyModes.insert(status.st_mode & 0777);
            }
        }
    };
    writeFileAtomically(file, "neu");
    EXPECT_EQ(copyModes, std::set<mode_t>{0600});
    const auto flushes = faults::flushes();
    ASSERT_EQ(flushes.size(), 6u);
    EXPECT_FALSE(flushes[0].folder);
    EXPECT_NE(flushes[0].inode, inodeOf(file)) << "the copy of the old content";
    EXPECT_FALSE(flushes[1].folder) << "the journal";
    EXPECT_TRUE(flushes[2].folder);
    EXPECT_EQ(flushes[3].inode, inodeOf(file));
    EXPECT_TRUE(flushes[4].folder);
    EXPECT_TRUE(flushes[5].folder);
    EXPECT_EQ(readBytes(dir / "kopie.csv"), "neu");
    EXPECT_EQ(namesBelow(dir.path()), (std::set<std::string>{"TinnitusDaten.csv", "kopie.csv"}));
}

TEST_F(Flushing, AFailedFlushKeepsTheOldFile) {
    faults::failFlush = faults::Target::file;
    EXPECT_THROW(writeFileAtomically(file, "neu"), std::runtime_error);
    EXPECT_EQ(readBytes(file), "alt");
    EXPECT_EQ(dir.entryCount(), 1u) << "temporary file left behind";
}

// Before the rename (the way back), after it, or after the journal's removal: each time
// the save failed, so the old file is there, and nothing else.
TEST_F(Flushing, AFailedFolderFlushIsAFailedSave) {
    for (const int failing : {1, 2, 3}) {
        SCOPED_TRACE("folder flush " + std::to_string(failing) + " fails");
        writeBytes(file, "alt");
        int folderFlushes = 0;
        faults::beforeStep = [&](const char* step, const char* path) {
            return std::string(step) == "fsync" && std::string(path) == "(folder)" &&
                           ++folderFlushes == failing
                       ? EIO
                       : 0;
        };
        EXPECT_THROW(writeFileAtomically(file, "neu"), std::runtime_error);
        faults::beforeStep = nullptr;
        EXPECT_GE(folderFlushes, failing);
        EXPECT_EQ(readBytes(file), "alt");
        EXPECT_EQ(dir.entryCount(), 1u) << "a file of the save was left";
    }
}

TEST_F(Flushing, WhileTheDataIsWrittenNoTemporaryNameExists) {
    std::set<std::string> namesWhileWriting;
    faults::beforeFileFlush = [&] {
        if (namesWhileWriting.empty()) namesWhileWriting = namesBelow(dir.path());
    };
    writeFileAtomically(file, "neu");
    EXPECT_EQ(namesWhileWriting, std::set<std::string>{"TinnitusDaten.csv"});
}

TEST(StaleTemporaries, OnlyThoseOfAKilledSaveOfTheSameFileAreRemoved) {
    TempDir dir;
    const fs::path file = dir / "TinnitusDaten.csv";
    const std::set<std::string> kept{
        "TinnitusDaten.csv.zelvaro-00000000000000b2.tmp",  // a save in progress
        "MeinTinnitus.wav.zelvaro-00000000000000c3.tmp",   // another file's
        "TinnitusDaten.csv.tmp-backup",                    // the user's own
        "TinnitusDaten.csv.zelvaro-backup.tmp",
        "TinnitusDaten.csv.zelvaro-00000000000000a1.tmp.bak",
    };
    writeBytes(dir / "TinnitusDaten.csv.zelvaro-00000000000000a1.tmp", "killed save");
    for (const std::string& name : kept) writeBytes(dir / name, "keep");
    // A save in progress holds a lock on its temporary file.
    const int busy = ::open((dir / "TinnitusDaten.csv.zelvaro-00000000000000b2.tmp").c_str(),
                            O_RDONLY);
    ASSERT_EQ(::flock(busy, LOCK_EX), 0);
    writeFileAtomically(file, "neu");
    ::close(busy);
    std::set<std::string> expected = kept;
    expected.insert("TinnitusDaten.csv");
    EXPECT_EQ(namesBelow(dir.path()), expected);
}

// Runs `save` in a child process and says how it ended: "saved", "failed: <text>" or
// "blocked" when it had not returned after five seconds.
std::string outcomeInChild(const std::function<void()>& save) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        std::string outcome = "saved";
        try {
            save();
        } catch (const std::exception& error) {
            outcome = std::string("failed: ") + error.what();
        }
        (void)!::write(pipeFds[1], outcome.data(), outcome.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string outcome;
    for (int waited = 0; waited < 500; ++waited) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) {
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) outcome.append(buffer, n);
            ::close(pipeFds[0]);
            return outcome;
        }
        ::usleep(10000);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(pipeFds[0]);
    return "blocked";
}

// Only a regular file under the name is replaced; anything else fails the save at once,
// without an open that could block (a FIFO nobody reads) or a device replaced by a file.
TEST(NotARegularFile, FailsTheSaveAtOnceAndStaysAsItWas) {
    struct Case {
        const char* what;
        bool needsRoot;
        const char* kind;
        std::function<fs::path(const fs::path& dir)> make;  // returns the node to check
    };
    const auto fifo = [](const fs::path& path) {
        EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0);
        return path;
    };
    const Case cases[] = {
        {"FIFO", false, "FIFO", [&](const fs::path& dir) { return fifo(dir / "TinnitusDaten.csv"); }},
        {"FIFO with a second hard link", false, "FIFO",
         [&](const fs::path& dir) {
             fifo(dir / "TinnitusDaten.csv");
             fs::create_hard_link(dir / "TinnitusDaten.csv", dir / "zweiter.csv");
             return dir / "TinnitusDaten.csv";
         }},
        {"FIFO through a symbolic link", false, "FIFO",
         [&](const fs::path& dir) {
             fs::create_symlink("rohr", dir / "TinnitusDaten.csv");
             return fifo(dir / "rohr");
         }},
        {"socket", false, "Socket",
         [](const fs::path& dir) {
             const fs::path path = dir / "TinnitusDaten.csv";
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
             EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             ::close(fd);
             return path;
         }},
        {"character device through a symbolic link, as root", true, "Gerät",
         [](const fs::path& dir) {
             const fs::path device = dir / "null";
             EXPECT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
             fs::create_symlink(device, dir / "TinnitusDaten.csv");
             return device;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !isRoot()) {
            std::cout << "skipped without root: " << c.what << '\n';
            continue;
        }
        TempDir dir;
        const fs::path node = c.make(dir.path());
        struct stat before {};
        ASSERT_EQ(::lstat(node.c_str(), &before), 0);
        const std::set<std::string> namesBefore = namesBelow(dir.path());

        const std::string outcome =
            outcomeInChild([&] { writeFileAtomically(dir / "TinnitusDaten.csv", "Vorname;neu\n"); });
        EXPECT_TRUE(outcome.starts_with("failed: ")) << outcome;
        EXPECT_NE(outcome.find(c.kind), std::string::npos) << outcome;
        EXPECT_NE(outcome.find(node.filename().string()), std::string::npos) << outcome;

        struct stat after {};
        ASSERT_EQ(::lstat(node.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(namesBelow(dir.path()), namesBefore);
    }
}

// A data file that another program has locked is in use there, as an open file is on
// Windows: the save fails and the file stays as it was.
TEST(LockedByAnotherProgram, TheFileStaysAsItWas) {
    struct Case {
        const char* what;
        std::function<bool(int fd)> lock;
    };
    const Case cases[] = {
        {"flock", [](int fd) { return ::flock(fd, LOCK_EX) == 0; }},
        {"POSIX record lock on one byte",
         [](int fd) {
             struct flock range {};
             range.l_type = F_WRLCK;
             range.l_whence = SEEK_SET;
             range.l_start = 3;
             range.l_len = 1;
             return ::fcntl(fd, F_SETLK, &range) == 0;
         }},
        {"POSIX read lock on the whole file",
         [](int fd) {
             struct flock range {};
             range.l_type = F_RDLCK;
             range.l_whence = SEEK_SET;
             return ::fcntl(fd, F_SETLK, &range) == 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path file = dir / "TinnitusDaten.csv";
        writeBytes(file, "Vorname;alt\n");
        struct stat before {};
        ::stat(file.c_str(), &before);

        // The other program: takes the lock, says so, holds it until told to end.
        int ready[2], done[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(done), 0);
        const pid_t other = ::fork();
        if (other == 0) {
            const int fd = ::open(file.c_str(), O_RDWR);
            const char ok = c.lock(fd) ? 'y' : 'n';
            (void)!::write(ready[1], &ok, 1);
            char ignored;
            (void)!::read(done[0], &ignored, 1);
            ::_exit(0);
        }
        char locked = 0;
        ASSERT_EQ(::read(ready[0], &locked, 1), 1);
        ASSERT_EQ(locked, 'y');

        EXPECT_THROW(writeFileAtomically(file, "Vorname;neu\n"), std::runtime_error);
        EXPECT_EQ(readBytes(file), "Vorname;alt\n");
        struct stat after {};
        ::stat(file.c_str(), &after);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(dir.entryCount(), 1u);

        (void)!::write(done[1], "x", 1);
        ::waitpid(other, nullptr, 0);
        for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
        // Once the other program has let go, the save goes through.
        EXPECT_NO_THROW(writeFileAtomically(file, "Vorname;neu\n"));
        EXPECT_EQ(readBytes(file), "Vorname;neu\n");
    }
}

// The access list is stored as an extended attribute; an entry for another user, set the way
// setfacl sets it (u:<uid>:rw-, with its mask).
std::string accessListWithUser(uid_t user) {
    struct Entry {
        std::uint16_t tag, perm;
        std::uint32_t id;
    };
    const Entry entries[] = {{0x01, 6, 0xffffffff}, {0x02, 6, user}, {0x04, 4, 0xffffffff},
                             {0x10, 6, 0xffffffff}, {0x20, 0, 0xffffffff}};
    std::string bytes("\x02\x00\x00\x00", 4);  // version 2
    bytes.append(reinterpret_cast<const char*>(entries), sizeof entries);
    return bytes;
}

std::string attribute(const fs::path& file, const char* name) {
    char value[256];
    const ssize_t n = ::getxattr(file.c_str(), name, value, sizeof value);
    return n < 0 ? std::string("(none)") : std::string(value, static_cast<std::size_t>(n));
}

TEST(ExtendedAttributes, TheAccessListAndTheUsersAttributesStayWithTheFile) {
    TempDir dir;
    const fs::path file = dir / "TinnitusDaten.csv";
    writeBytes(file, "Vorname;alt\n");
    fs::permissions(file, static_cast<fs::perms>(0640));
    const std::string acl = accessListWithUser(kOtherUser);
    if (::setxattr(file.c_str(), "user.zelvaro.praxis", "Nord", 4, 0) != 0 ||
        ::setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
        GTEST_SKIP() << "the file system here has no extended attributes or access lists: "
                     << std::strerror(errno);
    }
    struct stat before {};
    ::stat(file.c_str(), &before);
    const std::string aclBefore = attribute(file, "system.posix_acl_access");

    writeFileAtomically(file, "Vorname;neu\n");
    EXPECT_EQ(readBytes(file), "Vorname;neu\n");
    EXPECT_EQ(attribute(file, "user.zelvaro.praxis"), "Nord");
    EXPECT_EQ(attribute(file, "system.posix_acl_access"), aclBefore) << "access list lost";
    struct stat after {};
    ::stat(file.c_str(), &after);
    EXPECT_EQ(after.st_mode, before.st_mode) << "the mask changed the group's rights";
}

// A data file and a recording saved as one pair: they must always belong to one patient.
struct PairFolder {
    TempDir dir;
    fs::path data = dir / "TinnitusDaten.csv";
    fs::path audio = dir / "MeinTinnitus.wav";
    fs::path dataLink = dir / "verknuepft.csv";  // a second hard link, where laid out
    std::string padding = std::string(256 * 1024, '.');

    void save(const std::string& patient) {
        writeFilePair(data, "Vorname;" + patient + "\n", audio, patient + padding);
    }
    // An empty patient: an empty folder.
    void lay(const std::string& patient, bool hardLinkedData) {
        if (patient.empty()) return;
        writeBytes(data, "Vorname;" + patient + "\n");
        writeBytes(audio, patient + padding);
        if (hardLinkedData) fs::create_hard_link(data, dataLink);
    }
    // "" where the file is not there.
    std::string dataPatient() const {
        if (!fs::exists(data)) return "";
        const std::string bytes = readBytes(data);
        return bytes.starts_with("Vorname;") && bytes.ends_with("\n") &&
                       bytes.find('\n') == bytes.size() - 1
                   ? bytes.substr(8, bytes.size() - 9)
                   : "(mixed: " + bytes.substr(0, 40) + ")";
    }
    std::string audioPatient() const {
        if (!fs::exists(audio)) return "";
        const std::string bytes = readBytes(audio);
        const auto dot = bytes.find('.');
        return dot != std::string::npos && bytes.size() == dot + padding.size()
                   ? bytes.substr(0, dot)
                   : "(mixed)";
    }
};

TEST(FilePair, APairThatCannotBeCompletedLeavesTheOldPair) {
    struct Case {
        const char* what;
        bool hardLinkedData;
        std::function<void(PairFolder&)> breakIt;
    };
    const Case cases[] = {
        {"the recording's name is a FIFO", false,
         [](PairFolder& f) {
             fs::remove(f.audio);
             ASSERT_EQ(::mkfifo(f.audio.c_str(), 0644), 0);
         }},
        {"the recording cannot be renamed into place", false,
         [](PairFolder& f) {
             faults::beforeStep = [audio = f.audio.string()](const char* step, const char* to) {
                 return std::string(step) == "rename" && to == audio ? EIO : 0;
             };
         }},
        {"the same, with a data file written in place", true,
         [](PairFolder& f) {
             faults::beforeStep = [audio = f.audio.string()](const char* step, const char* to) {
                 return std::string(step) == "rename" && to == audio ? EIO : 0;
             };
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PairFolder folder;
        folder.lay("Alt", c.hardLinkedData);
        const std::set<std::string> namesBefore = namesBelow(folder.dir.path());
        c.breakIt(folder);
        EXPECT_THROW(folder.save("Neu"), std::runtime_error);
        faults::beforeStep = nullptr;
        EXPECT_EQ(folder.dataPatient(), "Alt");
        if (c.hardLinkedData) {
            EXPECT_EQ(readBytes(folder.dataLink), "Vorname;Alt\n");
        }
        if (fs::is_regular_file(folder.audio)) {
            EXPECT_EQ(folder.audioPatient(), "Alt");
        }
        EXPECT_EQ(namesBelow(folder.dir.path()), namesBefore) << "a file of the save was left";
    }
}

// After the commit nothing can take the save back: a way back that cannot be removed
// (Windows keeps a removed file's name while another program has it open) is a leftover,
// which the next start removes without putting anything back.
TEST(FilePair, ACleanUpThatFailsHarmsNothing) {
    PairFolder folder;
    folder.lay("Alt", false);
    faults::beforeStep = [data = folder.data.string()](const char* step, const char* path) {
        const std::string name = path;
        return std::string(step) == "unlink" && name.starts_with(data + ".zelvaro-") &&
                       name.ends_with(".old")
                   ? EIO
                   : 0;
    };
    EXPECT_NO_THROW(folder.save("Neu"));
    faults::beforeStep = nullptr;
    EXPECT_EQ(namesBelow(folder.dir.path()).size(), 3u) << "the way back that stayed";
    ::testing::internal::CaptureStderr();
    recoverInterruptedPair(folder.data, folder.audio);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "");
    EXPECT_EQ(folder.dataPatient(), "Neu");
    EXPECT_EQ(folder.audioPatient(), "Neu");
    EXPECT_EQ(namesBelow(folder.dir.path()),
              (std::set<std::string>{"TinnitusDaten.csv", "MeinTinnitus.wav"}));
}

// The cause as the system gave it: the old content of a file written in place that
// cannot be read is an I/O error, not a missing right; and nothing was changed.
TEST(FilePair, SaysTheSystemsOwnCause) {
    PairFolder folder;
    folder.lay("Alt", true);
    const std::set<std::string> namesBefore = namesBelow(folder.dir.path());
    faults::beforeStep = [](const char* step, const char*) {
        return std::string(step) == "read" ? EIO : 0;
    };
    try {
        folder.save("Neu");
        ADD_FAILURE() << "saved";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(std::strerror(EIO)), std::string::npos)
            << error.what();
        EXPECT_NE(std::string(error.what()).find("TinnitusDaten.csv"), std::string::npos);
    }
    faults::beforeStep = nullptr;
    EXPECT_EQ(folder.dataPatient(), "Alt");
    EXPECT_EQ(namesBelow(folder.dir.path()), namesBefore);
}

// The working folder deleted while the program runs (another window, a file manager):
// the save says so in words, not with a library's text.
TEST(FilePair, AFolderDeletedMeanwhileIsSaidSo) {
    TempDir dir;
    const fs::path folder = dir / "praxis";
    fs::create_directory(folder);
    const fs::path before = fs::current_path();
    fs::current_path(folder);
    fs::remove(folder);
    const std::string expected = "Der Ordner '" + folder.string() + "' ist nicht mehr vorhanden";
    try {
        const SaveLock lock("TinnitusDaten.csv", "MeinTinnitus.wav");
        ADD_FAILURE() << "locked";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), expected);
    }
    try {
        writeFilePair("TinnitusDaten.csv", "Vorname;Neu\n", "MeinTinnitus.wav", "Neu");
        ADD_FAILURE() << "saved";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), expected);
    }
    fs::current_path(before);
}

// A save refused because the folder takes no new file (an ordinary user's writable file in
// a folder of someone else's): nothing is touched, nothing is said of a way back, and a
// later edit of the file is never overwritten by an old copy at the next failing save.
TEST(FilePair, ASaveTheFolderRefusesTouchesNothingThenOrLater) {
    if (!isRoot()) GTEST_SKIP() << "needs root to save as another user";
    TempDir dir;
    const fs::path folder = dir / "gesperrt";
    fs::create_directory(folder);
    const fs::path data = folder / "TinnitusDaten.csv";
    const fs::path audio = folder / "MeinTinnitus.wav";
    writeBytes(data, "Vorname;Alt\n");
    writeBytes(audio, "Alt");
    for (const fs::path& file : {data, audio}) {
        ASSERT_EQ(::chown(file.c_str(), kOtherUser, kOtherGroup), 0);
    }
    fs::permissions(folder, static_cast<fs::perms>(0755));
    const auto saveAsUser = [&] {
        return outcomeInChild([&] {
            if (::setgid(kOtherGroup) != 0 || ::setuid(kOtherUser) != 0) throw std::runtime_error("user");
            ::testing::internal::CaptureStderr();
            try {
                writeFilePair(data, "Vorname;Neu\n", audio, "Neu");
            } catch (...) {
                const std::string said = ::testing::internal::GetCapturedStderr();
                if (!said.empty()) throw std::runtime_error("said: " + said);
                throw;
            }
        });
    };
    EXPECT_TRUE(saveAsUser().starts_with("failed: ")) << "saved where no file can be made";
    EXPECT_EQ(readBytes(data), "Vorname;Alt\n");
    writeBytes(data, "Vorname;von Hand\n");  // the user edits the data file
    const std::string second = saveAsUser();
    EXPECT_TRUE(second.starts_with("failed: ")) << second;
    EXPECT_EQ(second.find("said: "), std::string::npos) << second;
    EXPECT_EQ(readBytes(data), "Vorname;von Hand\n");
    EXPECT_EQ(readBytes(audio), "Alt");
    EXPECT_EQ(namesBelow(folder), (std::set<std::string>{"TinnitusDaten.csv", "MeinTinnitus.wav"}));
}

fs::path nameEndingIn(const fs::path& folder, const std::string& end) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().ends_with(end)) return entry.path();
    }
    return {};
}

// The start's repair where the way back cannot be used now: nothing is lost, the journal
// stays for the next try, and standard error says why.
TEST(Repair, LeavesWhatItCannotPutBackAndSaysSo) {
    struct Case {
        const char* what;
        bool hardLinkedData;  // written in place, so its way back is a copy
        std::function<std::function<void()>(PairFolder&)> arrange;
        const char* said;
    };
    const Case cases[] = {
        {"a copy of the old content that cannot be read", true,
         [](PairFolder& f) {
             fs::permissions(nameEndingIn(f.dir.path(), ".copy"), fs::perms::none);
             // Root reads any file; without that privilege the mode holds, as for anyone.
             auto asUser = std::make_shared<testing::WithoutFileAccessOverride>();
             return std::function<void()>([asUser, &f]() mutable {
                 asUser.reset();
                 fs::permissions(nameEndingIn(f.dir.path(), ".copy"), fs::perms::owner_read);
             });
         },
         std::strerror(EACCES)},
        {"the data file locked by another program", false,
         [](PairFolder& f) {
             auto held = std::make_shared<int>(::open(f.data.c_str(), O_RDONLY | O_CLOEXEC));
             EXPECT_EQ(::flock(*held, LOCK_EX), 0);
             return std::function<void()>([held] { ::close(*held); });
         },
         "anderen Programm benutzt"},
        {"the data file open in LibreOffice", false,
         [](PairFolder& f) {
             const fs::path lock = f.dir / ".~lock.TinnitusDaten.csv#";
             writeBytes(lock, ",erika,praxis-pc,17.12.2026 10:00,file:///x;");
             return std::function<void()>([lock] { fs::remove(lock); });
         },
         ".~lock.TinnitusDaten.csv#"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PairFolder folder;
        folder.lay("Alt", c.hardLinkedData);
        ASSERT_TRUE(testing::killedBeforeCommit([&] { folder.save("Neu"); }))
            << "the save was not cut off";
        ASSERT_EQ(folder.dataPatient(), "Neu");
        const fs::path journal = folder.dir / "TinnitusDaten.csv.zelvaro-journal";
        ASSERT_TRUE(fs::exists(journal));
        const auto undo = c.arrange(folder);
        ::testing::internal::CaptureStderr();
        recoverInterruptedPair(folder.data, folder.audio);
        const std::string said = ::testing::internal::GetCapturedStderr();
        undo();
        EXPECT_NE(said.find("kann nicht wiederhergestellt werden"), std::string::npos) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(said.find("hat wieder den Inhalt von davor"), std::string::npos) << said;
        EXPECT_TRUE(fs::exists(journal)) << "the journal was deleted";

        // Once nothing stands in the way, the next start puts the old pair back.
        ::testing::internal::CaptureStderr();
        recoverInterruptedPair(folder.data, folder.audio);
        const std::string saidThen = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(saidThen.find("hat wieder den Inhalt von davor"), std::string::npos) << saidThen;
        EXPECT_EQ(folder.dataPatient(), "Alt");
        EXPECT_EQ(folder.audioPatient(), "Alt");
        if (c.hardLinkedData) {
            EXPECT_EQ(readBytes(folder.dataLink), "Vorname;Alt\n");
        }
        std::set<std::string> pair{"TinnitusDaten.csv", "MeinTinnitus.wav"};
        if (c.hardLinkedData) pair.insert("verknuepft.csv");
        EXPECT_EQ(namesBelow(folder.dir.path()), pair) << "leftovers";
    }
}

// How the folder of a pair starts before a save.
enum class Before { pair, hardLinkedData, empty };

std::string nameOf(Before before) {
    switch (before) {
        case Before::pair: return "FilesReplaced";
        case Before::hardLinkedData: return "DataFileWrittenInPlace";
        case Before::empty: return "FirstSaveIntoAnEmptyFolder";
    }
    return "";
}

// The names in the folder of a pair: none where a first save did not complete.
std::set<std::string> namesOfAPair(Before before, bool saved) {
    std::set<std::string> names;
    if (saved || before != Before::empty) names = {"TinnitusDaten.csv", "MeinTinnitus.wav"};
    if (before == Before::hardLinkedData) names.insert("verknuepft.csv");
    return names;
}

const char* const kOld = "Alt";
std::string patientBefore(Before before) { return before == Before::empty ? "" : kOld; }

// A failure at any step of a pair save (each write, flush, link, rename, unlink, the
// folder's flushes), with each error a failing or full disk gives: the old pair and an
// exception, or the new pair and success, never a mix; after the next start none of the
// save's own files is left.
class FailingPairSave : public ::testing::TestWithParam<Before> {
protected:
    void TearDown() override { faults::beforeStep = nullptr; }
};

TEST_P(FailingPairSave, LeavesOnePatientsPairAndSaysWhich) {
    const Before before = GetParam();
    for (const int error : {EIO, ENOSPC, EDQUOT}) {
        int steps = 0;
        for (int failAt = 1; failAt < 200; ++failAt) {
            SCOPED_TRACE(std::string(std::strerror(error)) + " at step " + std::to_string(failAt));
            PairFolder folder;
            folder.lay(patientBefore(before), before == Before::hardLinkedData);
            int step = 0;
            std::string failedStep;
            faults::beforeStep = [&](const char* name, const char* path) {
                if (++step != failAt) return 0;
                failedStep = std::string(name) + " " + path;
                return error;
            };
            bool saved = false;
            try {
                folder.save("Neu");
                saved = true;
            } catch (const std::runtime_error&) {
            }
            faults::beforeStep = nullptr;
            if (step < failAt) {
                EXPECT_TRUE(saved);
                steps = step;
                break;
            }
            SCOPED_TRACE("the failed step: " + failedStep);
            const std::string patient = saved ? "Neu" : patientBefore(before);
            EXPECT_EQ(folder.dataPatient(), patient);
            EXPECT_EQ(folder.audioPatient(), patient);
            recoverInterruptedPair(folder.data, folder.audio);  // the next start
            EXPECT_EQ(folder.dataPatient(), patient);
            EXPECT_EQ(folder.audioPatient(), patient);
            EXPECT_EQ(namesBelow(folder.dir.path()), namesOfAPair(before, saved));
        }
        EXPECT_GT(steps, 5) << "no step of the save ever failed";
    }
}

INSTANTIATE_TEST_SUITE_P(Each, FailingPairSave,
                         ::testing::Values(Before::pair, Before::hardLinkedData, Before::empty),
                         [](const auto& info) { return nameOf(info.param); });

// A save killed before any step that changes a file (each write, flush, link, rename,
// unlink), and at random moments: once the program has started again in the folder
// (which first finishes or undoes a save that was cut off), the folder holds the old pair
// or the new one, and none of the save's own files.
class KilledPairSave : public ::testing::TestWithParam<Before> {
protected:
    // Kills a child saving "Neu" when `kill` says so; returns whether it completed.
    template <typename Kill>
    static bool saveKilled(PairFolder& folder, Kill kill) {
        const pid_t child = ::fork();
        if (child == 0) {
            kill.inChild();
            folder.save("Neu");
            ::_exit(0);
        }
        kill.inParent(child);
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status);
    }

    // What the start in the folder leaves; counts a mix seen before it.
    void checkAfterStart(PairFolder& folder, bool completed) {
        const Before before = GetParam();
        if (folder.dataPatient() != folder.audioPatient()) ++mixedBeforeStart;
        recoverInterruptedPair(folder.data, folder.audio);
        const std::string data = folder.dataPatient();
        EXPECT_EQ(folder.audioPatient(), data) << "a mixed pair";
        if (completed) {
            EXPECT_EQ(data, "Neu");
        }
        EXPECT_TRUE(data == "Neu" || data == patientBefore(before)) << data;
        EXPECT_EQ(namesBelow(folder.dir.path()), namesOfAPair(before, data == "Neu"))
            << "a file of the save was left";
        if (before == Before::hardLinkedData) {
            EXPECT_EQ(readBytes(folder.dataLink), readBytes(folder.data));
        }
    }

    int mixedBeforeStart = 0;
};

TEST_P(KilledPairSave, AtEachStepLeavesOnePatientsPairOnceStarted) {
    int steps = 0;
    for (int killAt = 1; killAt < 200; ++killAt) {
        SCOPED_TRACE("killed at step " + std::to_string(killAt));
        PairFolder folder;
        folder.lay(patientBefore(GetParam()), GetParam() == Before::hardLinkedData);
        struct AtStep {
            int killAt;
            void inChild() const {
                faults::beforeStep = [last = killAt, step = 0](const char*, const char*) mutable {
                    if (++step == last) ::raise(SIGKILL);
                    return 0;
                };
            }
            void inParent(pid_t) const {}
        };
        const bool completed = saveKilled(folder, AtStep{killAt});
        checkAfterStart(folder, completed);
        if (completed) {
            steps = killAt - 1;
            break;
        }
    }
    EXPECT_GT(steps, 5) << "the save was never killed part-way";
    std::cout << "a pair save has " << steps << " steps; " << mixedBeforeStart
              << " kills left a mix that the start undid\n";
}

TEST_P(KilledPairSave, AtRandomMomentsLeavesOnePatientsPairOnceStarted) {
    struct After {
        std::optional<useconds_t> kill;  // none: the save runs to its end
        void inChild() const {}
        void inParent(pid_t child) const {
            if (!kill) return;
            ::usleep(*kill);
            ::kill(child, SIGKILL);
        }
    };
    // The kills spread over a whole save as long as one takes here, from the fork on.
    PairFolder timed;
    timed.lay(patientBefore(GetParam()), GetParam() == Before::hardLinkedData);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(saveKilled(timed, After{}));
    const auto lasted = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    std::mt19937 random(20261217);
    std::uniform_int_distribution<int> moment(0, static_cast<int>(lasted.count() * 5 / 4));
    int completed = 0;
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        PairFolder folder;
        folder.lay(patientBefore(GetParam()), GetParam() == Before::hardLinkedData);
        const bool done = saveKilled(folder, After{static_cast<useconds_t>(moment(random))});
        completed += done;
        checkAfterStart(folder, done);
    }
    std::cout << "a save takes " << lasted.count() << " us here; " << completed
              << " of 100 saves completed before their kill; " << mixedBeforeStart
              << " kills left a mix that the start undid\n";
}

INSTANTIATE_TEST_SUITE_P(Each, KilledPairSave,
                         ::testing::Values(Before::pair, Before::hardLinkedData, Before::empty),
                         [](const auto& info) { return nameOf(info.param); });

class KilledSave : public ::testing::TestWithParam<bool> {
protected:
    void TearDown() override { faults::refuseUnnamedFiles = false; }
};

// A save killed at some point leaves the old or the new file, and after the next save
// nothing else.
TEST_P(KilledSave, LeavesNoTemporaryFileAfterTheNextSave) {
    faults::refuseUnnamedFiles = GetParam();
    TempDir dir;
    const fs::path file = dir / "TinnitusDaten.csv";
    const std::string large(8 << 20, 'x');
    writeBytes(file, large);
    for (int round = 0; round < 10; ++round) {
        const pid_t child = ::fork();
        if (child == 0) {
            for (;;) writeFileAtomically(file, large);
        }
        ::usleep(static_cast<useconds_t>(2000 + 3000 * round));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        EXPECT_EQ(readBytes(file).size(), large.size());
        writeFileAtomically(file, "neu");
        ASSERT_EQ(namesBelow(dir.path()), std::set<std::string>{"TinnitusDaten.csv"})
            << "round " << round;
        writeBytes(file, large);
    }
}

INSTANTIATE_TEST_SUITE_P(Both, KilledSave, ::testing::Bool(), [](const auto& info) {
    return info.param ? "NamedTemporary" : "UnnamedTemporary";
});

}  // namespace
}  // namespace zelvaro
