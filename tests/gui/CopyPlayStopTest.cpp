/*
 * Drives the window's copy, PLAY and STOP buttons and compares the sliders, the values in
 * `tinnitus`, the panel lines, the trace and the captured sound with what each click should give.
 * A test sets the ears with setEar, lets the window settle, types an entry with choose and then
 * clicks. Where the trace is compared, takeTrace has been called beforehand to empty it, so that
 * only the clicks under test remain. The two listening tests record the server's output through
 * MonitorCapture and measure tone, phase and silence at 44100 frames per second.
 */
#include <QApplication>
#include <QTextBlock>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <numbers>
#include <thread>
#include <vector>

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
    // Focus goes to the line edit only in an active window, and the typed keys are meant for that
    // box.
    activateAtOnce(combo->window());
    QTest::mouseClick(combo->lineEdit(), Qt::LeftButton);
    // A second call in one test finds the earlier entry still in the box; without the selection
    // the new text would be inserted into it and match neither entry.
    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo->lineEdit(), text);
}

// Volume is in per cent, frequency and band limits in kHz, noise in thousandths: 30, 2.5 and 40
// arrive in `tinnitus` as 0.3, 2500.0 and 0.04. The upper limit is set before the lower, so a band
// that moves up stays in order on the way: 1 to 3 becomes 1 to 9 and then 6 to 9, where the other
// order would pass through 6 to 3.
void setEar(MainWindow& w, bool right, double volume, double frequency, double noise, double lower,
            double upper) {
    (right ? w.rechtsScaleLautstärke : w.linksScaleLautstärke)->setValue(volume);
    (right ? w.rechtsScaleFrequenz : w.linksScaleFrequenz)->setValue(frequency);
    (right ? w.rechtsScaleRauschenLautstärke : w.linksScaleRauschenLautstärke)->setValue(noise);
    (right ? w.rechtsScaleObereGrenzfrequenz : w.linksScaleObereGrenzfrequenz)->setValue(upper);
    (right ? w.rechtsScaleUntereGrenzfrequenz : w.linksScaleUntereGrenzfrequenz)->setValue(lower);
}

TEST_F(CopyPlayStop, CopyWithoutAChoiceAsksForAnEar) {
    // Only the left ear is set, so a copy made without a choice would show as a right ear that is
    // no longer at zero.
    setEar(window, false, 10, 1, 5, 1, 3);
    settle();
    takeTrace();
    click(window.untenButtonBestätigen);
    EXPECT_EQ(takeTrace(),
              std::vector<std::string>{"Einstellungen von: das auf das jeweils andere Ohr setzen"});
    EXPECT_EQ(panelLines(), QStringList{"Bitte wähle ein Ohr"});
    // The colours belong to the text fragment, so they are read from the first piece of the
    // panel's first line.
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
    // PLAY has written to the panel as well, so only the last line is compared.
    EXPECT_EQ(panelLines().last(), "Einstellungen vom linken Ohr auf beide Ohren übertragen");
    EXPECT_TRUE(sound.sound_obj.isActive());

    // Each of the five values differs from what the first copy left in both ears, so a field that
    // is not copied back shows up on the left.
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
    EXPECT_TRUE(sound.sound_obj.isActive());
    click(window.untenButtonStop);
}

// Phase of the tone at `frequency` in x, in degrees.
double tonePhase(const std::vector<double>& x, double frequency) {
    // Correlates x with a rotating unit vector. A tone A·cos(ωt + φ) over n samples sums to about
    // n·A/2 at the angle φ, and the rest nearly cancels over many periods. The angle counts from
    // the first sample, so two results can be compared only if both inputs start at the same
    // frame.
    std::complex<double> sum = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sum += x[i] * std::polar(1.0, -2.0 * std::numbers::pi * frequency * i / 44100.0);
    }
    return std::arg(sum) * 180.0 / std::numbers::pi;
}

// Whichever way the right ear comes to the left ear's tone while it plays, the server
// plays both ears sample for sample alike: the patient hears the tone in the middle.
TEST_F(CopyPlayStop, EqualEarsAreHeardAlikeWhicheverWayTheyBecameEqual) {
    struct Path {
        const char* name;
        std::function<void()> equalise;
    };
    const Path paths[] = {
        {"copy",
         [this] {
             choose(window.untenComboOhrenSynchro, "Linkes Ohr");
             click(window.untenButtonBestätigen);
         }},
        {"keys",
         [this] { QTest::keyClick(window.rechtsScaleFrequenz->slider(), Qt::Key_Right); }},
        {"0.5 kHz, then 1 kHz 130 ms later",
         [this] {
             // For these 130 ms the right tone runs at half the left one's rate, so a phase simply
             // carried on from here need not meet the left ear's.
             window.rechtsScaleFrequenz->setValue(0.5);
             runFor(130ms);
             window.rechtsScaleFrequenz->setValue(1.0);
         }},
    };
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        // The path before has left the right ear at 1 kHz, so each path starts again from STOP
        // with that ear back at 0 Hz. Noise is 0 on both sides, which leaves only the tones to
        // compare.
        click(window.untenButtonStop);
        setEar(window, false, 50, 1.0, 0, 0.01, 20.0);
        setEar(window, true, 50, 0.0, 0, 0.01, 20.0);  // at 0 Hz the tone is silent
        settle();
        click(window.untenButtonPlay);
        // The left tone plays alone first, so its phase has already moved on when the right one
        // joins it.
        runFor(250ms);
        path.equalise();
        runFor(100ms);  // the change's glide is over within 20 ms, plus the device's delay
        ASSERT_EQ(tinnitus.rechtsFrequenz, 1000.0);
        ASSERT_EQ(tinnitus.rechtsLautstaerke, 0.5);

        // A dropout silences both ears alike, so every captured frame counts. On a loaded
        // machine the change can still be on its way to the server when a take starts: a
        // take whose ears differ is taken again; one of three must be alike throughout.
        std::vector<double> left, right;
        double largest = 0.0;
        for (int take = 1; take <= 3; ++take) {
            MonitorCapture capture(dir / "monitor.f32");
            runFor(500ms);
            capture.stop();
            const auto all = capture.samples();
            left = channel(all, 0);
            right = channel(all, 1);
            // 8820 frames are 0.2 s of the 0.5 s take; a shorter capture would prove too little,
            // and an empty one would pass the comparison below.
            ASSERT_GE(left.size(), 8820u);
            largest = 0.0;
            for (std::size_t i = 0; i < left.size(); ++i)
                largest = std::max(largest, std::abs(left[i] - right[i]));
            if (largest < 1e-4) break;
        }
        EXPECT_LT(largest, 1e-4) << "the ears differ";
        // Two silent ears are alike too, so the left ear must also hold at least 0.1 s of the tone
        // at its set level of 0.5.
        const auto heard = steadyStretch(left, 0, 441);
        ASSERT_GE(heard.size(), 4410u) << "capture had dropouts";
        EXPECT_NEAR(toneAmplitude(heard, 1000.0, 44100.0), 0.5, 0.02);
        // The phase is only printed, and the remainder brings it into -180 to 180 degrees: 179
        // minus -179 is 358 and prints as -2.
        const double phase = tonePhase(right, 1000.0) - tonePhase(left, 1000.0);
        std::printf("%s: largest difference %.2g, interaural phase %.2f degrees\n", path.name,
                    largest, std::remainder(phase, 360.0));
    }
    click(window.untenButtonStop);
}

TEST_F(CopyPlayStop, SecondCopyInARowRunsNoHandler) {
    setEar(window, false, 30, 2.5, 40, 1.0, 3.0);
    settle();
    choose(window.untenComboOhrenSynchro, "Linkes Ohr");
    click(window.untenButtonBestätigen);
    settle();
    // Drops the handlers' lines from the first copy. The second finds the right sliders already at
    // the left ear's values, so the button's own line is all that may follow.
    takeTrace();
    click(window.untenButtonBestätigen);
    settle();
    EXPECT_EQ(takeTrace(),
              std::vector<std::string>{
                  "Einstellungen von:Linkes Ohr das auf das jeweils andere Ohr setzen"});
}

TEST_F(CopyPlayStop, HighBandCopiedOntoLowBandNeedsNoCorrection) {
    // The bands do not overlap: with the lower limit copied first, the right ear would briefly
    // hold 15 to 3 kHz. Both limits must still arrive unchanged, in the boxes and in `tinnitus`.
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
    // The text differs from the entry only in case, yet it neither copies nor brings up the
    // request to choose an ear that an empty box gets.
    EXPECT_TRUE(panelLines().isEmpty());
    EXPECT_EQ(tinnitus.rechtsLautstaerke, 0.0);
    EXPECT_EQ(window.untenComboOhrenSynchro->count(), 2) << "typed text became an entry";
}

TEST_F(CopyPlayStop, PlayTwiceAndStopWhileStopped) {
    takeTrace();
    click(window.untenButtonStop);
    settle();
    EXPECT_FALSE(sound.sound_obj.isActive());
    EXPECT_TRUE(sound.mute);
    click(window.untenButtonPlay);
    click(window.untenButtonPlay);
    settle();
    EXPECT_TRUE(sound.sound_obj.isActive());
    EXPECT_FALSE(sound.mute);
    // The inner parentheses keep the macro from splitting the list at its commas.
    EXPECT_EQ(panelLines(), (QStringList{"Stoppe Audioausgabe", "Starte Audioausgabe...",
                                         "Starte Audioausgabe..."}));
    // Block 0 holds the STOP line, so block 1 is the first PLAY.
    const QTextCharFormat play =
        window.untenFeedbackText->document()->findBlockByNumber(1).begin().fragment().charFormat();
    EXPECT_EQ(play.foreground().color(), readableColour("green"));
    EXPECT_EQ(play.background().color(), QColor("lightsteelblue"));
    click(window.untenButtonStop);
    settle();
    EXPECT_FALSE(sound.sound_obj.isActive());
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"button stop press", "button play pressed",
                                                     "button play pressed", "button stop press"}));
}

TEST_F(CopyPlayStop, PlayedToneIsHeardAndStopSilencesIt) {
    // One key press moves the frequency by 1 kHz and the volume by 1 %, so two and forty presses
    // give 2000 Hz and 0.4.
    QTest::keyClick(window.linksScaleFrequenz->slider(), Qt::Key_Right);
    QTest::keyClick(window.linksScaleFrequenz->slider(), Qt::Key_Right);
    for (int i = 0; i < 40; ++i)
        QTest::keyClick(window.linksScaleLautstärke->slider(), Qt::Key_Right);
    settle();
    ASSERT_EQ(tinnitus.linksFrequenz, 2000.0);
    ASSERT_EQ(tinnitus.linksLautstaerke, 0.4);

    // The capture starts before PLAY, so the tone's beginning is in it, and it runs on past STOP
    // to record the silence.
    MonitorCapture capture(dir / "monitor.f32");
    const std::int64_t before = sound.start_idx;
    click(window.untenButtonPlay);
    // Waits for frames produced rather than for time passed, so a slow machine still plays the
    // full length: 52920 / 44100 = 1.2 s.
    processEventsUntil([&] { return sound.start_idx - before >= 52920; }, 10s);  // 1.2 s
    click(window.untenButtonStop);
    // STOP has returned: what the server played before, but had not yet handed to the
    // capture, is at most one of its periods (PipeWire's 1024 frames, PulseAudio's 20 ms).
    constexpr std::size_t kCaptureLag = 2 * 1024;  // interleaved samples
    const std::size_t playedSamples = capture.samples().size() + kCaptureLag;
    // The factor 2 counts both channels: another 8820 frames, 0.2 s, have to come in after the
    // last sample that may still hold sound.
    processEventsUntil([&] { return capture.samples().size() >= playedSamples + 2u * 8820u; },
                       10s);
    capture.stop();

    const auto all = capture.samples();
    const auto heard = steadyStretch(channel(all, 0), 0);
    ASSERT_GE(heard.size(), 8820u) << "capture had dropouts";
    // Measures at most 17640 frames, 0.4 s or 800 periods at 2 kHz; the assertion above guarantees
    // at least half of that.
    const std::vector<double> measured(heard.begin(),
                                       heard.begin() + std::min<long>(heard.size(), 17640));
    EXPECT_NEAR(zeroCrossingFrequency(measured, 44100.0), 2000.0, 4.0);
    EXPECT_NEAR(toneAmplitude(measured, 2000.0, 44100.0), 0.4, 0.01);
    EXPECT_LT(peak(channel(all, 1)), 1e-6) << "the right ear is not silent";
    // Captured after STOP had returned and the queue drained: silence.
    const std::vector<float> after(all.begin() + static_cast<long>(playedSamples), all.end());
    // Without this check, a capture that ended too early would leave nothing to measure and could
    // pass for silence.
    ASSERT_GT(after.size(), 2u * 4410u);
    EXPECT_LT(peak(channel(after, 0)), 1e-6);
}

}  // namespace
}  // namespace zelvaro::testing
