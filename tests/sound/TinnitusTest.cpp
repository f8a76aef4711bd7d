/*
 * Checks how a Tinnitus record becomes its data file: which value lands on which line, how typed
 * text is cleaned, and how it is encoded and saved. The tests fill the record's fields and then
 * look at one of three stages: datenText for the cleaned text with bare line feeds, datenDatei for
 * the encoded bytes and a note about them, speichern for the file on disk. Tests that read the
 * file back build their expected bytes from the platform's line end and umlauts, while tests of
 * datenText compare UTF-8 with "\n" on both systems. The Windows part needs particular ANSI code
 * pages.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "PlatformText.h"
#include "TempDir.h"
#include "Tinnitus.h"

namespace zelvaro {
namespace {

using testing::readBytes;
using testing::TempDir;
using testing::writeBytes;

// What the data file holds for a line end and for the umlauts used here: on Windows the
// ANSI code page (Windows-1252 under these tests) with CR LF; on Linux the bytes as given,
// since this program never sets a locale and its texts stay UTF-8.
#ifdef _WIN32
const std::string nl = "\r\n";
const std::string ae = "\xE4";
const std::string ue = "\xFC";
#else
const std::string nl = "\n";
// Two bytes here against one on Windows, so expected lines are put together from these constants
// and not written out as literals.
const std::string ae = "\xC3\xA4";
const std::string ue = "\xC3\xBC";
#endif

TEST(Tinnitus, DefaultsAreSilenceOverTheWholeBand) {
    const Tinnitus t;
    EXPECT_EQ(t.linksFrequenz, 0.0);
    EXPECT_EQ(t.rechtsFrequenz, 0.0);
    EXPECT_EQ(t.linksLautstaerke, 0.0);
    EXPECT_EQ(t.rechtsLautstaerke, 0.0);
    EXPECT_EQ(t.linksRauschenLautstaerke, 0.0);
    EXPECT_EQ(t.rechtsRauschenLautstaerke, 0.0);
    EXPECT_EQ(t.linksRauschenUntereGrenzfrequenz, 10.0);
    EXPECT_EQ(t.rechtsRauschenUntereGrenzfrequenz, 10.0);
    EXPECT_EQ(t.linksRauschenObereGrenzfrequenz, 20000.0);
    EXPECT_EQ(t.rechtsRauschenObereGrenzfrequenz, 20000.0);
    EXPECT_EQ(t.vorname, "");
    EXPECT_EQ(t.nachname, "");
    EXPECT_EQ(t.kommentar, "");
}

// Gives each test a temporary directory, a path in it and a default record. The file itself does
// not exist until a test saves or writes it, which lets entryCount show whether a save left
// anything beside it. dir has to stay declared before file, whose initializer uses it.
class DataFile : public ::testing::Test {
protected:
    TempDir dir;
    std::filesystem::path file = dir / "TinnitusDaten.csv";
    Tinnitus t;
};

TEST_F(DataFile, DefaultsWithNamesAndEmptyComment) {
    t.vorname = "A";
    t.nachname = "B";
    // The comment brings its own line feed: this one ends the "Kommentar;" line, and the record
    // adds one empty line after it. That is why the expected lines finish with "Kommentar;" and
    // "".
    t.kommentar = "\n";
    t.speichern(file);
    const std::string lines[] = {
        "Vorname;A",
        "Nachname;B",
        "linke Frequenz;0.0",
        "linke Lautst" + ae + "rke;0.0",
        "linkes Rauschen Lautst" + ae + "rke;0.0",
        "linkes Rauschen untere Grenzfrequenz;10.0",
        "linkes Rauschen obere Grenzfrequenz;20000.0",
        "rechte Frequenz;0.0",
        "rechte Lautst" + ae + "rke;0.0",
        "rechtes Rauschen Lautst" + ae + "rke;0.0",
        "rechtes Rauschen untere Grenzfrequenz;10.0",
        "rechtes Rauschen obere Grenzfrequenz;20000.0",
        "Kommentar;",
        "",
    };
    std::string expected;
    for (const std::string& line : lines) expected += line + nl;
    EXPECT_EQ(readBytes(file), expected);
    // Just the data file: saving leaves no temporary or backup file in the directory.
    EXPECT_EQ(dir.entryCount(), 1u);
}

// Each of the constructor's ten values, all different, reaches the line of its own field.
TEST_F(DataFile, ConstructorValuesReachTheirOwnLines) {
    // The arguments go in left and right pairs (1.0 left, 2.0 right), whereas the file lists all
    // left values before the right ones. Ten different numbers make any mix-up of two fields
    // visible.
    Tinnitus made(1.0, 2.0, 0.3, 0.4, 0.05, 0.06, 70.0, 80.0, 9000.0, 10000.0);
    made.vorname = "A";
    made.nachname = "B";
    made.speichern(file);
    const std::string text = readBytes(file);
    const std::vector<std::string> lines{"linke Frequenz;1.0",
                                         "rechte Frequenz;2.0",
                                         "linke Lautst" + ae + "rke;0.3",
                                         "rechte Lautst" + ae + "rke;0.4",
                                         "linkes Rauschen Lautst" + ae + "rke;0.05",
                                         "rechtes Rauschen Lautst" + ae + "rke;0.06",
                                         "linkes Rauschen untere Grenzfrequenz;70.0",
                                         "rechtes Rauschen untere Grenzfrequenz;80.0",
                                         "linkes Rauschen obere Grenzfrequenz;9000.0",
                                         "rechtes Rauschen obere Grenzfrequenz;10000.0"};
    for (const std::string& line : lines) {
        // The line ends on both sides make this a match of the whole line: "linke Frequenz;1.0"
        // would not be found in a line that went on as 1.05.
        EXPECT_NE(text.find(nl + line + nl), std::string::npos) << line << " not in\n" << text;
    }
}

TEST_F(DataFile, ValuesInRecordUnitsAndTextsAsStored) {
    // Quotients such as 29/100 must come out as the short 0.29, without a tail of rounding digits,
    // and a whole number keeps its ".0", as in 12340.0.
    t.linksLautstaerke = 29.0 / 100.0;
    t.linksRauschenLautstaerke = 29.0 / 1000.0;
    t.rechtsFrequenz = 12.34 * 1000.0;
    t.vorname = "J\xC3\xBCrgen;M";  // umlaut and semicolon go in unchanged
    // A name of one space is written as it is, not treated as empty.
    t.nachname = " ";
    t.kommentar = "Zeile eins\nZeile zwei\n";
    t.speichern(file);
    const std::string text = readBytes(file);
    EXPECT_NE(text.find("Vorname;J" + ue + "rgen;M" + nl + "Nachname; " + nl), std::string::npos)
        << text;
    EXPECT_NE(text.find(nl + "linke Lautst" + ae + "rke;0.29" + nl), std::string::npos);
    EXPECT_NE(text.find(nl + "linkes Rauschen Lautst" + ae + "rke;0.029" + nl), std::string::npos);
    EXPECT_NE(text.find(nl + "rechte Frequenz;12340.0" + nl), std::string::npos);
    EXPECT_TRUE(text.ends_with(nl + "Kommentar;Zeile eins" + nl + "Zeile zwei" + nl + nl)) << text;
}

TEST_F(DataFile, ANameIsOneRecordLineWhateverBreaksItHolds) {
    // A break becomes one space, and CR LF counts as one break, so "Erika\r\nMuster" gets a single
    // space; a break at the end leaves a space there too. The last case holds characters whose
    // bytes come close to those of the breaks and must pass unchanged. Literals are split after
    // some escapes because a following letter such as b would be read as another hex digit.
    const struct {
        const char* name;
        const char* written;
    } cases[] = {
        {"Erika\nMuster;X", "Erika Muster;X"},
        {"Erika\r\nMuster", "Erika Muster"},
        {"Erika\rMuster\n", "Erika Muster "},
        {"a\vb\fc", "a b c"},
        {"a\xC2\x85"
         "b",
         "a b"},  // NEL
        {"a\xE2\x80\xA8"
         "b\xE2\x80\xA9"
         "c",
         "a b c"},  // line and paragraph separator
        {"\xC3\x9C\xC2\xA0\xE2\x80\xA7", "\xC3\x9C\xC2\xA0\xE2\x80\xA7"},  // no breaks
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        t.vorname = c.name;
        t.nachname = c.name;
        t.kommentar = "eins\nzwei\n";
        const std::string text = t.datenText();
        EXPECT_TRUE(text.starts_with(std::string("Vorname;") + c.written + "\nNachname;" +
                                     c.written + "\nlinke Frequenz;"))
            << text;
        // 12 record lines, the comment's two lines and the empty line after it.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 15) << text;
    }
}

// A control character pasted into a name or the comment (NUL, bell, escape, DEL, C1)
// never reaches the file: a spreadsheet shows boxes or cuts the cell there, other readers
// keep a raw byte. Tabs stay, and the comment keeps its line ends.
TEST_F(DataFile, ControlCharactersAreLeftOut) {
    // The first text is given its length, 6, because a std::string made from the bare literal
    // would end at the NUL. Only the control character itself goes: after the escape, "[1m" stays
    // as ordinary text. A line feed differs by place, becoming a space in a name but staying in
    // the comment.
    const struct {
        std::string typed;
        std::string name;     // as a name is written
        std::string comment;  // as the comment is written
    } cases[] = {
        {std::string("Er\0ika", 6), "Erika", "Erika"},
        {"Er\x07ika\x1B[1m", "Erika[1m", "Erika[1m"},
        {"A\x7F"
         "B\xC2\x80"
         "C\xC2\x9B"
         "D",
         "ABCD", "ABCD"},
        {"Tab\tbleibt", "Tab\tbleibt", "Tab\tbleibt"},
        {"zwei\nZeilen", "zwei Zeilen", "zwei\nZeilen"},
        {"\xC3\xBC\xC2\xA0\xC2\xA9", "\xC3\xBC\xC2\xA0\xC2\xA9", "\xC3\xBC\xC2\xA0\xC2\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        t.vorname = c.typed;
        t.kommentar = c.typed + "\n";
        const std::string text = t.datenText();
        EXPECT_TRUE(text.starts_with("Vorname;" + c.name + "\n")) << text;
        EXPECT_TRUE(text.ends_with("Kommentar;" + c.comment + "\n\n")) << text;
    }
}

// A space goes in front where a cell begins with =, +, - or @, also behind an opening quote. Cells
// begin at a line's start and after each semicolon, so "a;=1+1;b" becomes "a; =1+1;b". The same
// signs inside a cell ("Ann=a") change nothing, and " =a" gets no second space.
TEST_F(DataFile, TypedTextAFormulaWouldStartGetsASpaceInFront) {
    const struct {
        const char* vorname;
        const char* kommentar;
        const char* lines;  // from the first name's line to the end, as written
    } cases[] = {
        {"=2*3", "=> rechts besser\n", "Vorname; =2*3\n|Kommentar; => rechts besser\n\n"},
        {"+49", "- seit 2019\n@SUM(1)\n", "Vorname; +49\n|Kommentar; - seit 2019\n @SUM(1)\n\n"},
        {"-", "a;=1+1;b\nc;\"=2\";-\n", "Vorname; -\n|Kommentar;a; =1+1;b\nc; \"=2\"; -\n\n"},
        {"Ann=a", "x = 1 + 1\n\n=\n", "Vorname;Ann=a\n|Kommentar;x = 1 + 1\n\n =\n\n"},
        {" =a", "\"Zitat\"\n 'b'\n", "Vorname; =a\n|Kommentar;\"Zitat\"\n 'b'\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vorname);
        t.vorname = c.vorname;
        t.nachname = "B";
        t.kommentar = c.kommentar;
        const std::string text = t.datenText();
        const std::string lines = c.lines;
        // The bar stands for the lines between the first name and the comment, which are not
        // compared here. No case may use a bar in its own text, since the first one found splits
        // the expectation.
        const std::string name = lines.substr(0, lines.find('|'));
        const std::string comment = lines.substr(lines.find('|') + 1);
        EXPECT_TRUE(text.starts_with(name + "Nachname;B\n")) << text;
        EXPECT_TRUE(text.ends_with("\n" + comment)) << text;
    }
}

// The second record is shorter than the first, so bytes left over from the first save would make
// the file differ from one saved into a fresh directory.
TEST_F(DataFile, SecondSaveReplacesTheFirst) {
    t.vorname = "Maximilian";
    t.nachname = "Mustermann";
    t.kommentar = "ein langer Kommentar\nmit zwei Zeilen\n";
    t.speichern(file);
    t.vorname = "A";
    t.nachname = "B";
    t.kommentar = "\n";
    t.speichern(file);
    TempDir fresh;
    t.speichern(fresh / "TinnitusDaten.csv");
    EXPECT_EQ(readBytes(file), readBytes(fresh / "TinnitusDaten.csv"));
    EXPECT_TRUE(readBytes(file).starts_with("Vorname;A" + nl + "Nachname;B" + nl));
    EXPECT_EQ(dir.entryCount(), 1u);
}

TEST_F(DataFile, UnwritablePathThrowsAndLeavesWhatWasThere) {
    // A directory named like the file cannot be replaced by a file, not even by root.
    std::filesystem::create_directory(file);
    // Makes the directory non-empty, and its content shows afterwards that the failed save touched
    // nothing inside.
    writeBytes(file / "inside", "old");
    EXPECT_THROW(t.speichern(file), std::runtime_error);
    EXPECT_TRUE(std::filesystem::is_directory(file));
    EXPECT_EQ(readBytes(file / "inside"), "old");
    EXPECT_EQ(dir.entryCount(), 1u) << "temporary file left behind";

    // A missing parent directory is an error too; saving does not create it.
    EXPECT_THROW(t.speichern(dir / "missing" / "TinnitusDaten.csv"), std::runtime_error);
}

#ifdef _WIN32
// Linux counterpart: DataFileEncoding in PlatformTextTest.cpp, under other locales.
TEST_F(DataFile, ANameTheCodePageCannotHoldMakesTheFileUtf8WithAByteOrderMark) {
    // One character outside Windows-1252 in either name is enough to switch the whole file. In the
    // first case both names have one, and the note is expected to name the one from the first
    // name.
    const struct {
        const char* vorname;
        const char* nachname;
        const char* named;  // the character the note names
    } cases[] = {
        {"Ay\xC5\x9F"
         "e",
         "Y\xC4\xB1lmaz", "U+015F"},
        {"\xC5\x81ukasz", "W\xC3\xB3jcik", "U+0141"},
        {"Anton", "Dvo\xC5\x99\xC3\xA1k", "U+0159"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.vorname) + " " + c.nachname);
        writeBytes(file, "alt");
        t.vorname = c.vorname;
        t.nachname = c.nachname;
        t.kommentar = "Zeile eins\nZeile zwei\n";
        std::string note;
        const std::string bytes = t.datenDatei(file, &note);
        // datenText keeps bare line feeds on Windows too; CR LF and the byte order mark come in
        // only with the file's bytes.
        EXPECT_EQ(bytes, "\xEF\xBB\xBF" + withCrLf(t.datenText()));
        EXPECT_NE(note.find("UTF-8 mit Byte-Order-Mark"), std::string::npos) << note;
        EXPECT_NE(note.find(c.named), std::string::npos) << note;
        EXPECT_NE(note.find("Windows-1252"), std::string::npos) << note;
        t.speichern(file);
        EXPECT_EQ(readBytes(file), bytes);
        EXPECT_EQ(dir.entryCount(), 1u);
    }
}

// Run by sound_tests_under_wine_cyrillic with Windows-1251, as on a Russian Windows.
class CyrillicCodePage : public DataFile {
protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running, so under another code page the test
        // counts as skipped and not as failed.
        if (GetACP() != 1251) GTEST_SKIP() << "the ANSI code page is not Windows-1251";
    }
};

// The names would fit Windows-1251, but the record's own label "Lautstärke" has an ä, which that
// code page lacks. So even a plain record needs UTF-8 there, and the note names U+00E4.
TEST_F(CyrillicCodePage, TheRecordsLabelsNeedUtf8WithAByteOrderMark) {
    t.vorname = "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD";  // Cyrillic, which Windows-1251 holds
    t.nachname = "Berg";
    t.kommentar = "\n";
    std::string note;
    const std::string bytes = t.datenDatei(file, &note);
    EXPECT_EQ(bytes, "\xEF\xBB\xBF" + withCrLf(t.datenText()));
    EXPECT_NE(note.find("(U+00E4) kann in der Systemkodierung Windows-1251"), std::string::npos)
        << note;
    t.speichern(file);
    EXPECT_EQ(readBytes(file), bytes);
}

TEST_F(DataFile, ANameTheCodePageHoldsKeepsItsBytes) {
    t.vorname = "J\xC3\xBCrgen \xC3\x89mile";
    t.nachname = "\xC3\x98stergaard";
    t.kommentar = "5 \xE2\x82\xAC\n";
    std::string note;
    // One byte for each accented letter and no byte order mark at the start. This compares the
    // names only; that the euro sign in the comment fits as well shows in the empty note.
    EXPECT_TRUE(t.datenDatei(file, &note)
                    .starts_with("Vorname;J\xFCrgen \xC9mile\r\nNachname;"
                                 "\xD8stergaard\r\n"));
    EXPECT_EQ(note, "");
}
#endif

}  // namespace
}  // namespace zelvaro
