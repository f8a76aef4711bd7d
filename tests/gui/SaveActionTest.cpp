/*
 * These tests press the save button of the real window in a temporary folder and compare what the
 * save leaves behind: the lines in the feedback panel, the trace, standard error and the bytes of
 * the two files. The names, comment and sliders are set through the widgets first, so each save
 * runs the way a user starts it. The tests that fail on purpose put an obstacle in place before
 * the click and then check that older files are untouched and that the panel ends with the general
 * message followed by its cause. takeTrace() hands over the trace and empties it, so it is called
 * just before a click to leave only that click's lines for the comparison.
 */
#include <QTextBlock>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#ifdef _WIN32
#include <windows.h>
#endif

#include "PlatformText.h"
#include "ReadableColours.h"
#include "SaveLock.h"
#ifndef _WIN32
#include "TestLocale.h"
#include "WithoutFileAccessOverride.h"
#endif
#include "WindowFixture.h"

namespace zelvaro::testing {
namespace {

using SaveAction = WindowTest;

// For expected text that stays UTF-8 on every platform: only the line ends may differ, so
// toPlatformText, which follows the system's encoding, is not used here.
std::string withCrLfOnWindows(const std::string& text) {
#ifdef _WIN32
    return withCrLf(text);
#else
    return text;
#endif
}

// The panel must show these two texts character for character; a reworded message in the window
// has to be changed here too.
const char* const kWaitMessage =
    "Speichere Sound als '.wav'-Datei. Das kann ca. 10 Sekunden dauern. Bitte warten...";
const char* const kFailure = "Fehlgeschlagener Speicherversuch! Bitte schließe Microsoft Excel.";

TEST_F(SaveAction, OnlyOneNameIsRefusedAndNothingHappens) {
    // The sound is started first, so that a refused save that stopped it would be noticed at the
    // isActive() check below.
    click(window.untenButtonPlay);
    QTest::keyClicks(window.untenEntryVorname, "Erika");
    takeTrace();
    click(window.untenButtonSpeichern);
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{
                               "button speichern pressed",
                               "fehlgeschlagener Speicherversuch - Keine Eingaben gemacht"}));
    EXPECT_EQ(panelLines().last(), "Fehlgeschlagener Speicherversuch! Erst Namen links eintragen.");
    EXPECT_TRUE(sound.sound_obj.isActive()) << "the refused save stopped the sound";
    EXPECT_EQ(dir.entryCount(), 0u);
    // The typed name is still only in its entry: a refused save must not carry half a patient into
    // the data.
    EXPECT_EQ(tinnitus.vorname, "");
    click(window.untenButtonStop);
}

TEST_F(SaveAction, BothNamesWriteBothFiles) {
    // The same slider position ends up as different numbers in the file: 29 becomes 0.29 for the
    // tone but 0.029 for the noise, whose full scale is a tenth.
    window.linksScaleLautstärke->setValue(29);
    window.rechtsScaleRauschenLautstärke->setValue(29);
    settle();
    click(window.untenButtonPlay);
    QTest::keyClicks(window.untenEntryVorname, "J");
    // The umlaut has no key code of its own here; the entry takes it from the text that the key
    // event carries.
    QTest::sendKeyEvent(QTest::Click, window.untenEntryVorname, Qt::Key_unknown, QString("ü"),
                        Qt::NoModifier);
    QTest::keyClicks(window.untenEntryVorname, "rgen");
    QTest::keyClicks(window.untenEntryNachname, " ");  // blanks count as a name
    QTest::keyClicks(window.untenTextKommentar, "Zeile eins");
    QTest::keyClick(window.untenTextKommentar, Qt::Key_Return);
    QTest::keyClicks(window.untenTextKommentar, "Zeile zwei");
    takeTrace();
    click(window.untenButtonSpeichern);
    settle();

    // mid(1) leaves out the line that PLAY wrote, so the comparison starts with the stop that the
    // save causes.
    EXPECT_EQ(panelLines().mid(1),
              (QStringList{"Stoppe Audioausgabe", kWaitMessage,
                           "Daten erfolgreich gespeichert. Siehe: MeinTinnitus.wav"}));
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{
                               "button speichern pressed", "button stop press",
                               "Sound wird als .wav-Datei gespeichert. Bitte warten...",
                               "Der Vorgang kann ca. 10 Sekunden dauern", "Speichern beendet."}));
    EXPECT_FALSE(sound.sound_obj.isActive());
    EXPECT_TRUE(sound.mute);
    const std::string data = readBytes(dir / "TinnitusDaten.csv");
    // The expected text is spelled as UTF-8 bytes and then converted, so the same literal holds
    // under any system encoding that has the letters.
    EXPECT_TRUE(data.starts_with(toPlatformText(
        "Vorname;J\xC3\xBCrgen\nNachname; \nlinke Frequenz;0.0\nlinke Lautst\xC3\xA4rke;0.29\n")))
        << data;
    EXPECT_NE(data.find(toPlatformText("\nrechtes Rauschen Lautst\xC3\xA4rke;0.029\n")),
              std::string::npos)
        << data;
    // Line breaks inside the comment are written as they are, and an empty line closes the file
    // after the last one.
    EXPECT_TRUE(data.ends_with(toPlatformText("\nKommentar;Zeile eins\nZeile zwei\n\n"))) << data;
    EXPECT_EQ(std::filesystem::file_size(dir / "MeinTinnitus.wav"), 529244u);
    // Two entries and no more: neither a temporary file nor a lock file may remain beside the
    // pair.
    EXPECT_EQ(dir.entryCount(), 2u);
}

TEST_F(SaveAction, EmptyCommentEndsTheFileWithAnEmptyLine) {
    QTest::keyClicks(window.untenEntryVorname, "A");
    QTest::keyClicks(window.untenEntryNachname, "B");
    click(window.untenButtonSpeichern);
    EXPECT_EQ(panelLines().last(), "Daten erfolgreich gespeichert. Siehe: MeinTinnitus.wav");
    // Ties the file to datenText(): only encoding and line ends may differ between the two.
    EXPECT_EQ(readBytes(dir / "TinnitusDaten.csv"), toPlatformText(tinnitus.datenText()));
    EXPECT_TRUE(tinnitus.datenText().ends_with("\nKommentar;\n\n"));
}

TEST_F(SaveAction, ANameTheSystemsEncodingLacksIsSavedInUtf8AndSaidSo) {
#ifndef _WIN32
    // Windows runs these tests with Windows-1252, as on a German Windows; Linux gets its
    // counterpart, a Latin-1 locale.
    const Locale latin1("de_DE.ISO-8859-1", "de_DE", "ISO-8859-1");
    ASSERT_TRUE(latin1.active()) << "no locale de_DE.ISO-8859-1 (Debian package 'locales')";
#endif
    // The literal is split before the "e" because e is a hexadecimal digit: unsplit, \x9Fe would
    // be read as one escape.
    QTest::sendKeyEvent(QTest::Click, window.untenEntryVorname, Qt::Key_unknown,
                        QString::fromUtf8("Ay\xC5\x9F" "e"), Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Click, window.untenEntryNachname, Qt::Key_unknown,
                        QString::fromUtf8("Y\xC4\xB1lmaz"), Qt::NoModifier);
    click(window.untenButtonSpeichern);
    EXPECT_EQ(panelLines().last(), "Daten erfolgreich gespeichert. Siehe: MeinTinnitus.wav");
    const std::string data = readBytes(dir / "TinnitusDaten.csv");
    // The byte order mark comes once, before the first line, and tells a reader that this file is
    // not in the system's encoding.
    EXPECT_TRUE(data.starts_with("\xEF\xBB\xBF" +
                                 withCrLfOnWindows("Vorname;Ay\xC5\x9F" "e\nNachname;Y\xC4\xB1lmaz\n"
                                                   "linke Frequenz;0.0\nlinke Lautst\xC3\xA4rke;")))
        << data;
    // The note on standard error gives the character that forced UTF-8; the panel still reports a
    // plain success.
    EXPECT_NE(errors().find("'TinnitusDaten.csv' ist UTF-8 mit Byte-Order-Mark: Das Zeichen "
                            "'\xC5\x9F' (U+015F)"),
              std::string::npos)
        << errors();
    EXPECT_EQ(dir.entryCount(), 2u);
}

TEST_F(SaveAction, UnopenableDataFileReportsOneFailureAndWritesNoSound) {
    // A folder under the file's name blocks the save for any account, root included, which file
    // permissions would not.
    std::filesystem::create_directory(dir / "TinnitusDaten.csv");
    writeBytes(dir / "MeinTinnitus.wav", "old sound");
    QTest::keyClicks(window.untenEntryVorname, "A");
    QTest::keyClicks(window.untenEntryNachname, "B");
    click(window.untenButtonSpeichern);
    const QStringList lines = panelLines();
    // Nothing was played before, so the panel holds the save's four lines alone and their indexes
    // match the block numbers used below.
    ASSERT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.mid(0, 3), (QStringList{"Stoppe Audioausgabe", kWaitMessage, kFailure}));
    EXPECT_TRUE(lines[3].startsWith("Speichern fehlgeschlagen: ")) << lines[3].toStdString();
    EXPECT_TRUE(lines[3].contains("TinnitusDaten.csv")) << lines[3].toStdString();
    for (const int line : {2, 3}) {
        // The colours belong to the text rather than the widget, so they are read from the first
        // fragment of each line's block.
        const QTextCharFormat failure = window.untenFeedbackText->document()
                                            ->findBlockByNumber(line)
                                            .begin()
                                            .fragment()
                                            .charFormat();
        EXPECT_EQ(failure.foreground().color(), QColor("white")) << line;
        EXPECT_EQ(failure.background().color(), readableColour("red")) << line;
    }
    EXPECT_EQ(readBytes(dir / "MeinTinnitus.wav"), "old sound");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "TinnitusDaten.csv"));
    EXPECT_EQ(dir.entryCount(), 2u) << "temporary file left behind";

    // The window carries on: a later save works once the way is clear.
    std::filesystem::remove(dir / "TinnitusDaten.csv");
    // The names are still in their entries, so a second click is enough to save.
    click(window.untenButtonSpeichern);
    EXPECT_EQ(panelLines().last(), "Daten erfolgreich gespeichert. Siehe: MeinTinnitus.wav");
}

// A save refused before any file changes (LibreOffice has the data file open, a folder
// stands in the recording's way): no recording is made, so no trace line says one is.
TEST_F(SaveAction, ASaveRefusedAtOnceMakesNoRecordingAndSaysNone) {
    // Each entry builds one obstacle; the loop runs a save against it and clears it away again.
    const std::function<void()> refusals[] = {
        [&] {
            writeBytes(dir / "TinnitusDaten.csv", "alt");
            writeBytes(dir / ".~lock.TinnitusDaten.csv#", "Erika Muster,erika,praxis-pc,,;");
        },
        [&] { std::filesystem::create_directory(dir / "MeinTinnitus.wav"); },
    };
    QTest::keyClicks(window.untenEntryVorname, "A");
    QTest::keyClicks(window.untenEntryNachname, "B");
    for (const auto& refuse : refusals) {
        refuse();
        // The test takes an unchanged play position as the sign that no sound was generated for a
        // recording.
        const long long position = sound.start_idx.load();
        takeTrace();
        click(window.untenButtonSpeichern);
        EXPECT_EQ(takeTrace(), (std::vector<std::string>{"button speichern pressed",
                                                         "button stop press"}));
        EXPECT_EQ(panelLines().at(panelLines().size() - 2), kFailure);
        EXPECT_EQ(sound.start_idx.load(), position) << "a recording was made";
        // remove_all accepts a file, a folder or a missing name, so one list serves both rounds.
        // Without it the second round would still be stopped by the first round's lock file.
        for (const char* name : {"TinnitusDaten.csv", ".~lock.TinnitusDaten.csv#", "MeinTinnitus.wav"}) {
            std::filesystem::remove_all(dir / name);
        }
    }
}

// The data file and the recording are one pair: a recording that cannot be made (here a
// sample beyond 16 bits) leaves the previous patient's data file too.
TEST_F(SaveAction, ARecordingThatFailsLeavesThePreviousPatientsPair) {
    QTest::keyClicks(window.untenEntryVorname, "Erika");
    QTest::keyClicks(window.untenEntryNachname, "Muster");
    click(window.untenButtonSpeichern);
    ASSERT_EQ(panelLines().last(), "Daten erfolgreich gespeichert. Siehe: MeinTinnitus.wav");
    const std::string data = readBytes(dir / "TinnitusDaten.csv");
    const std::string recording = readBytes(dir / "MeinTinnitus.wav");

    // keyClicks adds to what the entry holds, so without clear() the new name would be appended to
    // the old one.
    window.untenEntryVorname->clear();
    QTest::keyClicks(window.untenEntryVorname, "Max");
    // By the scaling seen above, full volume is 1.0 for the tone and 0.1 for the noise. Their sum
    // can reach past 1.0, which no 16-bit sample can hold.
    window.linksScaleLautstärke->setValue(100);
    window.linksScaleFrequenz->setValue(1.0);
    window.linksScaleRauschenLautstärke->setValue(100);
    settle();
    click(window.untenButtonSpeichern);
    EXPECT_EQ(panelLines().at(panelLines().size() - 2), kFailure);
    EXPECT_TRUE(panelLines().last().contains("Abtastwert")) << panelLines().last().toStdString();
    EXPECT_EQ(readBytes(dir / "TinnitusDaten.csv"), data) << "the new patient's data file";
    EXPECT_EQ(readBytes(dir / "MeinTinnitus.wav"), recording);
    EXPECT_EQ(dir.entryCount(), 2u);
}

// Another window's save that does not end: this save gives up after about two seconds with
// the cause, and the window answers events all the while.
TEST_F(SaveAction, WaitsForAnotherSaveAnsweringAndThenSaysWhy) {
    QTest::keyClicks(window.untenEntryVorname, "Erika");
    QTest::keyClicks(window.untenEntryNachname, "Muster");
    // Held until the test ends, so the save cannot get the lock by waiting longer.
    const SaveLock otherWindow(kDatenDatei, kAufnahmeDatei);
    int answered = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++answered; });
    // The timer only fires while events are processed. Two seconds have room for about 40 ticks of
    // 50 ms; asking for 20 leaves a slow machine some slack.
    ticker.start(50);
    click(window.untenButtonSpeichern);
    ticker.stop();
    EXPECT_EQ(panelLines().at(panelLines().size() - 2), kFailure);
    EXPECT_TRUE(panelLines().last().contains("Ein anderes Fenster speichert gerade"))
        << panelLines().last().toStdString();
    EXPECT_NE(errors().find("Ein anderes Fenster speichert gerade"), std::string::npos) << errors();
    EXPECT_GE(answered, 20) << "the window did not answer while it waited";
    EXPECT_EQ(dir.entryCount(), 0u);
}

// Every failure shows the one message, then its cause on a line of its own: the same line
// as on standard error, naming the file and the reason.
TEST_F(SaveAction, AFailedSaveShowsItsCauseAfterTheMessage) {
    struct Case {
        const char* what;
        // The returned function takes back what would outlast the case, such as an open handle or
        // a folder's mode.
        std::function<std::function<void()>(MainWindow&, const TempDir&)> arrange;  // -> undo
        const char* file;
        std::string cause;
    };
    const auto nothing = [] {};
    const std::vector<Case> cases = {
        {"a directory in the data file's way",
         [&](MainWindow&, const TempDir& d) {
             std::filesystem::create_directory(d / "TinnitusDaten.csv");
             return nothing;
         },
         "TinnitusDaten.csv", "sondern ein Ordner"},
        {"a directory in the sound file's way",
         [&](MainWindow&, const TempDir& d) {
             std::filesystem::create_directory(d / "MeinTinnitus.wav");
             return nothing;
         },
         "MeinTinnitus.wav", "sondern ein Ordner"},
        {"the data file open in LibreOffice (its lock file beside it)",
         [&](MainWindow&, const TempDir& d) {
             writeBytes(d / "TinnitusDaten.csv", "alt");
             // The cause expected below is put together from this line's first and third fields,
             // the user and the machine.
             writeBytes(d / ".~lock.TinnitusDaten.csv#",
                        "Erika Muster,erika,praxis-pc,17.12.2026 10:00,"
                        "file:///home/erika/.config/libreoffice/4;");
             return nothing;
         },
         ".~lock.TinnitusDaten.csv#", "(von Erika Muster auf praxis-pc)"},
#ifdef _WIN32
        {"the data file held open without sharing, as a spreadsheet holds it",
         [&](MainWindow&, const TempDir& d) {
             writeBytes(d / "TinnitusDaten.csv", "alt");
             // A share mode of 0 makes every other attempt to open the file fail until the handle
             // is closed.
             const HANDLE held =
                 CreateFileW((d / "TinnitusDaten.csv").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
             EXPECT_NE(held, INVALID_HANDLE_VALUE) << GetLastError();
             return std::function<void()>([held] { CloseHandle(held); });
         },
         "TinnitusDaten.csv", ""},
#else
        {"a read-only folder",
         [&](MainWindow&, const TempDir& d) {
             std::filesystem::permissions(d.path(), static_cast<std::filesystem::perms>(0555));
             // Root writes anywhere; without that privilege the folder's mode holds for
             // it too, as for any clinician's account.
             auto asUser = std::make_shared<WithoutFileAccessOverride>();
             // The privilege is given back first, then the folder's mode. std::function needs a
             // copyable target, which the shared_ptr provides, and d stays valid because undo runs
             // while the case's folder still exists.
             return std::function<void()>([asUser, &d]() mutable {
                 asUser.reset();
                 std::filesystem::permissions(d.path(), std::filesystem::perms::owner_all);
             });
         },
         "TinnitusDaten.csv", std::strerror(EACCES)},
#endif
        // Last: the sliders stay where it puts them.
        {"a sample out of range",
         [&](MainWindow& w, const TempDir&) {
             w.linksScaleLautstärke->setValue(100);
             w.linksScaleFrequenz->setValue(1.0);
             w.linksScaleRauschenLautstärke->setValue(100);
             return nothing;
         },
         "MeinTinnitus.wav", "Abtastwert"},
    };
    QTest::keyClicks(window.untenEntryVorname, "A");
    QTest::keyClicks(window.untenEntryNachname, "B");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir here;
        // The save writes to the current folder, so changing it gives each case an empty place of
        // its own.
        std::filesystem::current_path(here.path());
        const auto undo = c.arrange(window, here);
        // A failed save can write four lines, so the third case would pass the limit and lose
        // lines midway. Text and counter are reset together to keep them in step.
        window.untenFeedbackText->clear();  // the panel starts afresh after 11 lines
        window.lineCounter = 0;
        settle();
        // errors() keeps growing over the cases; this length marks where the present one begins.
        const std::size_t before = errors().size();
        click(window.untenButtonSpeichern);
        // Undone before any check, because a failing ASSERT leaves the function at once and would
        // skip it.
        undo();
        // The process must leave the case's folder before that is removed at the end of the round.
        std::filesystem::current_path(dir.path());
        const QStringList lines = panelLines();
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(lines.at(lines.size() - 2), kFailure);
        std::string written = errors().substr(before);
        // One line that names the file and the cause, shown in the panel as it is.
        EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1) << written;
        EXPECT_NE(written.find(c.file), std::string::npos) << written;
        EXPECT_NE(written.find(c.cause), std::string::npos) << written;
        // The panel line has no line end, so it is cut off here; pop_back on an empty string would
        // be undefined.
        if (!written.empty()) written.pop_back();
        EXPECT_EQ(lines.last().toStdString(), written);
    }
}

}  // namespace
}  // namespace zelvaro::testing
