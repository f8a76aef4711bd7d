#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "CommentEdit.h"
#include "SoundGenerator.h"
#include "ValueSlider.h"

// Zelvaro's one window: both ear frames with their sliders, the general frame with copy,
// play, stop and save, and the feedback panel. The handlers live here too, each catching
// its own failures so that none reaches the event loop.
class MainWindow : public QWidget {
    Q_OBJECT

public:
    MainWindow(zelvaro::Tinnitus& tinnitus, zelvaro::Sound& sound, QWidget* parent = nullptr);

    zelvaro::Tinnitus& tinnitus;
    zelvaro::Sound& sound;

    QGroupBox* linkerFrame;
    QGroupBox* rechterFrame;
    QGroupBox* untererFrame;
    QGroupBox* untererRechterFrame;

    ValueSlider* linksScaleLautstärke;
    ValueSlider* linksScaleFrequenz;
    ValueSlider* linksScaleRauschenLautstärke;
    ValueSlider* linksScaleObereGrenzfrequenz;
    ValueSlider* linksScaleUntereGrenzfrequenz;
    ValueSlider* rechtsScaleLautstärke;
    ValueSlider* rechtsScaleFrequenz;
    ValueSlider* rechtsScaleRauschenLautstärke;
    ValueSlider* rechtsScaleObereGrenzfrequenz;
    ValueSlider* rechtsScaleUntereGrenzfrequenz;

    QComboBox* untenComboOhrenSynchro;
    QPushButton* untenButtonBestätigen;
    QPushButton* untenButtonPlay;
    QPushButton* untenButtonStop;
    QLineEdit* untenEntryNachname;
    QLineEdit* untenEntryVorname;
    CommentEdit* untenTextKommentar;
    QPushButton* untenButtonSpeichern;
    QTextEdit* untenFeedbackText;

    // Longest names and comment the entries take, in characters: far beyond any real name or
    // note, and short enough that the comment area stays responsive.
    static constexpr int nameLimit = 1000;
    static constexpr int commentLimit = 10000;

    // The panel line the latest message occupies (1 to 11); 0 before the first.
    int lineCounter = 0;

    // Shows one coloured message line, then lets the window process pending events.
    void feedback(const QString& text, const QString& fontcolor = "black",
                  const QString& backgroundcolor = "lightsteelblue");

    void links_scale_lautstärke_change(const QString& value);
    void links_scale_frequenz_change(const QString& value);
    void links_scale_rauschen_lautstärke_change(const QString& value);
    void links_scale_obere_grenzfrequenz_change(const QString& value);
    void links_scale_untere_grenzfrequenz_change(const QString& value);
    void rechts_scale_lautstärke_change(const QString& value);
    void rechts_scale_frequenz_change(const QString& value);
    void rechts_scale_rauschen_lautstärke_change(const QString& value);
    void rechts_scale_obere_grenzfrequenz_change(const QString& value);
    void rechts_scale_untere_grenzfrequenz_change(const QString& value);

    void unten_button_ohren_synchro();
    void unten_button_play_press();
    void unten_button_stop_press();
    void unten_button_speichern_press();

    // Makes the window fit `room`. Where it fits anyway nothing changes. Where it is too
    // wide, the sliders get shorter, all alike, as far as needed; where even the shortest
    // sliders are too long, because the general and the feedback frames side by side are
    // wider than the room, the comment and the panel get narrower too (their lines wrap),
    // down to half their width. What still does not fit is reached by scrolling.
    void fitInto(const QSize& room);

    // Holds the frames; scrolls only where the screen is too small for them.
    QScrollArea* scrollArea() const { return scrollArea_; }

    // The track length below which the sliders are not shortened: still usable by mouse.
    static constexpr int shortestSlider = 100;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QGroupBox* buildEarFrame(const QString& caption, bool right);
    QGroupBox* buildGeneralFrame();
    QGroupBox* buildFeedbackFrame();
    void connectHandlers();
    // A volume, frequency or noise handler's work once its value is converted: store, trace
    // "label shown unit", play.
    void storeAndPlay(std::atomic<double>& field, double stored, const char* label, double shown,
                      const char* unit);
    // The stop button's work; failures go to the caller.
    void stopSound();
    // Runs a start or stop of the sound; a failure of the device shows as a red line and
    // goes to standard error. Returns whether the work succeeded.
    bool reportingDeviceFailure(const std::function<void()>& work);
    // PLAY's start of the sound, reporting a failure.
    void playReportingFailure();
    void runAllSliderHandlers();
    // Checks, while the user wants sound, that the device still asks for blocks; reports
    // a stop once and tries again until the sound is back.
    void startSoundWatch();
    void watchSound();
    // PLAY's work again after an interruption, quietly.
    void tryToPlayAgain();
    // Fits the window into the available area of the screen it is on.
    void fitToScreen();
    void followScreen(QScreen* screen);
    // The contents' size with `squeeze` pixels taken from the sliders' length, and what
    // the sliders cannot give from the widths of the comment and the feedback panel.
    QSize sizeSqueezedBy(int squeeze);
    // Tells the user that an input was refused because the text would have grown too long.
    void reportTooLong(const QString& what, int limit);

    QWidget* content_;
    QScrollArea* scrollArea_;
    bool shownBefore_ = false;
    QMetaObject::Connection screenArea_;
    int commentWidth_ = 0;  // the comment's and the panel's width where the window fits
    int panelWidth_ = 0;
    // Counts PLAY and STOP actions, so that a handler finding a later one run inside its
    // feedback leaves the sound to that one.
    int soundAction_ = 0;
    bool saving_ = false;
    int deferredPlay_ = 0;  // the PLAY action pressed during a save, 0 for none
    QTimer soundWatch_;
    bool watching_ = false;
    bool soundInterrupted_ = false;
    std::int64_t watchedPosition_ = 0;
    std::chrono::steady_clock::time_point lastBlockSeen_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastRetry_;
};
