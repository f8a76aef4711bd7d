#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "TempDir.h"
#include "Tinnitus.h"

namespace zelvaro {
namespace {

using testing::readBytes;
using testing::TempDir;
using testing::writeBytes;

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

TEST(Tinnitus, ConstructorValuesGoToTheirFields) {
    const Tinnitus t(1.0, 2.0, 0.3, 0.4, 0.05, 0.06, 70.0, 80.0, 9000.0, 10000.0);
    EXPECT_EQ(t.linksFrequenz, 1.0);
    EXPECT_EQ(t.rechtsFrequenz, 2.0);
    EXPECT_EQ(t.linksLautstaerke, 0.3);
    EXPECT_EQ(t.rechtsLautstaerke, 0.4);
    EXPECT_EQ(t.linksRauschenLautstaerke, 0.05);
    EXPECT_EQ(t.rechtsRauschenLautstaerke, 0.06);
    EXPECT_EQ(t.linksRauschenUntereGrenzfrequenz, 70.0);
    EXPECT_EQ(t.rechtsRauschenUntereGrenzfrequenz, 80.0);
    EXPECT_EQ(t.linksRauschenObereGrenzfrequenz, 9000.0);
    EXPECT_EQ(t.rechtsRauschenObereGrenzfrequenz, 10000.0);
    EXPECT_EQ(t.vorname, "");
}

class DataFile : public ::testing::Test {
protected:
    TempDir dir;
    std::filesystem::path file = dir / "TinnitusDaten.csv";
    Tinnitus t;
};

TEST_F(DataFile, DefaultsWithNamesAndEmptyComment) {
    t.vorname = "A";
    t.nachname = "B";
    t.kommentar = "\n";
    t.speichern(file);
    EXPECT_EQ(readBytes(file),
              "Vorname;A\n"
              "Nachname;B\n"
              "linke Frequenz;0.0\n"
              "linke Lautst\xC3\xA4rke;0.0\n"
              "linkes Rauschen Lautst\xC3\xA4rke;0.0\n"
              "linkes Rauschen untere Grenzfrequenz;10.0\n"
              "linkes Rauschen obere Grenzfrequenz;20000.0\n"
              "rechte Frequenz;0.0\n"
              "rechte Lautst\xC3\xA4rke;0.0\n"
              "rechtes Rauschen Lautst\xC3\xA4rke;0.0\n"
              "rechtes Rauschen untere Grenzfrequenz;10.0\n"
              "rechtes Rauschen obere Grenzfrequenz;20000.0\n"
              "Kommentar;\n"
              "\n");
    EXPECT_EQ(dir.entryCount(), 1u);
}

TEST_F(DataFile, ValuesInRecordUnitsAndTextsAsStored) {
    t.linksLautstaerke = 29.0 / 100.0;
    t.linksRauschenLautstaerke = 29.0 / 1000.0;
    t.rechtsFrequenz = 12.34 * 1000.0;
    t.vorname = "J\xC3\xBCrgen;M";  // umlaut and semicolon go in unchanged
    t.nachname = " ";
    t.kommentar = "Zeile eins\nZeile zwei\n";
    t.speichern(file);
    const std::string text = readBytes(file);
    EXPECT_NE(text.find("Vorname;J\xC3\xBCrgen;M\nNachname; \n"), std::string::npos);
    EXPECT_NE(text.find("\nlinke Lautst\xC3\xA4rke;0.29\n"), std::string::npos);
    EXPECT_NE(text.find("\nlinkes Rauschen Lautst\xC3\xA4rke;0.029\n"), std::string::npos);
    EXPECT_NE(text.find("\nrechte Frequenz;12340.0\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("\nKommentar;Zeile eins\nZeile zwei\n\n")) << text;
}

TEST_F(DataFile, SecondSaveReplacesTheFirst) {
    t.vorname = "Maximilian";
    t.nachname = "Mustermann";
    t.kommentar = "ein langer Kommentar\nmit zwei Zeilen\n";
    t.speichern(file);
    t.vorname = "A";
    t.nachname = "B";
    t.kommentar = "\n";
    t.speichern(file);
    EXPECT_EQ(readBytes(file), t.datenText());
    EXPECT_EQ(dir.entryCount(), 1u);
}

TEST_F(DataFile, UnwritablePathThrowsAndLeavesWhatWasThere) {
    // A directory named like the file cannot be replaced by a file, not even by root.
    std::filesystem::create_directory(file);
    writeBytes(file / "inside", "old");
    EXPECT_THROW(t.speichern(file), std::runtime_error);
    EXPECT_TRUE(std::filesystem::is_directory(file));
    EXPECT_EQ(readBytes(file / "inside"), "old");
    EXPECT_EQ(dir.entryCount(), 1u) << "temporary file left behind";

    EXPECT_THROW(t.speichern(dir / "missing" / "TinnitusDaten.csv"), std::runtime_error);
}

}  // namespace
}  // namespace zelvaro
