/*
 * Sends messages through window.feedback() and checks the panel's text, colours, capacity and
 * keyboard use. Colours are read in two ways: from the text document by coloursOfLine(), and from
 * grabbed pixels where the painted result matters. Expected colours go through readableColour(),
 * since the panel does not have to draw a named colour as Qt defines it. The contrast test
 * measures the resulting pairs with contrast().
 */
#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QTextBlock>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "ReadableColours.h"
#include "WindowFixture.h"

namespace zelvaro::testing {
namespace {

using FeedbackPanel = WindowTest;

// Both backgrounds are kept because Qt stores them apart: the one of the characters lies behind
// the text, the one of the block fills the line's full width.
struct LineColours {
    QColor text, background, lineBackground;
};

// Lines count from 0. The character colours come from the first fragment of the block, so the line
// must hold text, and a later fragment in other colours would go unnoticed.
LineColours coloursOfLine(const QTextEdit* panel, int line) {
    const QTextBlock block = panel->document()->findBlockByNumber(line);
    const QTextCharFormat chars = block.begin().fragment().charFormat();
    return {chars.foreground().color(), chars.background().color(),
            block.blockFormat().background().color()};
}

TEST_F(FeedbackPanel, LinesShowTheirOwnColours) {
    // The three calls cover no colour given, text colour alone, and both. What is left out must
    // come out as black on lightsteelblue.
    window.feedback("erste");
    window.feedback("gruen", "green");
    window.feedback("rot", "white", "red");
    EXPECT_EQ(panelLines(), (QStringList{"erste", "gruen", "rot"}));
    EXPECT_EQ(window.lineCounter, 3);
    struct Case {
        int line;
        const char* text;
        const char* background;
    };
    for (const Case& c : {Case{0, "black", "lightsteelblue"}, Case{1, "green", "lightsteelblue"},
                          Case{2, "white", "red"}}) {
        SCOPED_TRACE(c.line);
        const LineColours colours = coloursOfLine(window.untenFeedbackText, c.line);
        EXPECT_EQ(colours.text, readableColour(c.text));
        EXPECT_EQ(colours.background, readableColour(c.background));
        EXPECT_EQ(colours.lineBackground, readableColour(c.background));
    }
}

TEST_F(FeedbackPanel, BackgroundSpansTheWholeLine) {
    window.feedback("rot", "white", "red");
    const QImage image = window.untenFeedbackText->viewport()->grab().toImage();
    // Half a line height down falls inside the first line, the only one with a message.
    const int y = window.untenFeedbackText->fontMetrics().height() / 2;
    EXPECT_EQ(image.pixelColor(0, y).rgb(), readableColour("red").rgb());
    // The short word ends far from the right edge, so this pixel is red only if the block
    // background is set as well as that of the characters.
    EXPECT_EQ(image.pixelColor(image.width() - 1, y).rgb(), readableColour("red").rgb());
    // Below the message the panel keeps its own background.
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() - 2).rgb(),
              QColor("lightsteelblue").rgb());
}

TEST_F(FeedbackPanel, TwelfthMessageStartsAnEmptyPanel) {
    // Eleven messages fill the panel. The twelfth clears it and becomes its first line, so the
    // counter restarts at 1 and not at 0.
    for (int i = 1; i <= 11; ++i) window.feedback(QString("Nachricht %1").arg(i));
    EXPECT_EQ(panelLines().size(), 11);
    EXPECT_EQ(panelLines().last(), "Nachricht 11");
    window.feedback("Nachricht 12", "white", "green");
    EXPECT_EQ(panelLines(), QStringList{"Nachricht 12"});
    EXPECT_EQ(window.lineCounter, 1);
    EXPECT_EQ(coloursOfLine(window.untenFeedbackText, 0).lineBackground,
              readableColour("green"));
    // Message 12 already counts as one, so 13 to 22 fill the panel up to eleven lines and 23
    // clears it again.
    for (int i = 13; i <= 23; ++i) window.feedback(QString("Nachricht %1").arg(i));
    EXPECT_EQ(panelLines(), QStringList{"Nachricht 23"});
}

// WCAG 2 contrast ratio of two colours, from 1 (equal) to 21 (black on white).
double contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        // Undoes the sRGB transfer curve: the weights below apply to linear light, not to the
        // stored channel values.
        const auto linear = [](double channel) {
            return channel <= 0.04045 ? channel / 12.92
                                      : std::pow((channel + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) +
               0.0722 * linear(c.blueF());
    };
    // The added 0.05 keeps the divisor above zero for black: white on black gives 1.05 / 0.05 =
    // 21.
    const double one = luminance(a) + 0.05;
    const double other = luminance(b) + 0.05;
    // Lighter over darker, so the order of the arguments does not matter.
    return std::max(one, other) / std::min(one, other);
}

// The colour most of the image shows.
QColor mostCommonColour(const QImage& image) {
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
    // The image must have at least one pixel, since the result of the search is dereferenced. On a
    // tie the lowest pixel value wins, as max_element returns the first maximum.
    return QColor(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                      return a.second < b.second;
                  })->first);
}

// Every text and background pair the handlers use, as drawn: 4.5:1 at least (WCAG AA for
// normal text), and green and red still read as green and red.
TEST_F(FeedbackPanel, EveryColourPairReadsAtFourAndAHalfToOne) {
    struct Pair {
        const char* text;
        const char* background;
    };
    const Pair pairs[] = {{"black", "lightsteelblue"}, {"green", "lightsteelblue"},
                          {"red", "lightsteelblue"},   {"white", "red"},
                          {"white", "green"}};
    // Follows the messages one by one. This works as long as the pairs number fewer than twelve,
    // because the twelfth message would clear the panel and restart the lines at 0.
    int line = 0;
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(std::string(pair.text) + " on " + pair.background);
        window.feedback("Zeile", pair.text, pair.background);
        const LineColours drawn = coloursOfLine(window.untenFeedbackText, line++);
        const double ratio = contrast(drawn.text, drawn.background);
        std::printf("%s %s on %s %s: %.2f:1\n", pair.text, qPrintable(drawn.text.name()),
                    pair.background, qPrintable(drawn.background.name()), ratio);
        EXPECT_GE(ratio, 4.5);
    }
    // Contrast alone could be met by going almost black. A hue within 10 degrees of the named
    // colour and a saturation above 200 of 255 rule that out.
    for (const char* name : {"green", "red"}) {
        const QColor drawn = readableColour(name);
        EXPECT_LT(std::abs(drawn.hslHue() - QColor(name).hslHue()), 10) << name;
        EXPECT_GT(drawn.hslSaturation(), 200) << name;
    }
    // The buttons' white text on their own colour.
    for (QPushButton* button : {window.untenButtonPlay, window.untenButtonStop}) {
        // The face covers more pixels than the label, so the most frequent colour is the face as
        // painted, whatever the style makes of it.
        const QColor face = mostCommonColour(button->grab().toImage());
        EXPECT_GE(contrast(QColor("white"), face), 4.5) << button->text().toStdString();
    }
}

TEST_F(FeedbackPanel, UserCannotTypeIntoIt) {
    window.feedback("fest");
    window.untenFeedbackText->setFocus();
    QTest::keyClicks(window.untenFeedbackText, "abc");
    QTest::keyClick(window.untenFeedbackText, Qt::Key_Backspace);
    // Return would add a line and Backspace would remove a character, so comparing the whole list
    // covers both.
    QTest::keyClick(window.untenFeedbackText, Qt::Key_Return);
    EXPECT_EQ(panelLines(), QStringList{"fest"});
}

// Earlier messages read again by keyboard: a caret the arrows and Ctrl+Home move, the line
// under it as a screen reader asks for it, a selection copied with Ctrl+C. A new message
// leaves the caret where the reader is.
TEST_F(FeedbackPanel, TheKeyboardReadsEarlierLinesAndCopiesThem) {
    activateAtOnce(&window);
    window.feedback("Fehlgeschlagener Speicherversuch! Erst Namen links eintragen.", "white",
                    "red");
    window.feedback("Daten erfolgreich gespeichert. Siehe: MeinTinnitus.wav", "white", "green");
    QTextEdit* panel = window.untenFeedbackText;
    panel->setFocus();
    // The same interface a screen reader uses, so the test hears what the reader would be given.
    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(panel)->textInterface();
    ASSERT_NE(text, nullptr);
    const auto lineAtCaret = [&] {
        int start = 0, end = 0;
        // The text at a line boundary may include the line break, which trimmed() takes off.
        return text->textAtOffset(text->cursorPosition(), QAccessible::LineBoundary, &start, &end)
            .trimmed();
    };

    QTest::keyClick(panel, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(panel->textCursor().blockNumber(), 0);
    EXPECT_EQ(lineAtCaret(), "Fehlgeschlagener Speicherversuch! Erst Namen links eintragen.");
    // Down moves by drawn line, not by message. Each message therefore has to fit the panel's
    // width for one key press to reach the next block.
    QTest::keyClick(panel, Qt::Key_Down);
    EXPECT_EQ(panel->textCursor().blockNumber(), 1);
    EXPECT_EQ(lineAtCaret(), "Daten erfolgreich gespeichert. Siehe: MeinTinnitus.wav");
    QTest::keyClick(panel, Qt::Key_Up);
    EXPECT_EQ(lineAtCaret(), "Fehlgeschlagener Speicherversuch! Erst Namen links eintragen.");

    // The caret is back at the start of the first line, so Shift+End selects the whole message.
    QTest::keyClick(panel, Qt::Key_End, Qt::ShiftModifier);
    QTest::keyClick(panel, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              "Fehlgeschlagener Speicherversuch! Erst Namen links eintragen.");

    window.feedback("Stoppe Audioausgabe");
    EXPECT_EQ(panel->textCursor().blockNumber(), 0) << "the new line took the caret away";
    EXPECT_EQ(panelLines().last(), "Stoppe Audioausgabe");
    // Tab still leaves the panel.
    QTest::keyClick(panel, Qt::Key_Tab);
    // A text widget can also take Tab as input, which would trap keyboard users in the panel.
    EXPECT_FALSE(panel->hasFocus());
}

TEST_F(FeedbackPanel, PendingSliderHandlersRunBeforeItReturns) {
    window.linksScaleLautstärke->setValue(33);
    // No settle() here: feedback() itself must process the waiting events, so 33 % has reached the
    // record as 0.33 when it returns.
    window.feedback("jetzt");
    EXPECT_EQ(tinnitus.linksLautstaerke, 0.33);
}

}  // namespace
}  // namespace zelvaro::testing
