#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTextEdit>
#include <QWidget>
#include <array>
#include <atomic>
#include <functional>
#include <memory>

#include "CommentEdit.h"
#include "PanelAnnouncer.h"
#include "PatientSave.h"
#include "SoundDriver.h"
#include "SoundGenerator.h"
#include "ValueSlider.h"
#include "WindowFit.h"

// Zelvaro's one window: both ear frames with their sliders, the general frame with copy,
// play, stop and save, and the feedback panel, with the handlers (EarHandlers.cpp,
// ButtonHandlers.cpp), each catching its own failures so that none reaches the event loop.
// What the clicks ask of the device is carried out by a SoundDriver; the layout for the
// screen is a WindowFit's.
class MainWindow : public QWidget {
    Q_OBJECT

public:
    MainWindow(zelvaro::Tinnitus& tinnitus, zelvaro::Sound& sound, QWidget* parent = nullptr);
    // Builds the window while the engine opens elsewhere: `opened` is called once the widgets
    // stand and returns the engine, waiting for it; what it throws (no output device) ends
    // the construction.
    MainWindow(zelvaro::Tinnitus& tinnitus, const std::function<zelvaro::Sound&()>& opened,
               QWidget* parent = nullptr);

    zelvaro::Tinnitus& tinnitus;
    zelvaro::Sound* sound = nullptr;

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
    // The lines the comment and the panel show where the screen has room for them.
    static constexpr int commentLines = 10;
    static constexpr int panelLines = 13;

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
    bool soundSettled() const { return !driver_->control().busy(); }

    // Makes the window fit `room` (see WindowFit).
    void fitInto(const QSize& room) { setFixedSize(fit_->sizeFor(room)); }

    // Holds the frames; scrolls only where the screen is too small for them.
    QScrollArea* scrollArea() const { return scrollArea_; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // One ear's sliders, the record's fields they set, and their trace lines' labels.
    struct Ear {
        ValueSlider* volume;
        ValueSlider* frequency;
        ValueSlider* noise;
        ValueSlider* upper;
        ValueSlider* lower;
        std::atomic<double>* lautstaerke;
        std::atomic<double>* frequenz;
        std::atomic<double>* rauschenLautstaerke;
        std::atomic<double>* obereGrenzfrequenz;
        std::atomic<double>* untereGrenzfrequenz;
        const char* volumeLabel;
        const char* frequencyLabel;
        const char* noiseLabel;
    };

    QGroupBox* buildEarFrame(const QString& caption, bool right);
    QGroupBox* buildGeneralFrame();
    QGroupBox* buildFeedbackFrame();
    void connectHandlers();
    // Scrolls the focused control into view whole, with its frame where that fits the view,
    // else with its label where that fits.
    void bringIntoView(QWidget* focused);
    // The body of each ear's handler of that slider.
    void volumeChanged(const Ear& ear);
    void frequencyChanged(const Ear& ear);
    void noiseChanged(const Ear& ear);
    // Keeps the edges in order, stores the moved one, asks for sound.
    void bandEdgeChanged(const Ear& ear, bool lowerMoved);
    // Store, trace "label shown unit", ask for sound.
    void storeAndPlay(std::atomic<double>& field, double stored, const char* label, double shown,
                      const char* unit);
    // Sets `to`'s sliders from `from`'s.
    static void copyEar(const Ear& from, const Ear& to);
    // STOP's trace line and panel line.
    void sayStop();
    // The save's file part, once the stream is stopped.
    void saveFiles();
    void runAllSliderHandlers();
    // Fits the window into the available area of the screen it is on.
    void fitToScreen();
    void followScreen(QScreen* screen);
    // Tells the user that an input was refused because the text would have grown too long.
    void reportTooLong(const QString& what, int limit);

    std::array<Ear, 2> ears_{};  // left, right
    QScrollArea* scrollArea_;
    PanelAnnouncer* panelAnnouncer_;
    QList<QLabel*> twoLineLabels_;  // the general frame's labels that may take two lines
    std::unique_ptr<WindowFit> fit_;
    bool shownBefore_ = false;
    QMetaObject::Connection screenArea_;
    // The names and the comment as they were when Speichern was clicked.
    zelvaro::SaveRequest saveInput_;
    // Last, so that it ends, its device request given up, before anything its answers use.
    std::unique_ptr<SoundDriver> driver_;
};
