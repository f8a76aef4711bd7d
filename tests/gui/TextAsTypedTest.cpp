// Names and comment go into the data file exactly as typed, and too long an input is
// refused whole with a message instead of being cut.
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QMimeData>
#include <QLineEdit>
#include <QTextBlock>
#include <algorithm>
#include <functional>

#include "PlatformText.h"
#include "ReadableColours.h"
#include "WindowFixture.h"

namespace zelvaro::testing {
namespace {

// Drives the real window with synthetic key presses, pastes and drops, then checks three places:
// the field's own text, the message panel and the bytes of the saved data file. The parameterised
// suites take their inputs from tables whose entries hold functions, since the tables exist before
// any window does; the fixture then builds a fresh window for each test. Expected file text is
// written with "\n" and passed through toPlatformText before comparing. U+00A0 recurs because it
// is easily lost as an ordinary space and takes two bytes in UTF-8.
const QString kNbsp(QChar(0x00A0));

// Goes through the system clipboard and Ctrl+V, so the widget's own paste handling runs and a
// current selection is replaced. The clipboard keeps the text afterwards.
void paste(QWidget* into, const QString& text) {
    QApplication::clipboard()->setText(text);
    QTest::keyClick(into, Qt::Key_V, Qt::ControlModifier);
}

// Types text that has no key of its own, as an input method or a compose key delivers it.
void typeText(QWidget* into, const QString& text) {
    // With an unknown key code, the widget has only the event's text to insert.
    QTest::sendKeyEvent(QTest::Click, into, Qt::Key_unknown, text, Qt::NoModifier);
}

struct Comment {
    const char* name;
    std::function<void(QWidget*)> enter;
    // Line breaks stand here as "\n", whichever way they were entered; the test adds the label and
    // the line ends around it.
    std::string written;  // the comment's bytes in the data file
};

void PrintTo(const Comment& c, std::ostream* os) { *os << c.name; }

class CommentAsTyped : public WindowTest, public ::testing::WithParamInterface<Comment> {};

TEST_P(CommentAsTyped, IsWrittenByteExactly) {
    QTest::keyClicks(window.untenEntryVorname, "Anna");
    typeText(window.untenEntryVorname, kNbsp);
    QTest::keyClicks(window.untenEntryVorname, "Lena");
    QTest::keyClicks(window.untenEntryNachname, "B");
    GetParam().enter(window.untenTextKommentar);
    click(window.untenButtonSpeichern);
    // An assertion rather than an expectation, so the test stops here instead of reading a data
    // file that was not saved.
    ASSERT_EQ(panelLines().last(), "Daten erfolgreich gespeichert. Siehe: MeinTinnitus.wav");
    const std::string data = readBytes(dir / "TinnitusDaten.csv");
    EXPECT_TRUE(data.starts_with(toPlatformText("Vorname;Anna\xC2\xA0Lena\nNachname;B\n"))) << data;
    // The first "\n" ends the comment's record and the second is the empty line after it. A
    // comment that itself ends in a line break therefore leaves three in a row, and trimming or
    // adding one fails the comparison.
    EXPECT_TRUE(data.ends_with(toPlatformText("\nKommentar;" + GetParam().written + "\n\n")))
        << data;
}

const Comment kComments[] = {
    {"NoBreakSpaces",
     [](QWidget* edit) {
         QTest::keyClicks(edit, "seit 3");
         typeText(edit, kNbsp);
         QTest::keyClicks(edit, "Wochen,");
         typeText(edit, kNbsp);
         // Two in a row show that a run is neither collapsed nor turned into ordinary spaces, as
         // QTextDocument::toPlainText would do.
         typeText(edit, kNbsp);
         QTest::keyClicks(edit, "links");
     },
     "seit 3\xC2\xA0Wochen,\xC2\xA0\xC2\xA0links"},
    {"ParagraphAndLineBreaks",
     [](QWidget* edit) {
         QTest::keyClicks(edit, "eins");
         QTest::keyClick(edit, Qt::Key_Return);
         QTest::keyClicks(edit, "zwei");
         // In the file this must be a plain "\n" like the paragraph break above, not the three
         // UTF-8 bytes of U+2028.
         QTest::keyClick(edit, Qt::Key_Return, Qt::ShiftModifier);  // a line separator
         QTest::keyClicks(edit, "drei");
         QTest::keyClick(edit, Qt::Key_Enter);
     },
     "eins\nzwei\ndrei\n"},
    {"TabAndSemicolon",
     [](QWidget* edit) {
         // The semicolon also divides label from value in the file, yet inside a comment it is
         // written without quoting or escaping.
         QTest::keyClicks(edit, "a;b");
         paste(edit, "\t");  // the Tab key leaves the field; a pasted tab stays
         QTest::keyClicks(edit, " c ");
     },
     "a;b\t c "},
    {"PastedLines", [](QWidget* edit) { paste(edit, "eins\r\nzwei" + kNbsp + "drei\n"); },
     "eins\nzwei\xC2\xA0"
     "drei\n"},
};

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Typed, CommentAsTyped, ::testing::ValuesIn(kComments),
                         [](const auto& info) { return std::string(info.param.name); });

// Drops text onto a widget as a drag from another program ends there.
void drop(QWidget* onto, const QString& text) {
    // The three events only point to this object, so it must outlive them; sendEvent returns after
    // delivery, which makes a local enough.
    QMimeData data;
    data.setText(text);
    const QPoint at = onto->rect().center();
    // The enter comes first because Qt directs the later move and drop to the widget that accepted
    // it.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(onto, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(onto, &move);
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(onto, &dropped);
}

class PastedName : public WindowTest {};

TEST_F(PastedName, LinesPastedOrDroppedBecomeOneLine) {
    struct Case {
        const char* how;
        QLineEdit* entry;
        std::function<void(QLineEdit*, const QString&)> enter;
        // Nachname carries a leading "\n" to tie the match to the start of a line; Vorname opens
        // the file and has none before it.
        const char* label;
    };
    const auto pasteInto = [](QLineEdit* entry, const QString& text) { paste(entry, text); };
    const auto dropOnto = [](QLineEdit* entry, const QString& text) { drop(entry, text); };
    const Case cases[] = {
        {"pasted into Vorname", window.untenEntryVorname, pasteInto, "Vorname;"},
        {"dropped onto Vorname", window.untenEntryVorname, dropOnto, "Vorname;"},
        {"pasted into Nachname", window.untenEntryNachname, pasteInto, "\nNachname;"},
        {"dropped onto Nachname", window.untenEntryNachname, dropOnto, "\nNachname;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // All cases share one window, so both names are reset lest the previous case's text reach
        // this record.
        window.untenEntryVorname->setText("A");
        window.untenEntryNachname->setText("B");
        c.entry->clear();
        c.entry->setFocus();
        // Each break becomes one space: "\n" gives the one after Erika, "\r\n" counts as a single
        // break, and U+2028 gives the second space before Z.
        c.enter(c.entry, "Erika\nMuster;X\r\n" + QString(QChar(0x2028)) + "Z");
        EXPECT_EQ(c.entry->text(), "Erika Muster;X  Z");
        QTest::keyClicks(c.entry, "!");
        EXPECT_EQ(c.entry->text(), "Erika Muster;X  Z!") << "the cursor is not at the end";

        click(window.untenButtonSpeichern);
        ASSERT_EQ(panelLines().last(), "Daten erfolgreich gespeichert. Siehe: MeinTinnitus.wav");
        const std::string data = readBytes(dir / "TinnitusDaten.csv");
        EXPECT_NE(data.find(toPlatformText(std::string(c.label) + "Erika Muster;X  Z!\n")),
                  std::string::npos)
            << data;
        // 12 record lines, the empty comment and the line after it: as typed.
        EXPECT_EQ(std::count(data.begin(), data.end(), '\n'), 14) << data;
    }
}

struct Field {
    const char* name;
    QWidget* (*widget)(MainWindow&);
    QString (*text)(MainWindow&);
    int limit;
    // Characters in the oversized paste: 40000 exceeds QLineEdit's default maximum of 32767, and
    // the comment gets 1048576.
    int longPaste;
    const char* message;
    const char* label;  // the field's label in the data file
};

void PrintTo(const Field& f, std::ostream* os) { *os << f.name; }

// Compares long texts and shows only their lengths and ends when they differ.
::testing::AssertionResult sameText(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    const auto end = [](const std::string& t) {
        // The minimum keeps the start from wrapping below zero: a text of 5 bytes starts at 0 and
        // is shown whole.
        return t.substr(t.size() - std::min<size_t>(t.size(), 12));
    };
    return ::testing::AssertionFailure()
           << actual.size() << " bytes ending \"" << end(actual) << "\", expected "
           << expected.size() << " bytes ending \"" << end(expected) << '"';
}

class TooLongInput : public WindowTest, public ::testing::WithParamInterface<Field> {};

TEST_P(TooLongInput, IsRefusedWholeWithAMessage) {
    const Field& f = GetParam();
    QWidget* edit = f.widget(window);
    const auto text = [&] { return f.text(window).toStdString(); };
    QTest::keyClicks(window.untenEntryVorname, "A");
    QTest::keyClicks(window.untenEntryNachname, "B");
    // Selects what is there, so in the Vorname case "Erika" replaces the "A" typed above.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, "Erika");

    // One line without a place to wrap, longer than a line edit's default maximum length:
    // laid out, it took minutes.
    paste(edit, QString(f.longPaste, u'x'));
    // Neither a shortened paste nor an emptied field passes.
    EXPECT_TRUE(sameText(text(), "Erika"));
    settle();
    const QString message = f.message;
    ASSERT_EQ(panelLines(), QStringList{message});
    // The exact panel check above guarantees a first fragment to take the format from.
    const QTextCharFormat format =
        window.untenFeedbackText->document()->firstBlock().begin().fragment().charFormat();
    EXPECT_EQ(format.foreground().color(), QColor("white"));
    EXPECT_EQ(format.background().color(), readableColour("red"));

    // Up to the limit, a paste is taken whole; one character more is refused.
    const QString full = QString(f.limit - 1, u'y') + kNbsp;
    // The selected "Erika" must not count against the limit: with 1000, 5 + 1000 would be refused
    // although the result fits. The new text has 1000 characters but 1001 bytes, so a limit
    // counted in bytes fails too.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    paste(edit, full);
    EXPECT_TRUE(sameText(text(), full.toStdString()));
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClick(edit, Qt::Key_Z);
    EXPECT_TRUE(sameText(text(), full.toStdString()));
    settle();
    // Two messages, not three: the paste that fitted added none, and the refused key repeated the
    // first.
    EXPECT_EQ(panelLines(), (QStringList{message, message}));

    // At the limit, deleting and replacing a selection still work.
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_TRUE(sameText(text(), full.chopped(1).toStdString()));
    QTest::keyClick(edit, Qt::Key_Z);
    EXPECT_TRUE(sameText(text(), full.chopped(1).toStdString() + "z"));
    // Selects the last character, so the next key replaces it and the length stays at the limit:
    // 1000 - 1 + 1.
    QTest::keyClick(edit, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(edit, Qt::Key_Q);
    EXPECT_TRUE(sameText(text(), full.chopped(1).toStdString() + "q"));

    click(window.untenButtonSpeichern);
    ASSERT_EQ(panelLines().last(), "Daten erfolgreich gespeichert. Siehe: MeinTinnitus.wav");
    const std::string data = readBytes(dir / "TinnitusDaten.csv");
    // Label and closing line break frame the search, so a value shortened on saving is not found.
    EXPECT_NE(data.find(toPlatformText(f.label + text() + "\n")), std::string::npos);
}

// The lambdas name QWidget* as their return type because one returning QLineEdit* would not
// convert to the function pointer in Field.
const Field kFields[] = {
    {"Vorname", [](MainWindow& w) -> QWidget* { return w.untenEntryVorname; },
     [](MainWindow& w) { return w.untenEntryVorname->text(); }, MainWindow::nameLimit, 40000,
     "Text nicht übernommen: Ein Name darf höchstens 1000 Zeichen lang sein.", "Vorname;"},
    {"Nachname", [](MainWindow& w) -> QWidget* { return w.untenEntryNachname; },
     [](MainWindow& w) { return w.untenEntryNachname->text(); }, MainWindow::nameLimit, 40000,
     "Text nicht übernommen: Ein Name darf höchstens 1000 Zeichen lang sein.", "\nNachname;"},
    {"Kommentar", [](MainWindow& w) -> QWidget* { return w.untenTextKommentar; },
     [](MainWindow& w) { return w.untenTextKommentar->typedText(); }, MainWindow::commentLimit,
     1 << 20, "Text nicht übernommen: Der Kommentar darf höchstens 10000 Zeichen lang sein.",
     "\nKommentar;"},
};

INSTANTIATE_TEST_SUITE_P(Entries, TooLongInput, ::testing::ValuesIn(kFields),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelvaro::testing
