// The whole window on every screen of screens.json (sizes and scale factors of common
// laptops and monitors), moved there as a user or the system moves it.
#include <QApplication>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>
#include <algorithm>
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

// The labels and buttons whose text does not fit them, each with its text.
std::string cutTexts(const QWidget& window) {
    std::ostringstream out;
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&window) || label->text().isEmpty()) continue;
        const QSize needed =
            label->wordWrap() ? QSize(0, label->heightForWidth(label->width())) : label->sizeHint();
        const QFontMetrics metrics(label->font());
        int widestWord = 0;
        for (const QString& word : label->text().split(' ', Qt::SkipEmptyParts)) {
            widestWord = std::max(widestWord, metrics.horizontalAdvance(word));
        }
        if (needed.width() > label->width() || needed.height() > label->height() ||
            widestWord > label->width()) {
            out << "'" << label->text().toStdString() << "' " << label->width() << "x"
                << label->height() << " ";
        }
    }
    for (const QPushButton* button : window.findChildren<QPushButton*>()) {
        if (!button->isVisibleTo(&window)) continue;
        const QSize needed = button->sizeHint();
        if (needed.width() > button->width() || needed.height() > button->height()) {
            out << "'" << button->text().toStdString() << "' " << button->width() << "x"
                << button->height() << " ";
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

// The right end of `widget` in window coordinates.
int rightEnd(const QWidget* widget, const QWidget& window) {
    return widget->mapTo(&window, QPoint(widget->width(), 0)).x();
}

// Both ears alike: frames of one width, all ten tracks of one length, and in each frame
// every track and the separator ending at one x.
void expectEarsAlike(const MainWindow& window) {
    EXPECT_EQ(window.linkerFrame->width(), window.rechterFrame->width())
        << "the ear frames differ in width";
    const int track = window.linksScaleLautstärke->slider()->width();
    for (const QGroupBox* frame : {window.linkerFrame, window.rechterFrame}) {
        SCOPED_TRACE(frame->title().toStdString());
        const auto sliders = frame->findChildren<ValueSlider*>();
        ASSERT_EQ(sliders.size(), 5);
        const int end = rightEnd(sliders.front()->slider(), window);
        for (const ValueSlider* slider : sliders) {
            EXPECT_EQ(slider->slider()->width(), track) << "the sliders differ in length";
            EXPECT_EQ(rightEnd(slider->slider(), window), end) << "a slider ends elsewhere";
        }
        for (const QFrame* line : frame->findChildren<QFrame*>()) {
            if (line->frameShape() != QFrame::HLine) continue;
            EXPECT_EQ(rightEnd(line, window), end) << "the separator ends elsewhere";
        }
    }
}

TEST_F(ScreenFit, TheWholeWindowFitsEveryScreenAndKeepsItsLayoutWhereItFits) {
    // unchanged: as laid out on the first screen; squeezed: shorter sliders, narrower and
    // lower text areas, labels on two lines as needed, all in view; scrolled: the most
    // squeeze there is across, the text areas at full height, the rest reached by
    // scrolling both ways.
    enum Fit { unchanged, squeezed, scrolled };
    struct Case {
        const char* screen;  // physical pixels @ scale in percent
        QSize logical;       // the screen as the window sees it
        Fit fit;
        bool scrollsDown;
    };
    const Case cases[] = {
        {"1366x768@100", {1366, 768}, squeezed, false},
        {"1920x1080@125", {1536, 864}, squeezed, false},
        {"1920x1080@150", {1280, 720}, squeezed, false},
        {"1280x720@100", {1280, 720}, squeezed, false},
        {"1280x800@100", {1280, 800}, squeezed, false},
        {"1280x1024@100", {1280, 1024}, squeezed, false},
        {"1440x900@100", {1440, 900}, squeezed, false},
        {"1536x864@100", {1536, 864}, squeezed, false},
        {"1600x900@100", {1600, 900}, squeezed, false},
        {"1920x1200@150", {1280, 800}, squeezed, false},
        {"2880x1800@200", {1440, 900}, squeezed, false},
        {"1366x768@125", {1093, 614}, squeezed, false},
        {"1280x720@125", {1024, 576}, squeezed, false},
        {"1366x768@150", {911, 512}, squeezed, false},
        {"1280x720@150", {853, 480}, squeezed, false},
        {"1920x1080@200", {960, 540}, squeezed, false},
        {"1366x768@175", {781, 439}, scrolled, true},
        {"1280x720@175", {731, 411}, scrolled, true},
        {"2560x1440@100", {2560, 1440}, unchanged, false},
        {"2560x1440@125", {2048, 1152}, unchanged, false},
        {"2560x1600@150", {1707, 1067}, unchanged, false},
        {"3840x2160@150", {2560, 1440}, unchanged, false},
        {"3840x2160@200", {1920, 1080}, unchanged, false},
        {"1680x1050@100", {1680, 1050}, unchanged, false},
        {"1920x1080@100", {1920, 1080}, unchanged, false},
    };
    // As laid out on the first screen, 1920 x 1080 at 100 %, where the window was shown.
    ASSERT_EQ(window.screen(), screenNamed("1920x1080@100"));
    const QSize laidOut = window.size();
    const auto places = layoutOf(window);
    ASSERT_EQ(window.linksScaleFrequenz->length(), ValueSlider::fullLength);
    ASSERT_GT(laidOut.width(), 1366) << "the window would fit every screen anyway";
    expectEarsAlike(window);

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
        // Where the sliders can shorten enough, both ears are in view as the window opens.
        if (c.fit != scrolled) {
            for (const QGroupBox* ear : {window.linkerFrame, window.rechterFrame}) {
                const QRect place(ear->mapTo(&window, QPoint(0, 0)), ear->size());
                EXPECT_TRUE(view.contains(place)) << ear->title().toStdString() << " cut off";
            }
        }
        expectEarsAlike(window);
        const int length = window.linksScaleLautstärke->length();
        for (const ValueSlider* slider : window.findChildren<ValueSlider*>()) {
            EXPECT_EQ(slider->length(), length) << "the sliders differ in length";
        }
        EXPECT_EQ(scroll->horizontalScrollBar()->isVisible(), c.fit == scrolled);
        EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), c.scrollsDown);
        if (c.fit == unchanged) {
            EXPECT_EQ(window.size(), laidOut);
            EXPECT_EQ(differences(places, layoutOf(window)), "")
                << "the layout changed where it fitted";
        } else {
            EXPECT_LT(length, ValueSlider::fullLength);
            // Squeezed no more than needed: a few pixels more would not fit (each ear's
            // sliders shorten alike, so the row of ears narrows by two pixels a step).
            if (c.fit == squeezed) {
                EXPECT_GT(outer.width() + 3, area.width());
            }
            // Narrowed text areas still show a good part of their lines, and lowered ones
            // a few lines; where the window scrolls down they keep their full height.
            const QFontMetrics metrics = window.fontMetrics();
            EXPECT_GE(window.untenTextKommentar->width(), 25 * metrics.horizontalAdvance('0'));
            EXPECT_GE(window.untenFeedbackText->width(), 28 * metrics.horizontalAdvance('0'));
            EXPECT_GE(window.untenTextKommentar->height(),
                      (c.scrollsDown ? 10 : 4) * metrics.lineSpacing());
            EXPECT_GE(window.untenFeedbackText->height(),
                      (c.scrollsDown ? 13 : 8) * metrics.lineSpacing());
        }
        EXPECT_EQ(cutTexts(window), "") << "texts cut";
        // Where it scrolls, the window takes the screen's whole room that way, and no more.
        if (scroll->horizontalScrollBar()->isVisible()) {
            EXPECT_GT(outer.width() + 2, area.width());
        }
        if (scroll->verticalScrollBar()->isVisible()) {
            EXPECT_GT(outer.height() + 2, area.height());
        }
    }
}

// On screens where the window scrolls, Tab through every control: each one that takes the
// focus is in view whole (or, wider than the view, its beginning), the panel's whole width
// included, as a keyboard user walks the window.
// The control that takes the focus is in view whole, with its frame where that fits.
TEST_F(ScreenFit, TheFocusedControlIsInViewWhole) {
    for (const char* name : {"1366x768@175", "1280x720@175"}) {
        SCOPED_TRACE(name);
        QScreen* screen = screenNamed(name);
        ASSERT_NE(screen, nullptr);
        window.windowHandle()->setScreen(screen);
        window.move(screen->availableGeometry().topLeft());
        settle();
        QScrollArea* scroll = window.scrollArea();
        ASSERT_TRUE(scroll->horizontalScrollBar()->isVisible()) << "nothing scrolls here";
        scroll->ensureVisible(0, 0);
        window.linksScaleLautstärke->setFocus();
        settle();
        const QRect view(QPoint(0, 0), scroll->viewport()->size());
        QWidget* first = QApplication::focusWidget();
        int walked = 0;
        do {
            QWidget* focused = QApplication::focusWidget();
            ASSERT_NE(focused, nullptr);
            const QRect place(focused->mapTo(scroll->viewport(), QPoint(0, 0)), focused->size());
            if (place.width() <= view.width() && place.height() <= view.height()) {
                EXPECT_TRUE(view.contains(place))
                    << focused->metaObject()->className() << " at " << place.x() << "," << place.y()
                    << " " << place.width() << "x" << place.height() << " in " << view.width()
                    << "x" << view.height();
            } else {
                EXPECT_TRUE(view.contains(place.topLeft())) << focused->metaObject()->className();
            }
            // Its frame, caption and all, wherever the frame fits the view.
            QWidget* frame = focused->parentWidget();
            while (frame != nullptr && qobject_cast<QGroupBox*>(frame) == nullptr) {
                frame = frame->parentWidget();
            }
            ASSERT_NE(frame, nullptr) << focused->metaObject()->className();
            const QRect framePlace(frame->mapTo(scroll->viewport(), QPoint(0, 0)), frame->size());
            if (framePlace.width() <= view.width() && framePlace.height() <= view.height()) {
                EXPECT_TRUE(view.contains(framePlace))
                    << "the frame of " << focused->metaObject()->className() << " "
                    << focused->accessibleName().toStdString() << " is out of view";
            }
            QTest::keyClick(focused, Qt::Key_Tab);
            settle();
        } while (QApplication::focusWidget() != first && ++walked < 40);
        EXPECT_GT(walked, 10) << "Tab walked few controls";
    }
}

}  // namespace
}  // namespace zelvaro::testing
