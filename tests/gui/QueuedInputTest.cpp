/*
 * Checks that clicks piling up while the window is busy take effect in order and that the last one
 * decides. postClick() puts a press and a release into the event queue, while click() starts a
 * handler that may process those events while it is still running. Each result is checked on the
 * sound object, mostly also on the panel or the trace, and in two tests on the level the server
 * plays.
 */
#include <QMouseEvent>
#include <chrono>
#include <initializer_list>
#include <thread>

#include "MonitorCapture.h"
#include "SignalAnalysis.h"
#include "WindowFixture.h"

namespace zelvaro::testing {
namespace {

using namespace std::chrono_literals;

// Input that piles up while the window is busy: clicks posted to the event queue, to be
// delivered whenever the window next processes events, also inside a running handler.
class QueuedInput : public WindowTest {
protected:
    // A 1 kHz tone at 50 % gives heardLevel() a known target: about 0.5 while playing and near 0
    // when stopped.
    QueuedInput() {
        window.linksScaleFrequenz->setValue(1.0);
        window.linksScaleLautstärke->setValue(50);
        settle();
    }

    // Returns before anything is delivered. The event queue takes ownership of both events, so
    // they must be created with new and not be deleted here.
    static void postClick(QWidget* button) {
        const QPointF at = QRectF(button->rect()).center();
        const QPointF global = button->mapToGlobal(at);
        QCoreApplication::postEvent(button,
                                    new QMouseEvent(QEvent::MouseButtonPress, at, global,
                                                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        // The buttons argument is the state after the event, hence NoButton for the release.
        // Without this second event the button would stay down and no click would follow.
        QCoreApplication::postEvent(button,
                                    new QMouseEvent(QEvent::MouseButtonRelease, at, global,
                                                    Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    }

    // Level of the left ear's 1 kHz tone that the server plays now.
    double heardLevel() { return heardToneLevel(dir / "monitor.f32", 1000.0); }

    QPushButton* play() { return window.untenButtonPlay; }
    QPushButton* stop() { return window.untenButtonStop; }
};

TEST_F(QueuedInput, TheSoundFollowsTheLastOfQueuedPlayAndStopClicks) {
    struct Case {
        const char* what;
        bool playingBefore;
        std::initializer_list<bool> clicks;  // true: PLAY, false: STOP
    };
    const Case cases[] = {
        {"PLAY, STOP", false, {true, false}},
        {"STOP, PLAY", true, {false, true}},
        {"STOP, PLAY while stopped", false, {false, true}},
        {"PLAY, STOP, PLAY", false, {true, false, true}},
        {"STOP, PLAY, STOP", true, {false, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the sound into the row's starting state, whatever the row before left behind.
        click(c.playingBefore ? play() : stop());
        settle();
        ASSERT_EQ(sound.sound_obj.isActive(), c.playingBefore);
        // The whole row is queued before settle() delivers any of it, so a later click can arrive
        // inside the handler of an earlier one.
        for (bool isPlay : c.clicks) postClick(isPlay ? play() : stop());
        settle();
        // An initializer_list has no back(), so the last click is read through end().
        const bool lastIsPlay = *(c.clicks.end() - 1);
        EXPECT_EQ(sound.sound_obj.isActive(), lastIsPlay);
        EXPECT_EQ(sound.mute, !lastIsPlay);
        EXPECT_EQ(panelLines().last(), lastIsPlay ? "Starte Audioausgabe..." : "Stoppe Audioausgabe");
        if (lastIsPlay) {
            // Measured at the server: the flags above could be right while the stream is silent or
            // still sounding.
            EXPECT_NEAR(heardLevel(), 0.5, 0.02);
        } else {
            EXPECT_LT(heardLevel(), 0.001);
        }
    }
    click(stop());
}

class QueuedInputDuringSave : public QueuedInput {
protected:
    QueuedInputDuringSave() {
        // Both names are filled in so that a click on untenButtonSpeichern can end in the success
        // message these tests look for.
        QTest::keyClicks(window.untenEntryNachname, "Muster");
        QTest::keyClicks(window.untenEntryVorname, "Erika");
    }
};

TEST_F(QueuedInputDuringSave, PlayPressedDuringTheSaveComesAfterIt) {
    click(play());
    // Queued before the save is clicked, so it is already waiting when the save starts processing
    // events.
    postClick(play());
    click(window.untenButtonSpeichern);
    settle();
    const QStringList lines = panelLines();
    EXPECT_TRUE(lines.contains("Daten erfolgreich gespeichert. Siehe: MeinTinnitus.wav"))
        << lines.join(" | ").toStdString() << errors();
    // The exact size shows that the waiting PLAY did not change how much was written.
    EXPECT_EQ(std::filesystem::file_size(dir / "MeinTinnitus.wav"), 529244u);
    EXPECT_TRUE(sound.sound_obj.isActive());
    EXPECT_FALSE(sound.mute);
    EXPECT_NEAR(heardLevel(), 0.5, 0.02);
    click(stop());
}

TEST_F(QueuedInputDuringSave, StopAfterPlayDuringTheSaveKeepsItStopped) {
    postClick(play());
    postClick(stop());
    click(window.untenButtonSpeichern);
    EXPECT_TRUE(panelLines().contains("Daten erfolgreich gespeichert. Siehe: MeinTinnitus.wav"))
        << errors();
    // Delivers any click the save left in the queue. The final state must be stopped, since STOP
    // was queued after PLAY.
    settle();
    EXPECT_FALSE(sound.sound_obj.isActive());
    EXPECT_TRUE(sound.mute);
}

TEST_F(QueuedInputDuringSave, SaveClickedAgainDuringTheSaveSavesOnce) {
    postClick(window.untenButtonSpeichern);
    // Empties the trace before the save starts, so the count below covers this save and the queued
    // second click alone.
    takeTrace();
    click(window.untenButtonSpeichern);
    settle();
    const auto trace = takeTrace();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "Speichern beendet."), 1);
    EXPECT_EQ(panelLines().count("Daten erfolgreich gespeichert. Siehe: MeinTinnitus.wav"), 1);
}

}  // namespace
}  // namespace zelvaro::testing
