// Qt's own texts in the German window: the entries' context menus and the no-device
// dialog's buttons (the test program loads Qt's German texts as the program does).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <memory>

#include "NoDeviceDialog.h"

namespace zelvaro::testing {
namespace {

// A menu's or button's text as read: without the mnemonic's '&' and the shortcut.
QString readText(QString text) {
    text = text.section('\t', 0, 0);
    text.remove('&');
    return text;
}

TEST(QtGermanTexts, TheEntriesContextMenusSpeakGerman) {
    QLineEdit line;
    QPlainTextEdit area;
    for (const auto& menu : {std::unique_ptr<QMenu>(line.createStandardContextMenu()),
                             std::unique_ptr<QMenu>(area.createStandardContextMenu())}) {
        QStringList items;
        for (const QAction* action : menu->actions()) {
            if (!action->isSeparator()) items << readText(action->text());
        }
        SCOPED_TRACE(items.join(", ").toStdString());
        for (const char* german : {"Rückgängig", "Wiederherstellen", "Ausschneiden", "Kopieren",
                                   "Einfügen", "Löschen", "Alles auswählen"}) {
            EXPECT_TRUE(items.contains(QString::fromUtf8(german))) << german;
        }
    }
}

TEST(QtGermanTexts, TheNoDeviceDialogsButtonsSpeakGerman) {
    const auto dialog = makeNoDeviceDialog("Kein Audioausgabegerät gefunden: Test");
    QStringList buttons;
    for (const QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
        if (!button->text().isEmpty()) buttons << readText(button->text());
    }
    SCOPED_TRACE(buttons.join(", ").toStdString());
    EXPECT_TRUE(buttons.contains("Details einblenden...") ||
                buttons.contains(QString::fromUtf8("Details einblenden…")));
    EXPECT_FALSE(buttons.contains("Show Details..."));
}

}  // namespace
}  // namespace zelvaro::testing
