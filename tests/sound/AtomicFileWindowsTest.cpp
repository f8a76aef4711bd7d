// The file writer on Windows, where another program (typically a spreadsheet) may hold the
// file open and the file system keeps attributes rather than POSIX modes.
#include <gtest/gtest.h>
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>

#include "AtomicFile.h"
#include "TempDir.h"

namespace zelvaro {
namespace {

namespace fs = std::filesystem;
using testing::readBytes;
using testing::TempDir;
using testing::writeBytes;

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

class WindowsFile : public ::testing::Test {
protected:
    void TearDown() override { release(); }

    // Closes the other program's handle and clears the file's attributes.
    void release() {
        if (held_ != INVALID_HANDLE_VALUE) {
            CloseHandle(held_);
            held_ = INVALID_HANDLE_VALUE;
        }
        SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    }

    // Opens the file as another program would, sharing only `share` with others.
    void holdOpen(DWORD share) {
        held_ = CreateFileW(file.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held_, INVALID_HANDLE_VALUE) << GetLastError();
    }

    DWORD attributes() const { return GetFileAttributesW(file.c_str()); }

    TempDir dir;
    fs::path file = dir / "TinnitusDaten.csv";

private:
    HANDLE held_ = INVALID_HANDLE_VALUE;
};

TEST_F(WindowsFile, CreatesAMissingFile) {
    writeFileAtomically(file, "neu\r\n");
    EXPECT_EQ(readBytes(file), "neu\r\n");
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"TinnitusDaten.csv"});
}

TEST_F(WindowsFile, ReplacesTheOldFileWholeAndKeepsItsAttributes) {
    writeBytes(file, std::string(4096, 'x'));
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_HIDDEN));
    writeFileAtomically(file, "neu");
    EXPECT_EQ(readBytes(file), "neu");
    EXPECT_NE(attributes() & FILE_ATTRIBUTE_HIDDEN, 0u) << "attributes not kept";
    writeFileAtomically(file, "noch neuer");
    EXPECT_EQ(readBytes(file), "noch neuer");
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"TinnitusDaten.csv"});
}

// A file another program has open, or one marked read-only, stays as it was; the error
// names it, and no temporary file is left.
TEST_F(WindowsFile, AFileThatCannotBeReplacedStaysAsItWas) {
    const struct {
        const char* name;
        DWORD share;  // of the other program's handle, or none held
        DWORD attributes;
    } cases[] = {
        {"open, shared without delete", FILE_SHARE_READ | FILE_SHARE_WRITE, 0},
        {"open, not shared", 0, 0},
        {"read-only", ~DWORD{0}, FILE_ATTRIBUTE_READONLY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        release();
        writeBytes(file, "alt\r\n");
        if (c.attributes != 0) {
            ASSERT_TRUE(SetFileAttributesW(file.c_str(), c.attributes));
        }
        if (c.share != ~DWORD{0}) {
            holdOpen(c.share);
        }
        try {
            writeFileAtomically(file, "neu\r\n");
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find("TinnitusDaten.csv"), std::string::npos)
                << error.what();
        }
        release();  // the file cannot be read while held without sharing
        EXPECT_EQ(readBytes(file), "alt\r\n");
        EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"TinnitusDaten.csv"});
    }
}

// The pair: while a spreadsheet holds the recording open, the data file is not replaced
// either, so the two still belong to one patient; once it lets go, both are saved.
TEST_F(WindowsFile, APairWhoseSecondFileIsHeldOpenKeepsTheOldPair) {
    const fs::path audio = dir / "MeinTinnitus.wav";
    writeBytes(file, "Vorname;Alt\r\n");
    writeBytes(audio, "Alt");
    const HANDLE held = CreateFileW(audio.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_THROW(writeFilePair(file, "Vorname;Neu\r\n", audio, "Neu"), std::runtime_error);
    CloseHandle(held);
    EXPECT_EQ(readBytes(file), "Vorname;Alt\r\n");
    EXPECT_EQ(readBytes(audio), "Alt");
    EXPECT_EQ(namesIn(dir.path()),
              (std::set<std::string>{"MeinTinnitus.wav", "TinnitusDaten.csv"}));
    writeFilePair(file, "Vorname;Neu\r\n", audio, "Neu");
    EXPECT_EQ(readBytes(file), "Vorname;Neu\r\n");
    EXPECT_EQ(readBytes(audio), "Neu");
    EXPECT_EQ(namesIn(dir.path()),
              (std::set<std::string>{"MeinTinnitus.wav", "TinnitusDaten.csv"}));
}

TEST_F(WindowsFile, ADirectoryInTheWayStays) {
    fs::create_directory(file);
    try {
        writeFileAtomically(file, "neu");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        // German words of ours, not the C runtime's English.
        EXPECT_NE(std::string(error.what()).find("sondern ein Ordner"), std::string::npos)
            << error.what();
        EXPECT_EQ(std::string(error.what()).find("directory"), std::string::npos) << error.what();
    }
    EXPECT_TRUE(fs::is_directory(file));
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"TinnitusDaten.csv"});
}

// Another program (a viewer, an indexer, a backup or sync client) holds the data file open
// with each share mode; then the save, then the next start with the handle still open,
// then one after it has closed. With delete sharing the save succeeds and its old file's
// name stays until the handle closes; the start keeps the new pair and says nothing. Without
// it, the old pair stays whole and nothing of the save is left.
TEST_F(WindowsFile, APairBesideAnotherProgramsHandleSurvivesTheNextStart) {
    const struct {
        const char* name;
        DWORD share;
        bool saves;
    } cases[] = {
        {"read and delete sharing", FILE_SHARE_READ | FILE_SHARE_DELETE, true},
        {"read sharing", FILE_SHARE_READ, false},
        {"no sharing", 0, false},
    };
    const fs::path audio = dir / "MeinTinnitus.wav";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        release();
        writeBytes(file, "Vorname;Alt\r\n");
        writeBytes(audio, "Alt");
        holdOpen(c.share);
        bool saved = false;
        try {
            writeFilePair(file, "Vorname;Neu\r\n", audio, "Neu");
            saved = true;
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find("anderen Programm benutzt"), std::string::npos)
                << error.what();
        }
        EXPECT_EQ(saved, c.saves);
        const std::string patient = c.saves ? "Neu" : "Alt";
        ::testing::internal::CaptureStderr();
        recoverInterruptedPair(file, audio);  // the next start, the handle still open
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(readBytes(audio), patient);
        release();
        recoverInterruptedPair(file, audio);  // a start after the handle has closed
        EXPECT_EQ(readBytes(file), "Vorname;" + patient + "\r\n");
        EXPECT_EQ(readBytes(audio), patient);
        EXPECT_EQ(namesIn(dir.path()),
                  (std::set<std::string>{"MeinTinnitus.wav", "TinnitusDaten.csv"}));
    }
}

// The save's own names are longer than the file's: a folder whose path is 230 to 259
// characters long holds the files, and so the save must reach its temporary names too.
TEST_F(WindowsFile, ALongFolderPathHoldsTheSavesOwnNames) {
    fs::path folder = fs::absolute(dir.path());
    while (folder.wstring().size() < 215) {
        folder /= std::wstring(std::min<std::size_t>(40, 220 - folder.wstring().size()), L'x');
    }
    fs::create_directories(folder);
    const fs::path data = folder / "TinnitusDaten.csv";
    const fs::path audio = folder / "MeinTinnitus.wav";
    ASSERT_GE(data.wstring().size(), 230u);
    ASSERT_LT(data.wstring().size(), 260u);
    writeFilePair(data, "Vorname;Alt\r\n", audio, "Alt");
    writeFilePair(data, "Vorname;Neu\r\n", audio, "Neu");
    EXPECT_EQ(readBytes(data), "Vorname;Neu\r\n");
    EXPECT_EQ(readBytes(audio), "Neu");
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{"MeinTinnitus.wav", "TinnitusDaten.csv"}));
}

// A write that fails (a full disk, a quota; here the file size limit of the run, which
// CTest sets for this test alone): the old pair and nothing of the save beside it.
TEST_F(WindowsFile, AWriteThatFailsLeavesNothingOfTheSave) {
    if (std::getenv("ZELVARO_FILE_SIZE_LIMITED") == nullptr) {
        GTEST_SKIP() << "runs where the file size is limited (ZELVARO_FILE_SIZE_LIMITED)";
    }
    const fs::path audio = dir / "MeinTinnitus.wav";
    writeBytes(file, "Vorname;Alt\r\n");
    writeBytes(audio, "Alt");
    EXPECT_THROW(writeFilePair(file, "Vorname;Neu\r\n", audio, std::string(8 << 20, 'N')),
                 std::runtime_error);
    EXPECT_EQ(readBytes(file), "Vorname;Alt\r\n");
    EXPECT_EQ(readBytes(audio), "Alt");
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"MeinTinnitus.wav", "TinnitusDaten.csv"}));
}

// The file's access list as SDDL text ("" where it cannot be read).
std::wstring accessListOf(const fs::path& file) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        return L"";
    }
    wchar_t* text = nullptr;
    std::wstring result;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
        result = text;
        LocalFree(text);
    }
    LocalFree(descriptor);
    return result;
}

// An access list of the file's own (here: protected, Everyone may read, the users group
// may do everything) goes with it to the new file.
TEST_F(WindowsFile, TheFilesOwnAccessListStaysWithIt) {
    writeBytes(file, "alt");
    PSECURITY_DESCRIPTOR wanted = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
        L"D:P(A;;FR;;;WD)(A;;FA;;;BU)", SDDL_REVISION_1, &wanted, nullptr));
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(wanted, &present, &dacl, &defaulted));
    const DWORD set = SetNamedSecurityInfoW(
        const_cast<wchar_t*>(file.c_str()), SE_FILE_OBJECT,
        DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl,
        nullptr);
    LocalFree(wanted);
    const std::wstring before = accessListOf(file);
    if (set != ERROR_SUCCESS || before.find(L"D:P") == std::wstring::npos) {
        GTEST_SKIP() << "the file system here keeps no access list (" << set << ")";
    }
    writeFileAtomically(file, "neu");
    EXPECT_EQ(readBytes(file), "neu");
    EXPECT_EQ(accessListOf(file), before);
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"TinnitusDaten.csv"});
}

// The program's messages are UTF-8 throughout, also where a name comes from the system.
TEST_F(WindowsFile, TheMessageNamesTheFileInUtf8) {
    const fs::path named = dir.path() / fs::path(u8"J\u00FCrgen \u0141\u00F3d\u017A.csv");
    fs::create_directory(named);
    try {
        writeFileAtomically(named, "neu");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what())
                      .find("J\xC3\xBCrgen \xC5\x81\xC3\xB3"
                            "d\xC5\xBA.csv"),
                  std::string::npos)
            << error.what();
    }
}

// A save in progress holds its temporary file open; only those of a killed save go, and
// only names a save makes: a user's own file that starts alike stays.
TEST_F(WindowsFile, OnlyTemporariesOfAKilledSaveOfTheSameFileAreRemoved) {
    const std::set<std::string> kept{
        "TinnitusDaten.csv.zelvaro-00000000000000b2.tmp",  // a save in progress
        "MeinTinnitus.wav.zelvaro-00000000000000c3.tmp",   // another file's
        "TinnitusDaten.csv.tmp-backup",                    // the user's own
        "TinnitusDaten.csv.zelvaro-backup.tmp",
    };
    writeBytes(dir / "TinnitusDaten.csv.zelvaro-00000000000000a1.tmp", "killed save");
    for (const std::string& name : kept) writeBytes(dir / name, "keep");
    const fs::path busy = dir / "TinnitusDaten.csv.zelvaro-00000000000000b2.tmp";
    const HANDLE handle = CreateFileW(busy.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    writeFileAtomically(file, "neu");
    CloseHandle(handle);
    EXPECT_EQ(readBytes(file), "neu");
    std::set<std::string> expected = kept;
    expected.insert("TinnitusDaten.csv");
    EXPECT_EQ(namesIn(dir.path()), expected);
}

}  // namespace
}  // namespace zelvaro
