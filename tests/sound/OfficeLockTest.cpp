// A data file open in LibreOffice or OpenOffice (their lock file beside it) keeps the
// pair as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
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

// Fields are separated by commas; the refusal message is expected to quote the first as the user
// and the third as the computer.
const char* const kLockContent =
    "Erika Muster,erika,praxis-pc,17.12.2026 10:00,file:///home/erika/.config/libreoffice/4;";

TEST(OfficeLock, ALockFileBesideEitherFileStopsThePairSave) {
    struct Case {
        const char* what;
        // Only returns the path; the loop below creates the file there.
        std::function<fs::path(const TempDir&)> arrange;  // -> where the lock file is
        bool refused;
    };
    const Case cases[] = {
        {"beside the data file",
         [](const TempDir& d) { return d / ".~lock.TinnitusDaten.csv#"; }, true},
        {"beside the recording",
         [](const TempDir& d) { return d / ".~lock.MeinTinnitus.wav#"; }, true},
        {"an empty lock file, as one cut off while written",
         [](const TempDir& d) { return d / ".~lock.TinnitusDaten.csv#"; }, true},
        {"another file's lock", [](const TempDir& d) { return d / ".~lock.Andere.csv#"; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so no lock file carries over to the next.
        TempDir dir;
        writeBytes(dir / "TinnitusDaten.csv", "alte Daten");
        writeBytes(dir / "MeinTinnitus.wav", "alter Klang");
        const fs::path lock = c.arrange(dir);
        // The label decides the content: rewording a label that starts with "an empty" would turn
        // that case into an ordinary lock.
        writeBytes(lock, std::string(c.what).starts_with("an empty") ? "" : kLockContent);
        try {
            writeFilePair(dir / "TinnitusDaten.csv", "neue Daten", dir / "MeinTinnitus.wav",
                          "neuer Klang");
            EXPECT_FALSE(c.refused) << "saved beside " << lock;
        } catch (const std::runtime_error& error) {
            EXPECT_TRUE(c.refused) << error.what();
            const std::string what = error.what();
            // The user must learn which file to delete, so the message has to name the lock file.
            EXPECT_NE(what.find(lock.filename().string()), std::string::npos) << what;
            EXPECT_NE(what.find("Sperrdatei löschen"), std::string::npos) << what;
            // An empty lock file still blocks the save, but it has no owner to name.
            if (!std::string(c.what).starts_with("an empty")) {
                EXPECT_NE(what.find("(von Erika Muster auf praxis-pc)"), std::string::npos) << what;
            }
        }
        // Both files are checked in each case: a refusal that came after the first write would
        // leave new data beside the old recording.
        EXPECT_EQ(readBytes(dir / "TinnitusDaten.csv"), c.refused ? "alte Daten" : "neue Daten");
        EXPECT_EQ(readBytes(dir / "MeinTinnitus.wav"), c.refused ? "alter Klang" : "neuer Klang");
        // The lock belongs to the office program, so saving neither removes nor alters it.
        EXPECT_EQ(readBytes(lock), std::string(c.what).starts_with("an empty") ? "" : kLockContent);
        // The pair and the lock; a temporary file left behind would be a fourth entry.
        EXPECT_EQ(dir.entryCount(), 3u);
    }
}

#ifndef _WIN32
// The office program puts its lock beside the real file, so looking only beside the link would
// miss it.
TEST(OfficeLock, ALockBesideTheFileALinkLeadsToStopsTheSave) {
    TempDir dir;
    fs::create_directory(dir / "daten");
    writeBytes(dir / "daten" / "patient.csv", "alte Daten");
    // The relative target is resolved from the link's own folder.
    fs::create_symlink("daten/patient.csv", dir / "TinnitusDaten.csv");
    writeBytes(dir / "daten" / ".~lock.patient.csv#", kLockContent);
    EXPECT_THROW(writeFilePair(dir / "TinnitusDaten.csv", "neue Daten", dir / "MeinTinnitus.wav",
                               "neuer Klang"),
                 std::runtime_error);
    EXPECT_EQ(readBytes(dir / "daten" / "patient.csv"), "alte Daten");
    // There was no recording before, and the refused save must not create one.
    EXPECT_FALSE(fs::exists(dir / "MeinTinnitus.wav"));
}
#endif

}  // namespace
}  // namespace zelvaro
