#include <QApplication>
#include <QTextBlock>
#include <thread>

#include "MonitorCapture.h"
#include "ReadableColours.h"
#include "SignalAnalysis.h"
#include "WindowFixture.h"

namespace zelvaro::testing {
namespace {

using namespace std::chrono_literals;
using CopyPlayStop = WindowTest;

// Clicks into the drop-down's text and types there, replacing what it held.
void choose(QComboBox* combo, const QString& text) {
    QApplication::setActiveWindow(combo->window());
    QTest::mouseClick(combo->lineEdit(), Qt::LeftButton);
    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo->lineEdit(), text);
}

void setEar(MainWindow& w, bool right, double volume, double frequency, double noise, double lower,
            double upper) {
    (right ? w.rechtsScaleLautstärke : w.linksScaleLautstärke)->setValue(volume);
    (right ? w.rechtsScaleFrequenz : w.linksScaleFrequenz)->setValue(frequency);
    (right ? w.rechtsScaleRauschenLautstärke : w.linksScaleRauschenLautstärke)->setValue(noise);
    (right ? w.rechtsScaleObereGrenzfrequenz : w.linksScaleObereGrenzfrequenz)->setValue(upper);
    (right ? w.rechtsScaleUntereGrenzfrequenz : w.linksScaleUntereGrenzfrequenz)->setValue(lower);
}

TEST_F(CopyPlayStop, CopyWithoutAChoiceAsksForAnEar) {
    setEar(window, false, 10, 1, 5, 1, 3);
    settle();
    takeTrace();
    click(window.untenButtonBestätigen);
    EXPECT_EQ(takeTrace(),
              std::vector<std::string>{"Einstellungen von: das auf das jeweils andere Ohr setzen"});
    EXPECT_EQ(panelLines(), QStringList{"Bitte wähle ein Ohr"});
    const QTextCharFormat format =
        window.untenFeedbackText->document()->firstBlock().begin().fragment().charFormat();
    EXPECT_EQ(format.foreground().color(), QColor("white"));
    EXPECT_EQ(format.background().color(), readableColour("red"));
    EXPECT_EQ(tinnitus.rechtsLautstaerke, 0.0);
    EXPECT_EQ(window.rechtsScaleFrequenz->value(), 0.0);
}

TEST_F(CopyPlayStop, CopiesEitherWayWhilePlaying) {
    click(window.untenButtonPlay);
    setEar(window, false, 30, 2.5, 40, 1.0, 3.0);
    settle();
    choose(window.untenComboOhrenSynchro, "Linkes Ohr");
    click(window.untenButtonBestätigen);
    EXPECT_EQ(window.rechtsScaleLautstärke->value(), 30.0);
    EXPECT_EQ(window.rechtsScaleFrequenz->value(), 2.5);
    EXPECT_EQ(window.rechtsScaleRauschenLautstärke->value(), 40.0);
    EXPECT_EQ(window.rechtsScaleUntereGrenzfrequenz->value(), 1.0);
    EXPECT_EQ(window.rechtsScaleObereGrenzfrequenz->value(), 3.0);
    EXPECT_EQ(tinnitus.rechtsLautstaerke, 0.3);
    EXPECT_EQ(tinnitus.rechtsFrequenz, 2500.0);
    EXPECT_EQ(tinnitus.rechtsRauschenLautstaerke, 0.04);
    EXPECT_EQ(tinnitus.rechtsRauschenUntereGrenzfrequenz, 1000.0);
    EXPECT_EQ(tinnitus.rechtsRauschenObereGrenzfrequenz, 3000.0);
    EXPECT_EQ(panelLines().last(), "Einstellungen vom linken Ohr auf beide Ohren übertragen");
    EXPECT_TRUE(sound.isRunning());

    setEar(window, true, 70, 8.0, 10, 6.0, 9.0);
    settle();
    choose(window.untenComboOhrenSynchro, "Rechtes Ohr");
    click(window.untenButtonBestätigen);
    EXPECT_EQ(tinnitus.linksLautstaerke, 0.7);
    EXPECT_EQ(tinnitus.linksFrequenz, 8000.0);
    EXPECT_EQ(tinnitus.linksRauschenLautstaerke, 0.01);
    EXPECT_EQ(tinnitus.linksRauschenUntereGrenzfrequenz, 6000.0);
    EXPECT_EQ(tinnitus.linksRauschenObereGrenzfrequenz, 9000.0);
    EXPECT_EQ(panelLines().last(), "Einstellungen vom rechten Ohr auf beide Ohren übertragen");
    EXPECT_TRUE(sound.isRunning());
    click(window.untenButtonStop);
}

TEST_F(CopyPlayStop, SecondCopyInARowRunsNoHandler) {
    setEar(window, false, 30, 2.5, 40, 1.0, 3.0);
    settle();
    choose(window.untenComboOhrenSynchro, "Linkes Ohr");
    click(window.untenButtonBestätigen);
    settle();
    takeTrace();
    click(window.untenButtonBestätigen);
    settle();
    EXPECT_EQ(takeTrace(),
              std::vector<std::string>{
                  "Einstellungen von:Linkes Ohr das auf das jeweils andere Ohr setzen"});
}

TEST_F(CopyPlayStop, HighBandCopiedOntoLowBandNeedsNoCorrection) {
    setEar(window, false, 0, 0, 10, 15.0, 18.0);
    setEar(window, true, 0, 0, 10, 1.0, 3.0);
    settle();
    choose(window.untenComboOhrenSynchro, "Linkes Ohr");
    click(window.untenButtonBestätigen);
    settle();
    EXPECT_EQ(window.rechtsScaleUntereGrenzfrequenz->text(), "15.00");
    EXPECT_EQ(window.rechtsScaleObereGrenzfrequenz->text(), "18.00");
    EXPECT_EQ(tinnitus.rechtsRauschenUntereGrenzfrequenz, 15000.0);
    EXPECT_EQ(tinnitus.rechtsRauschenObereGrenzfrequenz, 18000.0);
}

TEST_F(CopyPlayStop, OtherTypedTextOnlyTraces) {
    setEar(window, false, 30, 2.5, 40, 1.0, 3.0);
    settle();
    choose(window.untenComboOhrenSynchro, "linkes ohr");
    takeTrace();
    click(window.untenButtonBestätigen);
    settle();
    EXPECT_EQ(takeTrace(),
              std::vector<std::string>{
                  "Einstellungen von:linkes ohr das auf das jeweils andere Ohr setzen"});
    EXPECT_TRUE(panelLines().isEmpty());
    EXPECT_EQ(tinnitus.rechtsLautstaerke, 0.0);
    EXPECT_EQ(window.untenComboOhrenSynchro->count(), 2) << "typed text became an entry";
}

TEST_F(CopyPlayStop, PlayTwiceAndStopWhileStopped) {
    takeTrace();
    click(window.untenButtonStop);
    EXPECT_FALSE(sound.isRunning());
    EXPECT_TRUE(sound.mute);
    click(window.untenButtonPlay);
    click(window.untenButtonPlay);
    EXPECT_TRUE(sound.isRunning());
    EXPECT_FALSE(sound.mute);
    EXPECT_EQ(panelLines(), (QStringList{"Stoppe Audioausgabe", "Starte Audioausgabe...",
                                         "Starte Audioausgabe..."}));
    const QTextCharFormat play =
        window.untenFeedbackText->document()->findBlockByNumber(1).begin().fragment().charFormat();
    EXPECT_EQ(play.foreground().color(), readableColour("green"));
    EXPECT_EQ(play.background().color(), QColor("lightsteelblue"));
    click(window.untenButtonStop);
    EXPECT_FALSE(sound.isRunning());
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"button stop press", "button play pressed",
                                                     "button play pressed", "button stop press"}));
}

TEST_F(CopyPlayStop, PlayedToneIsHeardAndStopSilencesIt) {
    QTest::keyClick(window.linksScaleFrequenz->slider(), Qt::Key_Right);
    QTest::keyClick(window.linksScaleFrequenz->slider(), Qt::Key_Right);
    for (int i = 0; i < 40; ++i)
        QTest::keyClick(window.linksScaleLautstärke->slider(), Qt::Key_Right);
    settle();
    ASSERT_EQ(tinnitus.linksFrequenz, 2000.0);
    ASSERT_EQ(tinnitus.linksLautstaerke, 0.4);

    MonitorCapture capture(dir / "monitor.f32");
    click(window.untenButtonPlay);
    std::this_thread::sleep_for(1200ms);
    click(window.untenButtonStop);
    std::this_thread::sleep_for(400ms);
    const std::size_t playedSamples = capture.samples().size();
    std::this_thread::sleep_for(600ms);
    capture.stop();

    const auto all = capture.samples();
    const auto heard = steadyStretch(channel(all, 0), 0);
    ASSERT_GE(heard.size(), 8820u) << "capture had dropouts";
    const std::vector<double> measured(heard.begin(),
                                       heard.begin() + std::min<long>(heard.size(), 17640));
    EXPECT_NEAR(zeroCrossingFrequency(measured, 44100.0), 2000.0, 4.0);
    EXPECT_NEAR(toneAmplitude(measured, 2000.0, 44100.0), 0.4, 0.01);
    EXPECT_LT(peak(channel(all, 1)), 1e-6) << "the right ear is not silent";
    // Captured after STOP had returned and the queue drained: silence.
    const std::vector<float> after(all.begin() + static_cast<long>(playedSamples), all.end());
    ASSERT_GT(after.size(), 2u * 4410u);
    EXPECT_LT(peak(channel(after, 0)), 1e-6);
}

}  // namespace
}  // namespace zelvaro::testing
