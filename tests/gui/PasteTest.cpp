// Pasting into the comment when nothing owns the clipboard, as on a desktop right after
// start-up or after the program that copied has quit. Run in a real X window (xcb under
// Xvfb) as well as offscreen: an X clipboard without an owner offers no text at all.
#include <QClipboard>
#include <QDrag>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>

#include "WindowFixture.h"

namespace zelvaro::testing {
namespace {

class PasteWithoutText : public WindowTest {
protected:
    PasteWithoutText() {
        activate();
        // Another program may own the clipboard when the test starts; clear() leaves it
        // to nobody.
        QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
        if (QGuiApplication::clipboard()->supportsSelection()) {
            QGuiApplication::clipboard()->clear(QClipboard::Selection);
        }
        settle();
        QTest::mouseClick(window.untenTextKommentar->viewport(), Qt::LeftButton);
        QTest::keyClicks(window.untenTextKommentar, "Notiz");
        settle();
    }

    QString comment() const { return window.untenTextKommentar->typedText(); }
};

TEST_F(PasteWithoutText, KeysAndTheMiddleButtonLeaveTheCommentAsItWas) {
    struct Case {
        const char* what;
        std::function<void(QWidget*)> paste;
    };
    const Case cases[] = {
        {"Ctrl+V", [](QWidget* w) { QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier); }},
        {"Shift+Insert",
         [](QWidget* w) { QTest::keyClick(w, Qt::Key_Insert, Qt::ShiftModifier); }},
        {"middle button",
         [this](QWidget*) {
             QTest::mouseClick(window.untenTextKommentar->viewport(), Qt::MiddleButton);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.paste(window.untenTextKommentar);
        settle();
        EXPECT_EQ(comment(), "Notiz");
        EXPECT_TRUE(window.isVisible());
    }
}

TEST_F(PasteWithoutText, ADropWithoutTextIsIgnored) {
    QMimeData noText;
    noText.setData("application/octet-stream", QByteArray("\x01\x02", 2));
    QWidget* target = window.untenTextKommentar->viewport();
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &noText, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &noText, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    settle();
    EXPECT_EQ(comment(), "Notiz");
}

}  // namespace
}  // namespace zelvaro::testing
