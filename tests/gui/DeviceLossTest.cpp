#include <QCoreApplication>
#include <QTextBlock>
#include <chrono>
#include <cstdio>
#include <thread>

#include "MonitorCapture.h"
#include "PrivateSoundServer.h"
#include "ReadableColours.h"
#include "SignalAnalysis.h"
#include "WindowFixture.h"

namespace zelvaro::testing {
namespace {

// Whole milliseconds, for the measurements the tests print.
long long ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A click waits on the device for at most its limit, and a second for the window's work.
constexpr auto kHeldAtMost = OutputStream::kLimit + 1s;
// A window that waits on a hung device is held for the device's whole limit (2 s or more);
// a busy machine, under a sanitizer, can hold it a few hundred milliseconds for painting.
constexpr auto kEventLoopHeldAtMost = 1s;
static_assert(kEventLoopHeldAtMost < OutputStream::kLimit);

// Events processed until `done`, as processEventsUntil does, noting the longest the window
// went without processing them: how long the device held it.
class HoldWatch {
public:
    template <class Done>
    Clock::duration processUntil(Done done, Clock::duration limit) {
        return processEventsUntil(
            [&] {
                const auto now = Clock::now();
                longest_ = std::max(longest_, now - last_);
                last_ = now;
                return done();
            },
            limit);
    }
    Clock::duration longest() const { return longest_; }

private:
    Clock::time_point last_ = Clock::now();
    Clock::duration longest_{};
};

// The engine's device is the default sink of a sound server of this test's own.
struct OwnServer {
    PrivateSoundServer server;
    ScopedEnvironment pulse{"PULSE_SERVER", server.address()};
};

class DeviceLoss : public WindowTestWith<OwnServer> {
protected:
    DeviceLoss() {
        window.linksScaleFrequenz->setValue(1.0);
        window.linksScaleLautstärke->setValue(50);
        settle();
    }

    // Clicks a button and returns how long the window was held; then waits for the
    // device's answer.
    Clock::duration timedClick(QWidget* button) {
        const auto begin = Clock::now();
        press(button);
        const auto held = Clock::now() - begin;
        settle();
        return held;
    }

    // The left ear's 1 kHz tone at 50 % is what the server plays now.
    void expectTheToneIsHeard() {
        EXPECT_NEAR(heardToneLevel(dir / "monitor.f32", 1000.0, 0, 700ms, 8820), 0.5, 0.02);
    }

    QString lastLine() const { return panelLines().isEmpty() ? QString() : panelLines().last(); }
    QColor lastLineBackground() const {
        const QTextBlock last = window.untenFeedbackText->document()->lastBlock().previous();
        return last.begin().fragment().charFormat().background().color();
    }

    OwnServer& own() { return before; }
};

TEST_F(DeviceLoss, ServerRestartedWhilePlayingSoundsAgainAfterStopAndPlay) {
    click(window.untenButtonPlay);
    expectTheToneIsHeard();
    own().server.kill9();
    own().server.start();

    EXPECT_LT(timedClick(window.untenButtonStop), kHeldAtMost);
    EXPECT_LT(timedClick(window.untenButtonPlay), kHeldAtMost);
    EXPECT_EQ(lastLine(), "Starte Audioausgabe...");
    expectTheToneIsHeard();
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
}

TEST_F(DeviceLoss, ServerGoneWhilePlayingIsSaidAndTheSoundComesBackOnItsOwn) {
    click(window.untenButtonPlay);
    expectTheToneIsHeard();
    const int linesBefore = static_cast<int>(panelLines().size());
    own().server.kill9();

    // Noticed within a second, without a click: one red line and one line on stderr.
    const auto noticed = processEventsUntil(
        [&] { return lastLine().startsWith("Audioausgabe unterbrochen: "); }, 3s);
    EXPECT_LT(noticed, 1500ms) << "not noticed in time";
    ASSERT_TRUE(lastLine().startsWith("Audioausgabe unterbrochen: ")) << lastLine().toStdString();
    EXPECT_EQ(lastLineBackground(), readableColour("red"));
    EXPECT_NE(errors().find("Audioausgabe unterbrochen: "), std::string::npos) << errors();
    // Said once, however long the server stays away.
    runFor(1500ms);
    EXPECT_EQ(panelLines().size(), linesBefore + 1) << panelLines().join('|').toStdString();

    // Back within two seconds of the server's return, with a green line.
    own().server.start();
    const auto back =
        processEventsUntil([&] { return lastLine() == "Audioausgabe läuft wieder"; }, 5s);
    EXPECT_LT(back, 2500ms) << "the sound did not come back in time";
    std::printf("noticed after %lld ms, back %lld ms after the server\n", ms(noticed), ms(back));
    EXPECT_EQ(lastLine(), "Audioausgabe läuft wieder");
    EXPECT_EQ(panelLines().size(), linesBefore + 2) << panelLines().join('|').toStdString();
    expectTheToneIsHeard();
    EXPECT_TRUE(window.close());
}

// The server suspends the playing sink for four seconds and then resumes it. Where nothing
// is heard meanwhile (PulseAudio), the window says one red line, whatever its retries meet (a
// new stream fills its first buffer and then hears nothing either); after the resume, one
// green line once the sound plays at its own pace again. Where the server plays on all the
// same, nothing is said at all.
TEST_F(DeviceLoss, ASuspendedSinkIsOneRedLineAndItsResumeOneGreen) {
    click(window.untenButtonPlay);
    expectTheToneIsHeard();
    const int linesBefore = static_cast<int>(panelLines().size());
    own().server.suspendSink(true);
    std::vector<double> heard;
    {
        MonitorCapture capture(dir / "suspended.f32");
        runFor(3700ms);
        capture.stop();
        heard = channel(capture.samples(), 0);
    }
    const QStringList duringSuspension = panelLines().mid(linesBefore);
    own().server.suspendSink(false);
    // A second and more of the tone, at its level, reached the monitor.
    const bool playedOn = heard.size() >= 44100 && peak(heard) > 0.4;
    if (!playedOn) {
        processEventsUntil([&] { return lastLine() == "Audioausgabe läuft wieder"; }, 5s);
    }
    runFor(1500ms);  // nothing more is said once the sound plays
    const QStringList lines = panelLines().mid(linesBefore);
    std::printf("%s; lines while the sink was suspended: %s; after: %s\n",
                playedOn ? "the server played on" : "nothing was heard",
                duringSuspension.join(" | ").toStdString().c_str(),
                lines.mid(duringSuspension.size()).join(" | ").toStdString().c_str());
    if (playedOn) {
        EXPECT_TRUE(lines.isEmpty()) << lines.join('|').toStdString();
    } else {
        ASSERT_EQ(duringSuspension.size(), 1) << duringSuspension.join('|').toStdString();
        EXPECT_TRUE(duringSuspension[0].startsWith("Audioausgabe unterbrochen: "));
        EXPECT_EQ(lines, (QStringList{duringSuspension[0], "Audioausgabe läuft wieder"}))
            << lines.join('|').toStdString();
    }
    expectTheToneIsHeard();
}

// A hung server is noticed like a gone one, without the window ever waiting on it; the
// sound comes back by itself once the server answers again.
TEST_F(DeviceLoss, AHungServerIsSaidWithoutHoldingTheWindowAndTheSoundComesBack) {
    click(window.untenButtonPlay);
    expectTheToneIsHeard();
    const int linesBefore = static_cast<int>(panelLines().size());
    own().server.pause();
    HoldWatch held;
    const auto noticed =
        held.processUntil([&] { return lastLine().startsWith("Audioausgabe unterbrochen: "); }, 3s);
    EXPECT_LT(noticed, 1500ms) << "not noticed in time";
    held.processUntil([] { return false; }, 2500ms);  // two more tries
    own().server.resume();
    const Clock::duration longestHeld = held.longest();
    EXPECT_LT(longestHeld, kEventLoopHeldAtMost) << "the window waited on the device";

    const auto back =
        processEventsUntil([&] { return lastLine() == "Audioausgabe läuft wieder"; }, 5s);
    EXPECT_LT(back, 2500ms) << "the sound did not come back in time";
    expectTheToneIsHeard();
    // One red line for the whole stop, whatever the retries met, and one green line.
    const QStringList lines = panelLines().mid(linesBefore);
    ASSERT_EQ(lines.size(), 2) << lines.join('|').toStdString();
    EXPECT_TRUE(lines[0].startsWith("Audioausgabe unterbrochen: "));
    EXPECT_EQ(lines[1], "Audioausgabe läuft wieder");
    std::printf(
        "hung server: noticed after %lld ms, window held at most %lld ms, back %lld ms "
        "after the server\n",
        ms(noticed), ms(longestHeld), ms(back));
}

// The recording is made from the engine's own voices: a device that does not answer costs
// the save nothing but a line saying so.
TEST_F(DeviceLoss, ASaveWithAHungServerWritesBothFilesAndSaysTheDeviceDidNotAnswer) {
    click(window.untenButtonPlay);
    expectTheToneIsHeard();
    own().server.pause();
    QTest::keyClicks(window.untenEntryVorname, "Anna");
    QTest::keyClicks(window.untenEntryNachname, "B");
    click(window.untenButtonSpeichern);
    own().server.resume();

    const QStringList lines = panelLines();
    EXPECT_EQ(lines.last(), "Daten erfolgreich gespeichert. Siehe: MeinTinnitus.wav")
        << lines.join('|').toStdString();
    EXPECT_TRUE(lines.contains("Das Audiogerät antwortet nicht")) << lines.join('|').toStdString();
    EXPECT_TRUE(readBytes(dir / "TinnitusDaten.csv").starts_with("Vorname;Anna\nNachname;B\n"));
    EXPECT_EQ(std::filesystem::file_size(dir / "MeinTinnitus.wav"), 529244u);
}

// With a hung server no click waits on the device: each only tells the device thread what
// the user wants, and the window hears back when the device answers. The save goes on
// without the device, and PLAY as the last click brings the sound back once the server
// answers again.
TEST_F(DeviceLoss, AHungServerHoldsNoClickAndTheLastPlayComesBackWithIt) {
    click(window.untenButtonPlay);
    expectTheToneIsHeard();
    QTest::keyClicks(window.untenEntryVorname, "Anna");
    QTest::keyClicks(window.untenEntryNachname, "B");
    own().server.pause();

    Clock::duration longestPress{};
    for (QPushButton* button : {window.untenButtonStop, window.untenButtonPlay,
                                window.untenButtonSpeichern, window.untenButtonPlay}) {
        const auto begin = Clock::now();
        press(button);
        longestPress = std::max(longestPress, Clock::now() - begin);
        EXPECT_FALSE(window.soundSettled()) << "the click waited for the device's answer";
    }
    // The window keeps handling its events until the device gives up on the stop.
    HoldWatch held;
    held.processUntil([&] { return std::filesystem::exists(dir / "MeinTinnitus.wav"); },
                      OutputStream::kLimit + 5s);
    const Clock::duration longestHeld = held.longest();
    EXPECT_LT(longestPress, 500ms) << "a click waited on the device";
    EXPECT_LT(longestHeld, kEventLoopHeldAtMost) << "the window waited on the device";
    const QStringList lines = panelLines();
    EXPECT_TRUE(lines.contains("Daten erfolgreich gespeichert. Siehe: MeinTinnitus.wav"))
        << lines.join('|').toStdString();
    EXPECT_TRUE(lines.contains("Das Audiogerät antwortet nicht")) << lines.join('|').toStdString();
    EXPECT_TRUE(readBytes(dir / "TinnitusDaten.csv").starts_with("Vorname;Anna\nNachname;B\n"));
    EXPECT_EQ(std::filesystem::file_size(dir / "MeinTinnitus.wav"), 529244u);

    // The PLAY after the save finds no device either, and says so.
    processEventsUntil(
        [&] { return lastLineBackground() == readableColour("red") && window.soundSettled(); },
        OutputStream::kLimit + 3s);
    EXPECT_EQ(lastLineBackground(), readableColour("red")) << panelLines().join('|').toStdString();
    own().server.resume();
    const auto back =
        processEventsUntil([&] { return lastLine() == "Audioausgabe läuft wieder"; }, 6s);
    EXPECT_EQ(lastLine(), "Audioausgabe läuft wieder") << panelLines().join('|').toStdString();
    expectTheToneIsHeard();
    std::printf(
        "hung server: longest click %lld ms, window held at most %lld ms, sound back "
        "%lld ms after the server\n",
        ms(longestPress), ms(longestHeld), ms(back));
}

TEST_F(DeviceLoss, ServerRestartedWhileIdleSoundsAtTheNextPlay) {
    click(window.untenButtonPlay);
    click(window.untenButtonStop);
    own().server.kill9();
    own().server.start();

    EXPECT_LT(timedClick(window.untenButtonPlay), kHeldAtMost);
    expectTheToneIsHeard();
    EXPECT_TRUE(window.close());
}

TEST_F(DeviceLoss, PlayWithoutADeviceSaysWhyAndTheWindowStaysUsable) {
    click(window.untenButtonPlay);
    own().server.kill9();
    // The stream notices within a block or two that its server is gone.
    for (int i = 0; i < 200 && sound.sound_obj.isActive(); ++i) std::this_thread::sleep_for(10ms);

    EXPECT_LT(timedClick(window.untenButtonPlay), kHeldAtMost);
    EXPECT_EQ(lastLineBackground(), readableColour("red"));
    EXPECT_NE(lastLine(), "Starte Audioausgabe...");
    EXPECT_NE(errors().find(lastLine().toStdString()), std::string::npos) << errors();

    // Saving needs no device.
    QTest::keyClicks(window.untenEntryNachname, "Muster");
    QTest::keyClicks(window.untenEntryVorname, "Erika");
    click(window.untenButtonSpeichern);
    EXPECT_EQ(lastLine(), "Daten erfolgreich gespeichert. Siehe: MeinTinnitus.wav");
    EXPECT_TRUE(std::filesystem::exists(dir / "TinnitusDaten.csv"));
    EXPECT_TRUE(std::filesystem::exists(dir / "MeinTinnitus.wav"));

    // The device comes back.
    own().server.start();
    click(window.untenButtonPlay);
    EXPECT_EQ(lastLine(), "Starte Audioausgabe...");
    expectTheToneIsHeard();
    EXPECT_TRUE(window.close());
}

}  // namespace
}  // namespace zelvaro::testing
