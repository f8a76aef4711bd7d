// The copy drop-down under real focus changes: the window is active, the text is typed into
// the box or picked from its list, and the click on "Bestätigen" takes the focus from the box.
#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>

#include "WindowFixture.h"

namespace zelvaro::testing {
namespace {

enum class Copied { none, leftToRight, rightToLeft };

struct Choice {
    const char* name;
    QString typed;   // typed into the box; empty when an entry is picked from the list
    int picked;      // the entry picked from the list, or -1
    QString choice;  // the text the handler sees and traces
    Copied copied;
};

void PrintTo(const Choice& c, std::ostream* os) { *os << c.name; }

class CopyChoice : public WindowTest, public ::testing::WithParamInterface<Choice> {};

// Each ear gets settings of its own, so that a copy either way shows in the record.
void setEars(MainWindow& w) {
    w.linksScaleLautstärke->setValue(30);
    w.linksScaleFrequenz->setValue(2.5);
    w.rechtsScaleLautstärke->setValue(70);
    w.rechtsScaleFrequenz->setValue(8.0);
}

TEST_P(CopyChoice, OnlyAnExactEntryCopies) {
    const Choice& c = GetParam();
    setEars(window);
    settle();
    ASSERT_TRUE(activate());
    QComboBox* combo = window.untenComboOhrenSynchro;

    QTest::mouseClick(combo->lineEdit(), Qt::LeftButton);
    ASSERT_TRUE(combo->hasFocus());
    if (c.picked >= 0) {
        combo->showPopup();
        QAbstractItemView* list = combo->view();
        ASSERT_TRUE(list->isVisible());
        const QRect entry = list->visualRect(combo->model()->index(c.picked, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entry.center());
    } else {
        QTest::keyClicks(combo->lineEdit(), c.typed);
    }
    settle();
    // A desktop hands the activation back to the window when the list closes; the offscreen
    // platform leaves it with the closed list.
    ASSERT_TRUE(activate());
    ASSERT_TRUE(combo->hasFocus());
    takeTrace();

    QTest::mouseClick(window.untenButtonBestätigen, Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), window.untenButtonBestätigen) << "the focus stayed";
    settle();

    const std::vector<std::string> trace = takeTrace();  // the copy's slider handlers follow
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.front(), "Einstellungen von:" + c.choice.toStdString() +
                                 " das auf das jeweils andere Ohr setzen");
    EXPECT_EQ(combo->currentText().toStdString(), c.choice.toStdString());
    EXPECT_EQ(combo->count(), 2) << "typed text became an entry";
    const double left = c.copied == Copied::rightToLeft ? 0.7 : 0.3;
    const double right = c.copied == Copied::leftToRight ? 0.3 : 0.7;
    EXPECT_EQ(tinnitus.linksLautstaerke, left);
    EXPECT_EQ(tinnitus.rechtsLautstaerke, right);
    EXPECT_EQ(tinnitus.linksFrequenz, left == 0.3 ? 2500.0 : 8000.0);
    EXPECT_EQ(tinnitus.rechtsFrequenz, right == 0.3 ? 2500.0 : 8000.0);
    switch (c.copied) {
        case Copied::none:
            EXPECT_TRUE(panelLines().isEmpty()) << panelLines().join('|').toStdString();
            break;
        case Copied::leftToRight:
            EXPECT_EQ(panelLines(),
                      QStringList{"Einstellungen vom linken Ohr auf beide Ohren übertragen"});
            break;
        case Copied::rightToLeft:
            EXPECT_EQ(panelLines(),
                      QStringList{"Einstellungen vom rechten Ohr auf beide Ohren übertragen"});
            break;
    }
}

const Choice kChoices[] = {
    {"OtherCase", "linkes ohr", -1, "linkes ohr", Copied::none},
    {"FirstLetterOfRight", "r", -1, "r", Copied::none},
    {"FirstLetterOfLeft", "l", -1, "l", Copied::none},
    {"PrefixInEntryCase", "Rechtes", -1, "Rechtes", Copied::none},
    {"TrailingBlank", "Linkes Ohr ", -1, "Linkes Ohr ", Copied::none},
    {"LeftTypedExactly", "Linkes Ohr", -1, "Linkes Ohr", Copied::leftToRight},
    {"RightTypedExactly", "Rechtes Ohr", -1, "Rechtes Ohr", Copied::rightToLeft},
    {"LeftPickedFromTheList", "", 0, "Linkes Ohr", Copied::leftToRight},
    {"RightPickedFromTheList", "", 1, "Rechtes Ohr", Copied::rightToLeft},
};

INSTANTIATE_TEST_SUITE_P(Typed, CopyChoice, ::testing::ValuesIn(kChoices),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelvaro::testing
