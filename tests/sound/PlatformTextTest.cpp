/*
 * Checks how a record's UTF-8 text becomes the bytes of the data file. On Windows the text goes to
 * the ANSI code page with CR LF line ends, and a character that does not fit is refused. Elsewhere
 * the charset of the current locale decides: encodeText refuses what does not fit, while the data
 * file falls back to UTF-8 with a byte order mark and a note about the cause. Text that is not
 * valid UTF-8 is an error on both sides, and a failed save leaves the old file in place.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <langinfo.h>
#endif

#include "PlatformText.h"
#include "TempDir.h"
#ifndef _WIN32
#include "TestLocale.h"
#endif
#include "Tinnitus.h"

namespace zelvaro {
namespace {

using testing::readBytes;
using testing::TempDir;
using testing::writeBytes;

TEST(PlatformText, LineEndsBecomeCrLf) {
    // A line feed that already follows a carriage return stays as it is, so converting twice adds
    // nothing. A lone carriage return is not taken for a line end.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"", ""},
        {"a", "a"},
        {"a\n", "a\r\n"},
        {"\n\n", "\r\n\r\n"},
        {"Zeile eins\nZeile zwei\n", "Zeile eins\r\nZeile zwei\r\n"},
        {"schon\r\nda\n", "schon\r\nda\r\n"},
        {"einzeln\r", "einzeln\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(withCrLf(c.text), c.expected);
    }
}

#ifdef _WIN32

// Run with a Western European ANSI code page, as on a German Windows (under Wine: a Unix
// locale of such a language, or none).
class AnsiCodePage : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp skips the test body, so a wrong code page gives this one
        // message and not a row of byte differences.
        ASSERT_EQ(GetACP(), 1252u) << "the ANSI code page must be Windows-1252";
    }
};

TEST_F(AnsiCodePage, TextBecomesWindows1252WithCrLf) {
    // The euro sign, the OE ligature and the German quotes sit at 0x80 to 0x9F, where Latin-1 has
    // control codes, so a plain Latin-1 conversion would fail here.
    const struct {
        const char* utf8;
        const char* expected;
    } cases[] = {
        {"", ""},
        {"linke Lautst\xC3\xA4rke;0.0\n", "linke Lautst\xE4rke;0.0\r\n"},
        {"J\xC3\xBCrgen \xC3\x9F\xC3\x96\xC3\x84\xC3\x9C", "J\xFCrgen \xDF\xD6\xC4\xDC"},
        {"5 \xE2\x82\xAC \xC5\x92uvre \xE2\x80\x9Esch\xC3\xB6n\xE2\x80\x9C",
         "5 \x80 \x8Cuvre \x84sch\xF6n\x93"},
        {"Zeile eins\nZeile zwei\n\n", "Zeile eins\r\nZeile zwei\r\n\r\n"},
        {"schon\r\nda\n", "schon\r\nda\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(toPlatformText(c.utf8), c.expected);
    }
}

TEST_F(AnsiCodePage, ACharacterTheCodePageCannotHoldIsRefused) {
    // The last two are broken UTF-8: C3 lacks its second byte and FF never occurs in UTF-8. There
    // is no character to name, so the message must speak of UTF-8. The first literal is split
    // before the d because a hex escape would swallow it as another digit.
    const struct {
        const char* utf8;
        const char* named;  // what the message must show
    } cases[] = {
        {"\xC5\x81\xC3\xB3"
         "d\xC5\xBA",
         "U+0141"},  // Polish, not in 1252
        {"Zo\xC3\xAB \xE5\xBC\xA0", "U+5F20"},
        {"\xCE\xB1", "U+03B1"},  // Greek alpha: a best fit would make it 'a'
        {"kaputt \xC3", "UTF-8"},
        {"kaputt \xFF x", "UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        try {
            toPlatformText(c.utf8);
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.named), std::string::npos) << error.what();
        }
    }
}

#else

TEST(PlatformText, EncodesInTheGivenCharset) {
    // The charset is an argument, so no locale has to be installed. The euro sign shows that it is
    // respected: 0x80 in one charset, 0xA4 in another.
    const struct {
        const char* utf8;
        const char* charset;
        const char* expected;
    } cases[] = {
        {"linke Lautst\xC3\xA4rke;", "ISO-8859-1", "linke Lautst\xE4rke;"},
        {"J\xC3\xBCrgen \xC3\x9F\xC3\x96", "ISO-8859-1", "J\xFCrgen \xDF\xD6"},
        {"5 \xE2\x82\xAC", "WINDOWS-1252", "5 \x80"},
        {"5 \xE2\x82\xAC", "ISO-8859-15", "5 \xA4"},
        {"Lautst\xC3\xA4rke", "UTF-8", "Lautst\xC3\xA4rke"},
        {"", "ISO-8859-1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.charset) + ": " + c.utf8);
        EXPECT_EQ(encodeText(c.utf8, c.charset), c.expected);
    }
}

TEST(PlatformText, ACharacterTheCharsetCannotHoldIsRefused) {
    const struct {
        const char* utf8;
        const char* charset;
        const char* named;  // what the message must show
    } cases[] = {
        {"5 \xE2\x82\xAC", "ISO-8859-1", "U+20AC"},
        {"Zo\xC3\xAB \xE5\xBC\xA0", "WINDOWS-1252", "U+5F20"},
        {"kaputt \xC3", "ISO-8859-1", "UTF-8"},
        {"kaputt \xFF x", "ISO-8859-1", "UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.charset) + ": " + c.utf8);
        try {
            encodeText(c.utf8, c.charset);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.named), std::string::npos) << error.what();
        }
    }
}

// Holds a record with umlauts in both names, which Latin-1 can encode, and a folder of its own for
// each test.
class DataFileEncoding : public ::testing::Test {
protected:
    void SetUp() override {
        tinnitus.vorname = "J\xC3\xBCrgen";
        tinnitus.nachname = "M\xC3\xBCller";
        tinnitus.kommentar = "\n";
    }

    TempDir dir;
    // Built from dir, so it must stay declared after it.
    std::filesystem::path file = dir / "TinnitusDaten.csv";
    Tinnitus tinnitus;
};

TEST_F(DataFileEncoding, Latin1LocaleGetsLatin1Bytes) {
    const testing::Locale locale("de_DE.ISO-8859-1", "de_DE", "ISO-8859-1");
    if (!locale.active()) {
        GTEST_SKIP() << "locale de_DE.ISO-8859-1 is not installed and localedef cannot build "
                        "it (Debian package 'locales')";
    }
    // Makes sure the switch took effect; under another charset the byte checks below would mean
    // nothing.
    ASSERT_STREQ(nl_langinfo(CODESET), "ISO-8859-1");
    std::string note;
    // datenDatei hands back the bytes to be written, and the note stays empty when the locale can
    // hold the text.
    EXPECT_EQ(tinnitus.datenDatei(file, &note), toPlatformText(tinnitus.datenText()));
    EXPECT_EQ(note, "");
    tinnitus.speichern(file);
    const std::string bytes = readBytes(file);
    EXPECT_TRUE(bytes.starts_with("Vorname;J\xFCrgen\nNachname;M\xFCller\n")) << bytes;
    EXPECT_NE(bytes.find("\nlinke Lautst\xE4rke;0.0\n"), std::string::npos) << bytes;
}

TEST_F(DataFileEncoding, TextTheLocaleCannotHoldMakesTheFileUtf8WithAByteOrderMark) {
    // Where several characters do not fit, the note is expected to name the first: U+015F in the
    // first name, not the U+0131 in the surname. In KOI8-R even a Cyrillic name fits, but the
    // label "linke Lautstärke" brings in U+00E4.
    const struct {
        const char* locale;
        const char* source;
        const char* charmap;
        const char* vorname;
        const char* nachname;
        const char* kommentar;
        const char* named;  // the character the note names
    } cases[] = {
        {"de_DE.ISO-8859-1", "de_DE", "ISO-8859-1", "Jan", "Berg", "kostet 5 \xE2\x82\xAC\n",
         "U+20AC"},
        {"de_DE.ISO-8859-1", "de_DE", "ISO-8859-1", "Ay\xC5\x9F" "e", "Y\xC4\xB1lmaz", "\n",
         "U+015F"},
        {"de_DE.ISO-8859-1", "de_DE", "ISO-8859-1", "\xC5\x81ukasz", "W\xC3\xB3jcik", "\n",
         "U+0141"},
        // No umlaut in the encoding: the record's own labels need UTF-8.
        {"ru_RU.KOI8-R", "ru_RU", "KOI8-R", "Anna", "Berg", "\n", "U+00E4"},
        {"ru_RU.KOI8-R", "ru_RU", "KOI8-R", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", "Berg", "\n",
         "U+00E4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + ": " + c.vorname + " " + c.nachname);
        const testing::Locale locale(c.locale, c.source, c.charmap);
        if (!locale.active()) {
            ADD_FAILURE() << "locale " << c.locale << " is not installed and localedef cannot "
                          << "build it (Debian package 'locales')";
            continue;
        }
        ASSERT_STREQ(nl_langinfo(CODESET), c.charmap);
        // An older file is in place, so the save has to replace it.
        writeBytes(file, "alt");
        tinnitus.vorname = c.vorname;
        tinnitus.nachname = c.nachname;
        tinnitus.kommentar = c.kommentar;
        std::string note;
        const std::string bytes = tinnitus.datenDatei(file, &note);
        // The whole text is in UTF-8 behind the mark EF BB BF, not just the part that did not fit.
        EXPECT_EQ(bytes, "\xEF\xBB\xBF" + tinnitus.datenText());
        EXPECT_NE(note.find("UTF-8 mit Byte-Order-Mark"), std::string::npos) << note;
        EXPECT_NE(note.find(c.named), std::string::npos) << note;
        EXPECT_NE(note.find(c.charmap), std::string::npos) << note;
        tinnitus.speichern(file);
        // The bytes announced beforehand are the ones that reach the disk.
        EXPECT_EQ(readBytes(file), bytes);
    }
}

// The fallback to UTF-8 is no way out here, since the text is not UTF-8 to begin with.
TEST_F(DataFileEncoding, TextThatIsNotUtf8FailsTheSave) {
    const testing::Locale locale("de_DE.ISO-8859-1", "de_DE", "ISO-8859-1");
    ASSERT_TRUE(locale.active());
    writeBytes(file, "alt");
    tinnitus.vorname = "kaputt \xC3";
    EXPECT_THROW(tinnitus.speichern(file), std::runtime_error);
    EXPECT_EQ(readBytes(file), "alt");
    // Only the old file remains, with no temporary one beside it.
    EXPECT_EQ(dir.entryCount(), 1u);
}

TEST_F(DataFileEncoding, Utf8LocaleKeepsUtf8) {
    const testing::Locale locale("C.UTF-8", "C", "UTF-8");
    ASSERT_TRUE(locale.active());
    tinnitus.kommentar = "kostet 5 \xE2\x82\xAC\n";
    tinnitus.speichern(file);
    // Nothing needs converting, so the file gets no byte order mark, even with a euro sign in the
    // comment.
    EXPECT_EQ(readBytes(file), tinnitus.datenText());
}

#endif

}  // namespace
}  // namespace zelvaro
