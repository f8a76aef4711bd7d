#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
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
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "CommentEdit.h"
#include "PanelAnnouncer.h"
#include "SoundControl.h"
#include "PatientSave.h"
#include "SoundGenerator.h"
#include "SoundRequests.h"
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

    // No device request is under way and no save waits: what the last click asked of the
    // sound is done.
    bool soundSettled() const { return !control_.busy(); }

    // Makes the window fit `room`. Where it fits anyway nothing changes. Where it is too
    // wide, the sliders get shorter, all ten alike, as far as needed; where the general and
    // the feedback frames side by side are wider than the room, the comment and the panel
    // get narrower (their lines wrap), the panel first, down to two fifths of its width, then
    // the comment, down to half. What still does not fit is reached by scrolling.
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
    // A band edge's handler: keeps the edges in order, stores the moved one, asks for sound.
    void bandEdgeChanged(ValueSlider* lower, ValueSlider* upper, bool lowerMoved,
                         std::atomic<double>& field);
    // STOP's trace line and panel line.
    void sayStop();
    // Hands what the sound control asks for to the device thread, or writes the files.
    void perform(zelvaro::SoundControl::Request request);
    // A device request's answer, back on the window's thread.
    void deviceAnswered(zelvaro::SoundControl::Request request, bool ok,
                        const std::string& failure);
    // The save's file part, once the stream is stopped.
    void saveFiles();
    // Called on the window's thread after the device thread left an answer.
    Q_INVOKABLE void takeDeviceAnswer();
    void runAllSliderHandlers();
    // Checks, while the user wants sound, that the device still asks for blocks; reports
    // a stop once and tries again until the sound is back.
    void startSoundWatch();
    void watchSound();
    // Fits the window into the available area of the screen it is on.
    void fitToScreen();
    void followScreen(QScreen* screen);
    // Lays the contents out as narrow as fits `contentsWidth`, and no narrower; returns
    // their size, wider than asked only where even the shortest sliders and the narrowest
    // text areas do not fit.
    QSize layOutFor(int contentsWidth);
    void setSliderLength(int length);
    // Takes `squeeze` pixels from the widths of the comment and the feedback panel.
    void setTextSqueeze(int squeeze);
    int narrowestPanel() const;
    // Lets the layouts take their children's new sizes.
    void relayOut();
    // Tells the user that an input was refused because the text would have grown too long.
    void reportTooLong(const QString& what, int limit);

    QWidget* content_;
    QHBoxLayout* earRow_;
    QHBoxLayout* lowerRow_;
    QScrollArea* scrollArea_;
    PanelAnnouncer* panelAnnouncer_;
    bool shownBefore_ = false;
    QMetaObject::Connection screenArea_;
    int commentWidth_ = 0;  // the comment's and the panel's width where the window fits
    int panelWidth_ = 0;
    zelvaro::SoundControl control_;
    bool playClicked_ = false;  // PLAY asked for the start under way: its failure is said
    // The names and the comment as they were when Speichern was clicked.
    zelvaro::SaveRequest saveInput_;
    QTimer soundWatch_;
    bool watching_ = false;
    bool soundInterrupted_ = false;
    std::int64_t watchedPosition_ = 0;
    // While interrupted: since when, and from which frame, the device asks for blocks again.
    std::optional<std::chrono::steady_clock::time_point> paceSince_;
    std::int64_t paceFrom_ = 0;
    std::chrono::steady_clock::time_point lastBlockSeen_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastRetry_;
    struct DeviceAnswer {
        zelvaro::SoundControl::Request request;
        bool ok;
        std::string failure;
    };
    std::mutex answerMutex_;
    std::optional<DeviceAnswer> answer_;
    // Last, so that it ends, its request given up, before anything its answers use.
    std::unique_ptr<zelvaro::SoundRequests> requests_;
};
