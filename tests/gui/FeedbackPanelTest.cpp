#include <QImage>
#include <QTextBlock>

#include "WindowFixture.h"

namespace zelvaro::testing {
namespace {

using FeedbackPanel = WindowTest;

struct LineColours {
    QColor text, background, lineBackground;
};

LineColours coloursOfLine(const QTextEdit* panel, int line) {
    const QTextBlock block = panel->document()->findBlockByNumber(line);
    const QTextCharFormat chars = block.begin().fragment().charFormat();
    return {chars.foreground().color(), chars.background().color(),
            block.blockFormat().background().color()};
}

TEST_F(FeedbackPanel, LinesShowTheirOwnColours) {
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
        EXPECT_EQ(colours.text, QColor(c.text));
        EXPECT_EQ(colours.background, QColor(c.background));
        EXPECT_EQ(colours.lineBackground, QColor(c.background));
    }
}

TEST_F(FeedbackPanel, BackgroundSpansTheWholeLine) {
    window.feedback("rot", "white", "red");
    const QImage image = window.untenFeedbackText->viewport()->grab().toImage();
    const int y = window.untenFeedbackText->fontMetrics().height() / 2;
    EXPECT_EQ(image.pixelColor(0, y).rgb(), QColor("red").rgb());
    EXPECT_EQ(image.pixelColor(image.width() - 1, y).rgb(), QColor("red").rgb());
    // Below the message the panel keeps its own background.
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() - 2).rgb(),
              QColor("lightsteelblue").rgb());
}

TEST_F(FeedbackPanel, TwelfthMessageStartsAnEmptyPanel) {
    for (int i = 1; i <= 11; ++i) window.feedback(QString("Nachricht %1").arg(i));
    EXPECT_EQ(panelLines().size(), 11);
    EXPECT_EQ(panelLines().last(), "Nachricht 11");
    window.feedback("Nachricht 12", "white", "green");
    EXPECT_EQ(panelLines(), QStringList{"Nachricht 12"});
    EXPECT_EQ(window.lineCounter, 1);
    EXPECT_EQ(coloursOfLine(window.untenFeedbackText, 0).lineBackground, QColor("green"));
    for (int i = 13; i <= 23; ++i) window.feedback(QString("Nachricht %1").arg(i));
    EXPECT_EQ(panelLines(), QStringList{"Nachricht 23"});
}

TEST_F(FeedbackPanel, UserCannotTypeIntoIt) {
    window.feedback("fest");
    window.untenFeedbackText->setFocus();
    QTest::keyClicks(window.untenFeedbackText, "abc");
    QTest::keyClick(window.untenFeedbackText, Qt::Key_Backspace);
    QTest::keyClick(window.untenFeedbackText, Qt::Key_Return);
    EXPECT_EQ(panelLines(), QStringList{"fest"});
}

TEST_F(FeedbackPanel, PendingSliderHandlersRunBeforeItReturns) {
    window.linksScaleLautstärke->setValue(33);
    window.feedback("jetzt");
    EXPECT_EQ(tinnitus.linksLautstaerke, 0.33);
}

}  // namespace
}  // namespace zelvaro::testing
