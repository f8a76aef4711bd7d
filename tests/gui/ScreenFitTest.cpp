// The whole window on every screen of screens.json (sizes and scale factors of common
// laptops and monitors), moved there as a user or the system moves it.
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "WindowFixture.h"

namespace zelvaro::testing {
namespace {

using ScreenFit = WindowTest;

// Every shown widget's place in the window, keyed by its position in the widget tree and
// named by its class. Hidden widgets (a scroll bar not needed) are left out: where they
// would be is nothing the user sees, and Qt 6.8 moves them with the window's size.
std::map<int, std::pair<std::string, QRect>> layoutOf(const QWidget& window) {
    std::map<int, std::pair<std::string, QRect>> places;
    int index = 0;
    for (const QWidget* child : window.findChildren<QWidget*>()) {
        ++index;
        if (!child->isVisibleTo(&window)) continue;
        places[index] = {
            std::string(child->metaObject()->className()) + " " + child->objectName().toStdString(),
            QRect(child->mapTo(&window, QPoint(0, 0)), child->size())};
    }
    return places;
}

// The widgets whose places differ, with both places.
std::string differences(const std::map<int, std::pair<std::string, QRect>>& before,
                        const std::map<int, std::pair<std::string, QRect>>& after) {
    std::ostringstream out;
    if (before.size() != after.size()) {
        out << "shown widgets: " << before.size() << " -> " << after.size() << "\n";
    }
    for (const auto& [index, place] : after) {
        const auto old = before.find(index);
        if (old == before.end() || old->second != place) {
            const QRect was = old == before.end() ? QRect() : old->second.second;
            const QRect is = place.second;
            out << index << " " << place.first << ": " << was.x() << "," << was.y() << " "
                << was.width() << "x" << was.height() << " -> " << is.x() << "," << is.y() << " "
                << is.width() << "x" << is.height() << "\n";
        }
    }
    return out.str();
}

QScreen* screenNamed(const QString& name) {
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == name) return screen;
    }
    return nullptr;
}

TEST_F(ScreenFit, TheWholeWindowFitsEveryScreenAndKeepsItsLayoutWhereItFits) {
    // unchanged: as laid out on the first screen; squeezed: shorter sliders, all in view;
    // scrolled: the least squeeze there is, and the rest reached by scrolling.
    enum Fit { unchanged, squeezed, scrolled };
    struct Case {
        const char* screen;  // physical pixels @ scale in percent
        QSize logical;       // the screen as the window sees it
        Fit fit;
    };
    const Case cases[] = {
        {"1366x768@100", {1366, 768}, squeezed},    {"1920x1080@125", {1536, 864}, squeezed},
        {"1920x1080@150", {1280, 720}, squeezed},   {"1280x720@100", {1280, 720}, squeezed},
        {"1280x800@100", {1280, 800}, squeezed},    {"1280x1024@100", {1280, 1024}, squeezed},
        {"1440x900@100", {1440, 900}, squeezed},    {"1536x864@100", {1536, 864}, squeezed},
        {"1600x900@100", {1600, 900}, squeezed},    {"1680x1050@100", {1680, 1050}, squeezed},
        {"1920x1200@150", {1280, 800}, squeezed},   {"2880x1800@200", {1440, 900}, squeezed},
        {"1366x768@125", {1093, 614}, scrolled},    {"1366x768@150", {911, 512}, scrolled},
        {"1280x720@125", {1024, 576}, scrolled},    {"1280x720@150", {853, 480}, scrolled},
        {"1920x1080@200", {960, 540}, scrolled},    {"2560x1440@100", {2560, 1440}, unchanged},
        {"2560x1440@125", {2048, 1152}, unchanged}, {"2560x1600@150", {1707, 1067}, unchanged},
        {"3840x2160@150", {2560, 1440}, unchanged}, {"3840x2160@200", {1920, 1080}, unchanged},
        {"1920x1080@100", {1920, 1080}, unchanged},
    };
    // As laid out on the first screen, 1920 x 1080 at 100 %, where the window was shown.
    ASSERT_EQ(window.screen(), screenNamed("1920x1080@100"));
    const QSize laidOut = window.size();
    const auto places = layoutOf(window);
    ASSERT_EQ(window.linksScaleFrequenz->length(), ValueSlider::fullLength);
    ASSERT_GT(laidOut.width(), 1366) << "the window would fit every screen anyway";

    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        QScreen* screen = screenNamed(c.screen);
        ASSERT_NE(screen, nullptr);
        ASSERT_EQ(screen->geometry().size(), c.logical) << "the scale factor is not applied";
        window.windowHandle()->setScreen(screen);
        window.move(screen->availableGeometry().topLeft());
        settle();
        ASSERT_EQ(window.screen(), screen);

        const QRect area = screen->availableGeometry();
        const QSize outer = window.frameGeometry().size();
        EXPECT_LE(outer.width(), area.width());
        EXPECT_LE(outer.height(), area.height());
        EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "the user could resize it";
        EXPECT_EQ(window.size(), window.minimumSize());
        // Nothing is cut off: every control lies inside the window, or is brought into its
        // view by scrolling to it, as moving the focus there does.
        QScrollArea* scroll = window.scrollArea();
        const QRect view(scroll->viewport()->mapTo(&window, QPoint(0, 0)),
                         scroll->viewport()->size());
        for (QWidget* child : scroll->widget()->findChildren<QWidget*>()) {
            if (!child->isVisible() || child->isWindow()) continue;
            scroll->ensureWidgetVisible(child, 0, 0);
            const QRect place(child->mapTo(&window, QPoint(0, 0)), child->size());
            EXPECT_TRUE(view.contains(place)) << child->metaObject()->className();
        }
        scroll->ensureVisible(0, 0);
        const int length = window.linksScaleLautstärke->length();
        for (const ValueSlider* slider : window.findChildren<ValueSlider*>()) {
            EXPECT_EQ(slider->length(), length) << "the sliders differ in length";
            EXPECT_GE(slider->slider()->width(), length);
        }
        const bool scrolls =
            scroll->horizontalScrollBar()->isVisible() || scroll->verticalScrollBar()->isVisible();
        EXPECT_EQ(scrolls, c.fit == scrolled);
        if (c.fit == unchanged) {
            EXPECT_EQ(window.size(), laidOut);
            EXPECT_EQ(differences(places, layoutOf(window)), "")
                << "the layout changed where it fitted";
        } else {
            EXPECT_LT(length, ValueSlider::fullLength);
            // Squeezed no more than needed: a pixel or two more would not fit.
            if (c.fit == squeezed) {
                EXPECT_GT(outer.width() + 2, area.width());
            }
            // Narrowed text areas still show a good half of their lines.
            EXPECT_GE(window.untenTextKommentar->width(),
                      25 * window.fontMetrics().horizontalAdvance('0'));
            EXPECT_GE(window.untenFeedbackText->width(),
                      42 * window.fontMetrics().horizontalAdvance('0'));
        }
        // Where it scrolls, the window takes the screen's whole room that way, and no more.
        if (scroll->horizontalScrollBar()->isVisible()) {
            EXPECT_GT(outer.width() + 2, area.width());
        }
        if (scroll->verticalScrollBar()->isVisible()) {
            EXPECT_GT(outer.height() + 2, area.height());
        }
    }
}

}  // namespace
}  // namespace zelvaro::testing
