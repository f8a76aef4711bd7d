// The pair on real file systems, each in an image of its own: ext4, XFS and btrfs on a loop
// device, FAT32 and exFAT through Debian's FUSE drivers, as on a USB stick. A save is killed
// at each of its steps, and on the journaling file systems the power is cut there too (the
// file system's shutdown without log flush, as a pulled plug leaves it) and at moments
// after its success; then the file system is mounted again and the program starts. Needs
// root for loop devices and mounts: where a file system cannot be mounted here, the test
// says why and is skipped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "AtomicFile.h"
#include "FileSystemFaults.h"
#include "TempDir.h"

namespace zelvaro::testing {
namespace {

namespace fs = std::filesystem;

// The generic shutdown ioctl (EXT4_IOC_SHUTDOWN, XFS_IOC_GOINGDOWN, btrfs alike) and its
// flag for "no log flush": what is not on disk yet is lost, as in a power cut.
const unsigned long kShutdown = _IOR('X', 125, std::uint32_t);
constexpr std::uint32_t kNoLogFlush = 2;

struct Kind {
    const char* name;
    const char* mkfs;  // the command, the image's path follows
    int megabytes;
    bool fuse;      // mounted by a FUSE driver, not on a loop device
    bool powerCut;  // has the shutdown ioctl
};

const Kind kKinds[] = {
    {"ext4", "mkfs.ext4 -q -F", 64, false, true},    {"xfs", "mkfs.xfs -q -f", 320, false, true},
    {"btrfs", "mkfs.btrfs -q -f", 256, false, true}, {"fat32", "mkfs.vfat -F 32", 64, true, false},
    {"exfat", "mkfs.exfat", 64, true, false},
};

void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// What a command prints, without its line end; "" where it fails.
std::string outputOf(const std::string& command) {
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return "";
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    if (::pclose(pipe) != 0) return "";
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

std::string quotedPath(const fs::path& path) { return "'" + path.string() + "'"; }

// One file system in an image file, mounted at `root`.
class Disk {
public:
    explicit Disk(const Kind& kind) : kind_(kind) {}
    ~Disk() { unmount(); }

    // "" or why the file system cannot be had here.
    std::string make() {
        if (::geteuid() != 0) return "needs root for loop devices and mounts";
        const std::string tool =
            std::string(kind_.mkfs).substr(0, std::string(kind_.mkfs).find(' '));
        if (!run("command -v " + tool)) return tool + " is not installed";
        if (kind_.fuse && ::access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse here";
        fs::create_directory(root);
        if (!run("truncate -s " + std::to_string(kind_.megabytes) + "M " + quotedPath(image)) ||
            !run(std::string(kind_.mkfs) + " " + quotedPath(image))) {
            return std::string("cannot make the file system: ") + kind_.mkfs;
        }
        if (!mount()) return std::string("cannot mount ") + kind_.name + " here";
        return "";
    }

    bool mount() {
        const std::string name = kind_.name;
        if (name == "fat32") {
            mounted_ = run("fusefat -o rw+ " + quotedPath(image) + " " + quotedPath(root));
        } else if (name == "exfat") {
            // The driver wants a block device when run by root.
            device_ = outputOf("losetup -f --show " + quotedPath(image));
            mounted_ =
                !device_.empty() && run("mount.exfat-fuse " + device_ + " " + quotedPath(root));
        } else {
            mounted_ = run("mount -o loop " + quotedPath(image) + " " + quotedPath(root));
        }
        return mounted_;
    }

    void unmount() {
        if (mounted_) {
            ::sync();
            for (int attempt = 0; attempt < 50 && !run("umount " + quotedPath(root)); ++attempt) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            mounted_ = false;
        }
        if (!device_.empty()) {
            run("losetup -d " + device_);
            device_.clear();
        }
    }

    // A fresh file system in the image: fusefat loops for ever in a folder where many files
    // of long names were created and removed, so the FUSE kinds start each round anew.
    void renew() {
        unmount();
        ASSERT_TRUE(run(std::string(kind_.mkfs) + " " + quotedPath(image)) && mount());
    }

    void remount() {
        unmount();
        ASSERT_TRUE(mount()) << "could not mount " << kind_.name << " again";
    }

    // The working folder on it (ext4 has its lost+found at the top).
    fs::path folder() const {
        fs::create_directories(root / "praxis");
        return root / "praxis";
    }

    // Everything on the file system written out, as the pair laid out before a save is.
    void syncAll() const {
        const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
        ::syncfs(fd);
        ::close(fd);
    }

    // The power is cut: the file system stops, what was not on disk is lost.
    void cutPower() const {
        const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
        std::uint32_t flag = kNoLogFlush;
        EXPECT_EQ(::ioctl(fd, kShutdown, &flag), 0) << std::strerror(errno);
        ::close(fd);
    }

    TempDir dir;
    fs::path image = dir / "disk.img";
    fs::path root = dir / "mnt";

private:
    const Kind& kind_;
    bool mounted_ = false;
    std::string device_;  // the loop device of a FUSE driver that wants one
};

// One patient's pair in the mounted folder; the recording's bytes name the patient.
struct Pair {
    fs::path data, audio;
    std::string padding = std::string(200 * 1024, '.');

    explicit Pair(const fs::path& folder)
        : data(folder / "TinnitusDaten.csv"), audio(folder / "MeinTinnitus.wav") {}

    void save(const std::string& patient) const {
        writeFilePair(data, "Vorname;" + patient + "\n", audio, patient + padding);
    }
    void lay(const std::string& patient) const {
        writeBytes(data, "Vorname;" + patient + "\n");
        writeBytes(audio, patient + padding);
    }
    // "Alt", "Neu", "" for none, or what is mixed.
    std::string patient() const {
        const bool hasData = fs::exists(data), hasAudio = fs::exists(audio);
        if (!hasData && !hasAudio) return "";
        const std::string d = hasData ? readBytes(data) : "-";
        const std::string a = hasAudio ? readBytes(audio) : "-";
        for (const std::string name : {"Alt", "Neu"}) {
            if (d == "Vorname;" + name + "\n" && a == name + padding) return name;
        }
        return "gemischt: " + d.substr(0, 20) + " / " + a.substr(0, 8);
    }
    std::set<std::string> names() const {
        std::set<std::string> all;
        for (const auto& entry : fs::directory_iterator(data.parent_path())) {
            all.insert(entry.path().filename().string());
        }
        return all;
    }
};

const std::set<std::string> kPairNames{"TinnitusDaten.csv", "MeinTinnitus.wav"};

// Saves "Neu" over "Alt" in a child process, which `atStep` may stop at a step of the save
// (it runs before each write, flush, link, rename and removal). Returns whether the child
// reported success, or nothing where it never reached the step (the save was complete).
template <typename AtStep>
std::optional<bool> saveInChild(const Pair& pair, int step, AtStep atStep) {
    int report[2];
    if (::pipe(report) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDERR_FILENO);
        bool reached = false;
        faults::beforeStep = [&, count = 0](const char*, const char*) mutable {
            if (++count == step) {
                reached = true;
                atStep();
            }
            return 0;
        };
        char outcome = 'f';
        try {
            pair.save("Neu");
            outcome = 's';
        } catch (const std::exception&) {
        }
        faults::beforeStep = nullptr;
        if (!reached) outcome = 'c';
        (void)!::write(report[1], &outcome, 1);
        ::_exit(0);
    }
    ::close(report[1]);
    char outcome = 0;
    const bool told = ::read(report[0], &outcome, 1) == 1;
    ::close(report[0]);
    ::waitpid(child, nullptr, 0);
    if (told && outcome == 'c') return std::nullopt;
    return told && outcome == 's';
}

class RealDisk : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override {
        const std::string why = disk.make();
        if (!why.empty()) GTEST_SKIP() << GetParam().name << ": " << why;
    }

    // The next start in the folder, then what it must find.
    void startAndCheck(const Pair& pair, bool saved, const std::string& story) {
        recoverInterruptedPair(pair.data, pair.audio);
        const std::string patient = pair.patient();
        EXPECT_TRUE(patient == "Alt" || patient == "Neu") << story << ": " << patient;
        if (saved) {
            EXPECT_EQ(patient, "Neu") << story << ": the save said success";
        }
        EXPECT_EQ(pair.names(), kPairNames) << story << ": names of the save left";
    }

    Disk disk{GetParam()};
};

// A stick: the first save, and every one after it.
TEST_P(RealDisk, SavesAgainAndAgain) {
    const Pair pair(disk.folder());
    for (const std::string patient : {"Alt", "Neu", "Alt", "Neu"}) {
        SCOPED_TRACE(patient);
        ASSERT_NO_THROW(pair.save(patient));
        EXPECT_EQ(pair.patient(), patient);
        EXPECT_EQ(pair.names(), kPairNames);
    }
}

TEST_P(RealDisk, ASaveKilledAtEachStepLeavesOnePatientsPairOnceStarted) {
    const Pair pair(disk.root / "praxis");
    int steps = 0;
    for (int step = 1; step < 200; ++step) {
        SCOPED_TRACE("killed at step " + std::to_string(step));
        if (GetParam().fuse) disk.renew();
        disk.folder();
        pair.lay("Alt");
        const auto saved = saveInChild(pair, step, [] { ::raise(SIGKILL); });
        if (!saved) {
            steps = step - 1;
            break;
        }
        startAndCheck(pair, *saved, "killed at step " + std::to_string(step));
    }
    EXPECT_GT(steps, 10) << "the save was never killed part-way";
    std::cout << GetParam().name << ": a pair save has " << steps << " steps, killed at each\n";
}

TEST_P(RealDisk, APowerCutAtEachStepLeavesOnePatientsPair) {
    if (!GetParam().powerCut) GTEST_SKIP() << GetParam().name << " has no shutdown ioctl";
    const Pair pair(disk.folder());
    int steps = 0;
    for (int step = 1; step < 200; ++step) {
        const std::string story = "power cut at step " + std::to_string(step);
        SCOPED_TRACE(story);
        pair.lay("Alt");
        disk.syncAll();
        const auto saved = saveInChild(pair, step, [&] { disk.cutPower(); });
        disk.remount();
        if (!saved) {
            steps = step - 1;
            break;
        }
        startAndCheck(pair, *saved, story);
    }
    EXPECT_GT(steps, 10);
    std::cout << GetParam().name << ": power cut at each of " << steps << " steps of a save\n";
}

// The power goes soon after "Daten erfolgreich gespeichert": the new pair stays.
TEST_P(RealDisk, APowerCutAfterTheSuccessKeepsTheNewPair) {
    if (!GetParam().powerCut) GTEST_SKIP() << GetParam().name << " has no shutdown ioctl";
    const Pair pair(disk.folder());
    for (const int afterMs : {0, 500, 2000}) {
        const std::string story = "power cut " + std::to_string(afterMs) + " ms after success";
        SCOPED_TRACE(story);
        pair.lay("Alt");
        disk.syncAll();
        ASSERT_NO_THROW(pair.save("Neu"));
        std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
        disk.cutPower();
        disk.remount();
        startAndCheck(pair, true, story);
    }
}

INSTANTIATE_TEST_SUITE_P(Each, RealDisk, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelvaro::testing
