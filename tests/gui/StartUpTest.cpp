/*
 * Checks the window as it stands right after it was built, before any input: widget texts, the
 * values and trace lines its slider handlers left, its fixed size, and the look of frames and
 * buttons down to drawn pixels. The first four tests read the fixture's window and change nothing
 * in it, apart from taking the trace. The last one builds the message box for a missing audio
 * output and reads its texts, without the fixture and without showing it.
 */
#include <QImage>

#include "NoDeviceDialog.h"
#include "ReadableColours.h"
#include "WindowFixture.h"

namespace zelvaro::testing {
namespace {

using StartUp = WindowTest;

TEST_F(StartUp, ControlsStartEmptyAndAtTheirStartingValues) {
    struct Case {
        const char* name;
        ValueSlider* slider;
        const char* text;
    };
    const Case sliders[] = {
        {"linksScaleLautstärke", window.linksScaleLautstärke, "0"},
        {"linksScaleFrequenz", window.linksScaleFrequenz, "0.00"},
        {"linksScaleRauschenLautstärke", window.linksScaleRauschenLautstärke, "0"},
        {"linksScaleObereGrenzfrequenz", window.linksScaleObereGrenzfrequenz, "20.00"},
        {"linksScaleUntereGrenzfrequenz", window.linksScaleUntereGrenzfrequenz, "0.01"},
        {"rechtsScaleLautstärke", window.rechtsScaleLautstärke, "0"},
        {"rechtsScaleFrequenz", window.rechtsScaleFrequenz, "0.00"},
        {"rechtsScaleRauschenLautstärke", window.rechtsScaleRauschenLautstärke, "0"},
        {"rechtsScaleObereGrenzfrequenz", window.rechtsScaleObereGrenzfrequenz, "20.00"},
        {"rechtsScaleUntereGrenzfrequenz", window.rechtsScaleUntereGrenzfrequenz, "0.01"},
    };
    for (const Case& c : sliders) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.slider->text(), c.text);
        EXPECT_GE(c.slider->slider()->width(), 600);
    }
    EXPECT_EQ(window.untenComboOhrenSynchro->currentText(), "");
    EXPECT_EQ(window.untenComboOhrenSynchro->count(), 2);
    EXPECT_EQ(window.untenComboOhrenSynchro->itemText(0), "Linkes Ohr");
    EXPECT_EQ(window.untenComboOhrenSynchro->itemText(1), "Rechtes Ohr");
    EXPECT_EQ(window.untenEntryNachname->text(), "");
    EXPECT_EQ(window.untenEntryVorname->text(), "");
    EXPECT_EQ(window.untenTextKommentar->toPlainText(), "");
    EXPECT_EQ(window.untenFeedbackText->toPlainText(), "");
    EXPECT_EQ(window.lineCounter, 0);
}

// The trace holds exactly six lines, one each for the tone volume, frequency and noise volume of
// both ears, so a handler running twice would show. The cutoff sliders leave no line here; their
// effect is seen in the stored values.
TEST_F(StartUp, EachSliderHandlerRanOnceWithTheStartingValues) {
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{
                               "Links Lautstärke = 0.0 %",
                               "Links Frequenz =  0.0  Hz",
                               "Links Rauschen Lautstärke =  0.0 %",
                               "Rechts Lautstärke = 0.0 %",
                               "Rechts Frequenz=  0.0  Hz",
                               "Rechts Rauschen Lautstärke =  0.0 %",
                           }));
    EXPECT_EQ(tinnitus.linksLautstaerke, 0.0);
    EXPECT_EQ(tinnitus.rechtsFrequenz, 0.0);
    // The sliders show thousandths of what is stored: 0.01 stands for 10.0 here and 20.00 for
    // 20000.0 below.
    EXPECT_EQ(tinnitus.linksRauschenUntereGrenzfrequenz, 10.0);
    EXPECT_EQ(tinnitus.rechtsRauschenUntereGrenzfrequenz, 10.0);
    EXPECT_EQ(tinnitus.linksRauschenObereGrenzfrequenz, 20000.0);
    EXPECT_EQ(tinnitus.rechtsRauschenObereGrenzfrequenz, 20000.0);
    EXPECT_TRUE(sound.mute);
    EXPECT_FALSE(sound.sound_obj.isActive());
    EXPECT_EQ(sound.start_idx, 0);
}

TEST_F(StartUp, WindowHasItsTitleAndAFixedSize) {
    EXPECT_EQ(window.windowTitle(), "Zelvaro");
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    EXPECT_GE(window.minimumWidth(), 800);
    EXPECT_GE(window.minimumHeight(), 500);
    EXPECT_EQ(window.size(), window.minimumSize());
}

TEST_F(StartUp, FramesButtonsAndCaptions) {
    EXPECT_EQ(window.linkerFrame->title(), "Linkes Ohr");
    EXPECT_EQ(window.rechterFrame->title(), "Rechtes Ohr");
    EXPECT_EQ(window.untererFrame->title(), "Generelles");
    EXPECT_EQ(window.untererRechterFrame->title(), "Programm Feedback");
    EXPECT_TRUE(window.linkerFrame->font().bold());
    // Child widgets inherit a group box's font, so a bold title needs the font set back for the
    // content. This slider stands for that content.
    EXPECT_FALSE(window.linksScaleLautstärke->font().bold())
        << "the caption's bold leaks into the frame";
    EXPECT_FALSE(window.untererFrame->font().bold());
    EXPECT_TRUE(window.untenButtonSpeichern->font().bold());

    // The window as drawn: the frames sit in a 2 x 2 grid.
    EXPECT_LT(window.linkerFrame->x(), window.rechterFrame->x());
    // x() and y() count from the parent widget, so these comparisons mean something only between
    // widgets with the same parent.
    EXPECT_EQ(window.linkerFrame->y(), window.rechterFrame->y());
    EXPECT_LT(window.linkerFrame->y(), window.untererFrame->y());
    EXPECT_EQ(window.untererFrame->y(), window.untererRechterFrame->y());
    EXPECT_LT(window.untenEntryNachname->y(), window.untenEntryVorname->y());

    struct Button {
        QPushButton* button;
        const char* text;
        QColor background;
    };
    for (const Button& b : {Button{window.untenButtonPlay, "PLAY", readableColour("green")},
                            Button{window.untenButtonStop, "STOP", readableColour("red")}}) {
        SCOPED_TRACE(b.text);
        EXPECT_EQ(b.button->text(), b.text);
        const QImage image = b.button->grab().toImage();
        // Four pixels from the left edge at half height lies beside the caption and shows the
        // plain background. rgb() compares the 8-bit channels, which is what an image pixel holds.
        EXPECT_EQ(image.pixelColor(4, image.height() / 2).rgb(), b.background.rgb());
        // White text: some pixels are (almost) white.
        bool white = false;
        // Looks along the middle row and stops at the first bright pixel. Lightness runs to 255;
        // the limit 240 also accepts text softened by anti-aliasing.
        for (int x = 0; x < image.width() && !white; ++x) {
            white = image.pixelColor(x, image.height() / 2).lightness() > 240;
        }
        EXPECT_TRUE(white);
    }
    EXPECT_EQ(window.untenButtonBestätigen->text(), "Bestätigen");
    EXPECT_EQ(window.untenButtonSpeichern->text(), "Speichern");
}

// Without an audio output the person at the window learns in German what happened and
// what to do; the library's own words stay available as the detail.
TEST(NoDeviceDialog, SaysWhatHappenedAndWhatToTryInGerman) {
    // The dialog is built but not run, so the test does not wait for a click.
    const auto dialog = makeNoDeviceDialog("Kein Audioausgabegerät gefunden: Device unavailable");
    EXPECT_EQ(dialog->icon(), QMessageBox::Critical);
    EXPECT_EQ(dialog->windowTitle(), "Zelvaro");
    EXPECT_TRUE(dialog->text().contains("kein Audioausgabegerät")) << dialog->text().toStdString();
    // The library's wording must stay out of the main text and, as checked at the end, appear
    // unchanged in the details.
    EXPECT_FALSE(dialog->text().contains("Device unavailable"));
    const QString hint = dialog->informativeText();
    EXPECT_TRUE(hint.contains("Kopfhörer an")) << hint.toStdString();
#ifdef _WIN32
    EXPECT_TRUE(hint.contains("Soundeinstellungen von Windows")) << hint.toStdString();
#else
    EXPECT_TRUE(hint.contains("Sound-Server")) << hint.toStdString();
#endif
    EXPECT_EQ(dialog->detailedText(), "Kein Audioausgabegerät gefunden: Device unavailable");
}

}  // namespace
}  // namespace zelvaro::testing
