#include <QCoreApplication>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>

#include "MainWindow.h"
#include "ReadableColours.h"

void MainWindow::feedback(const QString& text, const QString& fontcolor,
                          const QString& backgroundcolor) {
    ++lineCounter;
    // The panel holds at most 11 messages; the twelfth starts an empty panel.
    if (lineCounter == 12) {
        untenFeedbackText->clear();
        lineCounter = 1;
    }
    QTextCursor cursor(untenFeedbackText->document());
    cursor.movePosition(QTextCursor::End);
    QTextBlockFormat line;
    line.setBackground(readableColour(backgroundcolor));  // the whole width of the line
    QTextCharFormat characters;
    characters.setForeground(readableColour(fontcolor));
    characters.setBackground(readableColour(backgroundcolor));
    cursor.setBlockFormat(line);
    cursor.insertText(text, characters);
    cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    untenFeedbackText->ensureCursorVisible();
    // A white line on red is an error.
    panelAnnouncer_->announce(text, backgroundcolor == "red" ? PanelAnnouncer::Urgency::assertive
                                                             : PanelAnnouncer::Urgency::polite);
    // Shown at once, also when the caller goes on with a long task.
    QCoreApplication::processEvents();
}
