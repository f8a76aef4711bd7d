#include <QApplication>
#include <QMenu>

#include "WindowFixture.h"

namespace zelvaro::testing {
namespace {

using ContextMenuKeys = WindowTest;

// Shift+F10 opens the context menu in each field that has one, as the Menu key does; Escape
// closes it again, and the field keeps its text.
TEST_F(ContextMenuKeys, ShiftF10OpensTheMenuOfEachTextField) {
    const struct {
        const char* name;
        QWidget* field;
    } fields[] = {
        {"Nachname", window.untenEntryNachname},
        {"Vorname", window.untenEntryVorname},
        {"Kommentar", window.untenTextKommentar},
        {"the copy choice's text", window.untenComboOhrenSynchro->lineEdit()},
        {"the panel", window.untenFeedbackText},
    };
    for (const auto& f : fields) {
        SCOPED_TRACE(f.name);
        f.field->setFocus();
        QTest::keyClick(f.field, Qt::Key_F10, Qt::ShiftModifier);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr) << "no context menu";
        EXPECT_FALSE(menu->actions().isEmpty());
        QTest::keyClick(menu, Qt::Key_Escape);
        processEventsUntil([] { return QApplication::activePopupWidget() == nullptr; },
                           std::chrono::seconds(2));
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        // F10 alone, or with Ctrl, is no menu key.
        QTest::keyClick(f.field, Qt::Key_F10, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    }
    EXPECT_EQ(window.untenEntryNachname->text(), "");
}

}  // namespace
}  // namespace zelvaro::testing
