/*
 * Moves the ear sliders by program, key and mouse and checks what arrives in the sound settings. A
 * new value passes from the slider to a handler that runs in the event loop, so settle() has to
 * come between a move and the checks on tinnitus. takeTrace() hands over the lines written since
 * its last call, so calling it first drops what building the window left behind. The last two
 * tests push one band edge past the other and expect the moved edge to come back.
 */
#include "WindowFixture.h"

namespace zelvaro::testing {
namespace {

using EarControls = WindowTest;

TEST_F(EarControls, EachSliderStoresRecordUnitsAndTraces) {
    struct Case {
        // Pointers to members let one loop serve both ears: each row names a slider of the window
        // and the field it must fill.
        ValueSlider* MainWindow::*slider;
        double value;
        std::atomic<double> Tinnitus::*field;
        // In record units: volume percent / 100, kHz * 1000 and noise percent / 1000, so 100 %
        // noise is stored as 0.1.
        double stored;
        // The exact text, rounding included: 29 % is stored as 0.29, and 0.29 * 100 in double
        // arithmetic gives 28.999999999999996.
        const char* trace;
    };
    const Case cases[] = {
        {&MainWindow::linksScaleLautstärke, 29, &Tinnitus::linksLautstaerke, 0.29,
         "Links Lautstärke = 28.999999999999996 %"},
        {&MainWindow::linksScaleFrequenz, 12.34, &Tinnitus::linksFrequenz, 12340.0,
         "Links Frequenz =  12340.0  Hz"},
        {&MainWindow::linksScaleRauschenLautstärke, 100, &Tinnitus::linksRauschenLautstaerke, 0.1,
         "Links Rauschen Lautstärke =  100.0 %"},
        {&MainWindow::rechtsScaleLautstärke, 25, &Tinnitus::rechtsLautstaerke, 0.25,
         "Rechts Lautstärke = 25.0 %"},
        {&MainWindow::rechtsScaleFrequenz, 4, &Tinnitus::rechtsFrequenz, 4000.0,
         "Rechts Frequenz=  4000.0  Hz"},
        {&MainWindow::rechtsScaleRauschenLautstärke, 29, &Tinnitus::rechtsRauschenLautstaerke,
         0.029, "Rechts Rauschen Lautstärke =  29.0 %"},
    };
    takeTrace();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        (window.*c.slider)->setValue(c.value);
        settle();
        EXPECT_EQ(tinnitus.*c.field, c.stored);
        // Comparing the whole list also catches a second line from the same move or a line from
        // another slider.
        EXPECT_EQ(takeTrace(), std::vector<std::string>{c.trace});
    }
    EXPECT_FALSE(sound.sound_obj.isActive()) << "a slider started the sound while muted";
}

TEST_F(EarControls, KeysAndTrackClicksMoveOneUnit) {
    takeTrace();
    QTest::keyClick(window.linksScaleFrequenz->slider(), Qt::Key_Right);
    settle();
    EXPECT_EQ(tinnitus.linksFrequenz, 1000.0);
    EXPECT_EQ(window.linksScaleFrequenz->text(), "1.00");

    QTest::keyClick(window.rechtsScaleLautstärke->slider(), Qt::Key_Up);
    settle();
    // Each key press gets its own settle(), because two moves within one pass would be reported as
    // one line and the expected trace has both 1.0 and 2.0.
    QTest::keyClick(window.rechtsScaleLautstärke->slider(), Qt::Key_Up);
    settle();
    EXPECT_EQ(tinnitus.rechtsLautstaerke, 0.02);

    QSlider* track = window.linksScaleRauschenLautstärke->slider();
    // The click lands right of the handle, which is still at 0. It must step by one unit and not
    // jump to the 75 % under the pointer.
    QTest::mouseClick(track, Qt::LeftButton, {},
                      QPoint(track->width() * 3 / 4, track->height() / 2));
    settle();
    EXPECT_EQ(window.linksScaleRauschenLautstärke->value(), 1.0);
    EXPECT_EQ(tinnitus.linksRauschenLautstaerke, 0.001);
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{
                               "Links Frequenz =  1000.0  Hz", "Rechts Lautstärke = 1.0 %",
                               "Rechts Lautstärke = 2.0 %", "Links Rauschen Lautstärke =  1.0 %"}));
}

TEST_F(EarControls, ProgramSetsClampAndReportOncePerPass) {
    takeTrace();
    // Clamping happens inside setValue(), so 100 can be read at once, while the handler waits for
    // the event loop. By then 40 has replaced it, and 100 is never traced.
    window.linksScaleLautstärke->setValue(150);
    EXPECT_EQ(window.linksScaleLautstärke->value(), 100.0);
    window.linksScaleLautstärke->setValue(40);
    EXPECT_TRUE(takeTrace().empty()) << "handler ran before the event loop";
    settle();
    EXPECT_EQ(takeTrace(), std::vector<std::string>{"Links Lautstärke = 40.0 %"});

    window.linksScaleLautstärke->setValue(40);  // unchanged: no handler
    window.linksScaleFrequenz->setValue(-3);    // clamped to 0, unchanged
    settle();
    EXPECT_TRUE(takeTrace().empty());
}

TEST_F(EarControls, LowerEdgeDraggedPastUpperComesBack) {
    struct Case {
        ValueSlider* MainWindow::*lower;
        ValueSlider* MainWindow::*upper;
        std::atomic<double> Tinnitus::*lowerField;
        std::atomic<double> Tinnitus::*upperField;
    };
    for (const Case& c : {Case{&MainWindow::linksScaleUntereGrenzfrequenz,
                               &MainWindow::linksScaleObereGrenzfrequenz,
                               &Tinnitus::linksRauschenUntereGrenzfrequenz,
                               &Tinnitus::linksRauschenObereGrenzfrequenz},
                          Case{&MainWindow::rechtsScaleUntereGrenzfrequenz,
                               &MainWindow::rechtsScaleObereGrenzfrequenz,
                               &Tinnitus::rechtsRauschenUntereGrenzfrequenz,
                               &Tinnitus::rechtsRauschenObereGrenzfrequenz}}) {
        ValueSlider* lower = window.*c.lower;
        ValueSlider* upper = window.*c.upper;
        upper->setValue(5.0);
        settle();
        lower->setValue(7.0);
        settle();
        // The edges keep a gap of at least 0.01 kHz: 7.00 against an upper edge of 5.00 ends at
        // 4.99, and the upper edge stays put.
        EXPECT_EQ(lower->text(), "4.99");
        EXPECT_EQ(tinnitus.*c.lowerField, 4990.0);
        EXPECT_EQ(tinnitus.*c.upperField, 5000.0);

        lower->setValue(12.0);  // 12 kHz needs room above
        upper->setValue(15.0);
        settle();
        // Set again because the lower edge may have been pulled back while the upper one was still
        // at 5. If it already is 12, this changes nothing.
        lower->setValue(12.0);
        settle();
        upper->setValue(3.0);
        settle();
        // The same rule from the other side: 3.00 against a lower edge of 12.00 ends at 12.01.
        EXPECT_EQ(upper->text(), "12.01");
        EXPECT_EQ(tinnitus.*c.upperField, 12010.0);
        EXPECT_EQ(tinnitus.*c.lowerField, 12000.0);
    }
    // The band-edge handlers write no trace line.
    for (const std::string& line : takeTrace())
        EXPECT_EQ(line.find("Grenz"), std::string::npos) << line;
}

TEST_F(EarControls, UpperEdgeKeyedOntoLowerComesBackAbove) {
    // Half a unit below the top, so that a single key step of 1 kHz carries the upper edge past
    // it: 19 is below 19.5, and the edge returns to 19.51.
    window.linksScaleUntereGrenzfrequenz->setValue(19.5);
    settle();
    QTest::keyClick(window.linksScaleObereGrenzfrequenz->slider(), Qt::Key_Left);  // 20 -> 19
    settle();
    EXPECT_EQ(window.linksScaleObereGrenzfrequenz->text(), "19.51");
    EXPECT_EQ(tinnitus.linksRauschenObereGrenzfrequenz, 19510.0);
    EXPECT_EQ(tinnitus.linksRauschenUntereGrenzfrequenz, 19500.0);
}

}  // namespace
}  // namespace zelvaro::testing
