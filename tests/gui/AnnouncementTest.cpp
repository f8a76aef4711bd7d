// Each new panel line reaches assistive technology once, with its text, wherever the focus
// is: errors urgently, the rest politely. What the platform's bridge then makes of it (AT-SPI,
// UI Automation) the screen-reader checks of the real program hear.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QTextBlock>
#include <algorithm>
#include <chrono>
#include <ostream>
#include <vector>

#include "ReadableColours.h"
#include "WindowFixture.h"

namespace zelvaro::testing {
namespace {

struct Announced {
    QString text;
    bool assertive;
    bool operator==(const Announced&) const = default;
};

void PrintTo(const Announced& line, std::ostream* out) {
    *out << (line.assertive ? "assertive '" : "polite '") << line.text.toStdString() << "'";
}

std::vector<Announced> announced;
std::vector<std::chrono::steady_clock::time_point> announcedAt;

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
void listen(QAccessibleEvent* event) {
    if (event->type() == QAccessible::Announcement) {
        const auto* announcement = static_cast<QAccessibleAnnouncementEvent*>(event);
        announced.push_back(
            {announcement->message(),
             announcement->politeness() == QAccessible::AnnouncementPoliteness::Assertive});
        announcedAt.push_back(std::chrono::steady_clock::now());
    }
}
#else
void listen(QAccessibleEvent*) {}
#endif

class Announcements : public WindowTest {
protected:
    Announcements() {
        announced.clear();
        announcedAt.clear();
        QAccessible::installUpdateHandler(&listen);
    }
    ~Announcements() override { QAccessible::installUpdateHandler(nullptr); }
};

TEST_F(Announcements, EachPanelLineOnceWithItsUrgency) {
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    // Before Qt 6.8 the lines are notification objects, passed on only to a reader that is
    // there: the AT-SPI and Orca checks of the real program hear them.
    GTEST_SKIP() << "Qt " << qVersion() << " has no announcements";
#endif
    click(window.untenButtonPlay);
    click(window.untenButtonSpeichern);  // without names: an error
    window.untenComboOhrenSynchro->setCurrentIndex(0);
    click(window.untenButtonBestätigen);
    click(window.untenButtonStop);

    const QStringList lines = panelLines();
    ASSERT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
    // Announcements follow each other at a reader's pace.
    processEventsUntil([&] { return announced.size() >= 4; }, std::chrono::seconds(5));
    std::vector<Announced> expected;
    for (int i = 0; i < lines.size(); ++i) {
        // White on red is an error.
        const bool error = window.untenFeedbackText->document()
                               ->findBlockByNumber(i)
                               .blockFormat()
                               .background()
                               .color() == readableColour("red");
        expected.push_back({lines[i], error});
    }
    EXPECT_EQ(std::count_if(expected.begin(), expected.end(),
                            [](const Announced& line) { return line.assertive; }),
              1);
    EXPECT_EQ(announced, expected);
}

// A save's lines come within milliseconds; Orca drops an announcement that follows another of
// the same program within 0.1 s, so each comes that long after the one before.
TEST_F(Announcements, LinesInQuickSuccessionComeAtAReadersPace) {
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    GTEST_SKIP() << "Qt " << qVersion() << " has no announcements";
#else
    window.feedback("eins");
    window.feedback("zwei");
    window.feedback("drei", "white", "red");
    processEventsUntil([] { return announced.size() >= 3; }, std::chrono::seconds(5));
    ASSERT_EQ(announced,
              (std::vector<Announced>{{"eins", false}, {"zwei", false}, {"drei", true}}));
    ASSERT_EQ(announcedAt.size(), 3u);
    for (std::size_t i = 1; i < announcedAt.size(); ++i) {
        EXPECT_GE(announcedAt[i] - announcedAt[i - 1], std::chrono::milliseconds(100)) << i;
    }
#endif
}

}  // namespace
}  // namespace zelvaro::testing
