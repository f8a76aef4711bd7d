#include "MainWindow.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <limits>

#include "AltLetterFilter.h"
#include "ContextMenuKey.h"
#include "CopyChoice.h"
#include "FocusRing.h"
#include "NameValidator.h"
#include "ReadableColours.h"
#include "Trace.h"

namespace {

QFrame* separator(QFrame::Shape shape) {
    auto* line = new QFrame;
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A label that names `control` for screen readers and passes focus on to it.
QLabel* label(const QString& text, QWidget* control) {
    auto* named = new QLabel(text);
    named->setBuddy(control);
    return named;
}

// A frame's caption in bold while its contents keep the default font.
void boldCaption(QGroupBox* frame) {
    for (QWidget* child : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        QFont normal = child->font();
        normal.setBold(false);  // set explicitly, so the frame's bold is not inherited
        child->setFont(normal);
    }
    QFont bold = frame->font();
    bold.setBold(true);
    frame->setFont(bold);
}

// Qt's own one-pixel frames of text fields lose a side at 125, 150 and 175 %: on Windows
// the style's, and everywhere the comment's, whose text area, rounded to whole device
// pixels, is painted over it. A frame of two pixels always shows; black with the focus,
// as the panel's. Before the field's size is taken: the frame counts in it.
void frameForEveryScale(QWidget* field) {
    field->setStyleSheet(
        QString("%1 { border: 2px solid #767676; } %1:focus { border-color: black; }")
            .arg(field->metaObject()->className()));
    field->ensurePolished();
}

QPushButton* colouredButton(const QString& text, const char* backgroundName) {
    const QString background = readableColour(backgroundName).name();
    auto* button = new QPushButton(text);
    // The style sheet takes the style's focus frame away: a white ring (over 8:1 against
    // either dark shade) shows the focus instead, in the border's own place.
    button->setStyleSheet(
        QString("QPushButton { color: white; background-color: %1; font-weight: bold;"
                " border: 2px outset %1; padding: 4px 10px; }"
                "QPushButton:pressed { border-style: inset; }"
                "QPushButton:focus { border: 2px solid white; }")
            .arg(background));
    return button;
}

}  // namespace

MainWindow::MainWindow(zelvaro::Tinnitus& tinnitus, zelvaro::Sound& sound, QWidget* parent)
    : MainWindow(
          tinnitus, [&sound]() -> zelvaro::Sound& { return sound; }, parent) {}

MainWindow::MainWindow(zelvaro::Tinnitus& tinnitus, const std::function<zelvaro::Sound&()>& opened,
                       QWidget* parent)
    : QWidget(parent), tinnitus(tinnitus) {
    setWindowTitle("Zelvaro");
    panelAnnouncer_ = new PanelAnnouncer(this);  // outside the layout: it takes no room

    linkerFrame = buildEarFrame("Linkes Ohr", false);
    rechterFrame = buildEarFrame("Rechtes Ohr", true);
    untererFrame = buildGeneralFrame();
    untererRechterFrame = buildFeedbackFrame();

    // Two rows of two frames. Each row is laid out by itself: the ears share their row
    // equally, while the general frame, whose buttons cannot shrink, takes what it needs
    // of the lower row without widening the left ear.
    auto* content = new QWidget;
    auto* earRow = new QHBoxLayout;
    earRow->addWidget(linkerFrame);
    earRow->addWidget(rechterFrame, 0, Qt::AlignLeft);  // an odd pixel stays at the right
    auto* lowerRow = new QHBoxLayout;
    lowerRow->addWidget(untererFrame);
    lowerRow->addWidget(untererRechterFrame, 0, Qt::AlignLeft);
    auto* rows = new QVBoxLayout(content);
    rows->addLayout(earRow);
    rows->addLayout(lowerRow);
    rows->setSizeConstraint(QLayout::SetFixedSize);  // the contents' size follows the frames
    // On a screen too small for the contents even with shortened sliders, the window
    // offers the rest by scrolling instead of cutting it off.
    scrollArea_ = new QScrollArea;
    scrollArea_->setFrameShape(QFrame::NoFrame);
    // Tab walks the controls only; the area follows the focus to a control out of view.
    scrollArea_->setFocusPolicy(Qt::NoFocus);
    scrollArea_->setWidget(content);
    new FocusRing(content);
    // The whole control that takes the focus comes into view, not only its caret (the area
    // on its own shows the caret of the panel and leaves the rest of its lines hidden), and
    // with it its frame, caption included, where that fits, else its label where that fits:
    // what the control is for stays in sight. One wider than the view shows its beginning.
    // Queued: after the area's own scroll to the caret, which would undo it.
    connect(qApp, &QApplication::focusChanged, this, [this, content](QWidget*, QWidget* now) {
        if (now == nullptr || !content->isAncestorOf(now)) return;
        QMetaObject::invokeMethod(
            this,
            [this, focused = QPointer<QWidget>(now)] {
                if (!focused.isNull() && focused->hasFocus()) bringIntoView(focused);
            },
            Qt::QueuedConnection);
    });
    auto* whole = new QVBoxLayout(this);
    whole->setContentsMargins(0, 0, 0, 0);
    whole->addWidget(scrollArea_);
    fit_ = std::make_unique<WindowFit>(
        WindowFit::Parts{scrollArea_, content, earRow, lowerRow, linkerFrame, rechterFrame,
                         untererFrame, untererRechterFrame, findChildren<ValueSlider*>(),
                         twoLineLabels_, untenTextKommentar, untenFeedbackText},
        commentLines, panelLines);
    // The window's size follows its contents; the user cannot resize it.
    fitInto(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));

    connectHandlers();

    sound = &opened();
    driver_ = std::make_unique<SoundDriver>(
        *sound, [this] { saveFiles(); },
        [this](const std::string& line, bool error) {
            if (error) {
                feedback(QString::fromStdString(line), "white", "red");
            } else {
                feedback(QString::fromStdString(line), "green");
            }
        });

    // Reading order: left ear, right ear, then the general frame row by row, then the panel.
    const QList<QWidget*> order{linksScaleLautstärke,
                                linksScaleFrequenz,
                                linksScaleRauschenLautstärke,
                                linksScaleObereGrenzfrequenz,
                                linksScaleUntereGrenzfrequenz,
                                rechtsScaleLautstärke,
                                rechtsScaleFrequenz,
                                rechtsScaleRauschenLautstärke,
                                rechtsScaleObereGrenzfrequenz,
                                rechtsScaleUntereGrenzfrequenz,
                                untenComboOhrenSynchro,
                                untenButtonBestätigen,
                                untenButtonPlay,
                                untenButtonStop,
                                untenEntryNachname,
                                untenEntryVorname,
                                untenTextKommentar,
                                untenButtonSpeichern,
                                untenFeedbackText};
    for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
    // Typing starts with the patient's name; an arrow key must not move a slider unasked.
    untenEntryNachname->setFocus();
}

void MainWindow::bringIntoView(QWidget* focused) {
    QWidget* content = scrollArea_->widget();
    const auto placeOf = [content](const QWidget* widget) {
        return QRect(widget->mapTo(content, QPoint(0, 0)), widget->size());
    };
    const QSize view = scrollArea_->viewport()->size();
    const auto fits = [&view](const QRect& r) {
        return r.width() <= view.width() && r.height() <= view.height();
    };
    QRect place = placeOf(focused);
    QWidget* named = focused;  // a slider's track is named by its ValueSlider's label
    if (auto* slider = qobject_cast<ValueSlider*>(focused->parentWidget())) named = slider;
    QRect withLabel = place;
    for (const QLabel* label : content->findChildren<QLabel*>()) {
        if (label->buddy() == named) withLabel = withLabel.united(placeOf(label));
    }
    QGroupBox* frame = nullptr;
    for (QWidget* w = focused->parentWidget(); w != nullptr && frame == nullptr;
         w = w->parentWidget()) {
        frame = qobject_cast<QGroupBox*>(w);
    }
    if (frame != nullptr && fits(placeOf(frame))) {
        place = placeOf(frame);
    } else if (fits(withLabel)) {
        place = withLabel;
    }
    // (ensureVisible takes one pixel past the view for in it)
    scrollArea_->ensureVisible(place.right(), place.bottom(), 1, 1);
    scrollArea_->ensureVisible(place.left(), place.top(), 0, 0);
}

QGroupBox* MainWindow::buildEarFrame(const QString& caption, bool right) {
    auto* frame = new QGroupBox(caption);
    auto* grid = new QGridLayout(frame);
    auto* volume = new ValueSlider(0, 100, 0, 0, "%");
    auto* frequency = new ValueSlider(0, 20, 2, 0, "kHz");
    auto* noise = new ValueSlider(0, 100, 0, 0, "%");
    auto* upper = new ValueSlider(0.02, 20, 2, 20.0, "kHz");
    auto* lower = new ValueSlider(0.01, 20, 2, 0.01, "kHz");
    const int span = right ? 10 : 1;
    // No spacing between columns: the right frame's rows span ten columns, nine of them
    // empty, and each would add its spacing to those rows alone. The labels keep the usual
    // gap to their sliders themselves, so every slider and the separator end at one x.
    int gap = grid->horizontalSpacing();
    if (gap < 0)
        gap = style()->layoutSpacing(QSizePolicy::Label, QSizePolicy::Slider, Qt::Horizontal);
    grid->setHorizontalSpacing(0);

    const auto row = [&](int at, const QString& text, ValueSlider* slider, int columns) {
        QLabel* named = label(text, slider);
        named->setContentsMargins(0, 0, gap, 0);
        grid->addWidget(named, at, 0, Qt::AlignLeft);
        grid->addWidget(slider, at, 1, 1, columns);
        // The track is what takes focus; its name says which ear, as the frame shows it.
        QString name = text;
        if (name.endsWith(':')) name.chop(1);
        slider->slider()->setAccessibleName(caption + ", " + name);
    };
    // The right volume slider stretches like its neighbours: kept to the left at its least
    // length it would stand shorter than every other slider of the window.
    row(0, "Lautstärke [%]:", volume, span);
    row(1, "Frequenz [kHz]", frequency, span);
    grid->addWidget(separator(QFrame::HLine), 2, 0, 1, right ? 10 : 3);
    row(3, "Rauschen Lautstärke %", noise, 1);
    row(4, "Obere Grenzfrequenz [kHz]", upper, 1);
    row(5, "Untere Grenzfrequenz [kHz]", lower, 1);
    boldCaption(frame);

    (right ? rechtsScaleLautstärke : linksScaleLautstärke) = volume;
    (right ? rechtsScaleFrequenz : linksScaleFrequenz) = frequency;
    (right ? rechtsScaleRauschenLautstärke : linksScaleRauschenLautstärke) = noise;
    (right ? rechtsScaleObereGrenzfrequenz : linksScaleObereGrenzfrequenz) = upper;
    (right ? rechtsScaleUntereGrenzfrequenz : linksScaleUntereGrenzfrequenz) = lower;
    const auto field = [&](std::atomic<double>& links, std::atomic<double>& rechts) {
        return right ? &rechts : &links;
    };
    ears_[right ? 1 : 0] = {
        volume,
        frequency,
        noise,
        upper,
        lower,
        field(tinnitus.linksLautstaerke, tinnitus.rechtsLautstaerke),
        field(tinnitus.linksFrequenz, tinnitus.rechtsFrequenz),
        field(tinnitus.linksRauschenLautstaerke, tinnitus.rechtsRauschenLautstaerke),
        field(tinnitus.linksRauschenObereGrenzfrequenz, tinnitus.rechtsRauschenObereGrenzfrequenz),
        field(tinnitus.linksRauschenUntereGrenzfrequenz,
              tinnitus.rechtsRauschenUntereGrenzfrequenz),
        right ? "Rechts Lautstärke =" : "Links Lautstärke =",
        right ? "Rechts Frequenz= " : "Links Frequenz = ",
        right ? "Rechts Rauschen Lautstärke = " : "Links Rauschen Lautstärke = "};
    return frame;
}

QGroupBox* MainWindow::buildGeneralFrame() {
    auto* frame = new QGroupBox("Generelles");
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(10, 10, 10, 10);

    untenComboOhrenSynchro =
        new CopyChoice("Einstellungen von … für beide übernehmen", [this](const QString& entry) {
            panelAnnouncer_->announce(entry, PanelAnnouncer::Urgency::polite);
        });
    untenButtonBestätigen = new QPushButton("Bestätigen");
    untenButtonPlay = colouredButton("PLAY", "green");
    untenButtonStop = colouredButton("STOP", "red");
    untenEntryNachname = new QLineEdit;
    untenEntryVorname = new QLineEdit;
    for (QLineEdit* entry : {untenEntryNachname, untenEntryVorname}) {
        // A line edit cuts input beyond its maximum length silently; the validator refuses
        // too long an input whole instead, and the refusal is reported.
        entry->setMaxLength(std::numeric_limits<int>::max());
        entry->setValidator(new NameValidator(nameLimit, entry));
    }
    untenTextKommentar = new CommentEdit(commentLimit);
    untenTextKommentar->setTabChangesFocus(true);  // a tab in the comment would reach the file
    auto* altLetters = new AltLetterFilter(frame);
    auto* menuKey = new ContextMenuKey(frame);
    for (QWidget* field :
         std::initializer_list<QWidget*>{untenEntryNachname, untenEntryVorname, untenTextKommentar,
                                         untenComboOhrenSynchro->lineEdit()}) {
        field->installEventFilter(altLetters);
        field->installEventFilter(menuKey);
    }
    for (QWidget* field : std::initializer_list<QWidget*>{untenEntryNachname, untenEntryVorname,
                                                          untenTextKommentar}) {
        frameForEveryScale(field);
    }
    const QFontMetrics metrics(untenTextKommentar->font());
    untenTextKommentar->setFixedSize(
        50 * metrics.horizontalAdvance('0') + 2 * untenTextKommentar->frameWidth() + 8,
        commentLines * metrics.lineSpacing() + 2 * untenTextKommentar->frameWidth() + 8);
    untenButtonSpeichern = new QPushButton("Speichern");
    QFont bold = untenButtonSpeichern->font();
    bold.setBold(true);
    untenButtonSpeichern->setFont(bold);
    // Enter presses the focused button, as on Windows and in GNOME; Space as before.
    for (QPushButton* button :
         {untenButtonBestätigen, untenButtonPlay, untenButtonStop, untenButtonSpeichern}) {
        button->setAutoDefault(true);
    }

    // The choice sits between two labels and is read by a name made of both. Neither label
    // names it as its buddy: Orca reads a control by its first label alone, when it has one.
    auto* settingsOf = new QLabel("Einstellungen von ");
    auto* forBoth = new QLabel(" für beide übernehmen");
    auto* comments = label("weitere Kommentare:", untenTextKommentar);
    twoLineLabels_ = {settingsOf, forBoth, comments};
    grid->addWidget(settingsOf, 0, 0, Qt::AlignTop | Qt::AlignLeft);
    grid->addWidget(untenComboOhrenSynchro, 0, 1);
    grid->addWidget(forBoth, 0, 2);
    grid->addWidget(untenButtonBestätigen, 0, 3);
    // PLAY and STOP stand at the top right, above Speichern and the vertical line: to
    // the right of that line they would widen the frame by their own width.
    grid->addWidget(untenButtonPlay, 0, 4);
    grid->addWidget(untenButtonStop, 0, 5);
    grid->addWidget(separator(QFrame::HLine), 1, 0, 1, 6);
    grid->addWidget(separator(QFrame::VLine), 2, 5, 5, 1, Qt::AlignLeft);
    grid->addWidget(label("Nachname:", untenEntryNachname), 2, 0, Qt::AlignLeft);
    grid->addWidget(untenEntryNachname, 2, 1, Qt::AlignLeft);
    grid->addWidget(label("Vorname:", untenEntryVorname), 3, 0, Qt::AlignLeft);
    grid->addWidget(untenEntryVorname, 3, 1, Qt::AlignLeft);
    grid->addWidget(comments, 4, 0, Qt::AlignLeft);
    grid->addWidget(untenTextKommentar, 4, 1, 3, 3);
    grid->addWidget(untenButtonSpeichern, 6, 4, Qt::AlignBottom);
    return frame;
}

QGroupBox* MainWindow::buildFeedbackFrame() {
    auto* frame = new QGroupBox("Programm Feedback");
    auto* grid = new QGridLayout(frame);
    untenFeedbackText = new QTextEdit;
    untenFeedbackText->setReadOnly(true);
    // Read-only, yet with a caret the arrow keys move: a screen reader reads the line under
    // it, earlier messages included, and Shift with the arrows selects for copying.
    untenFeedbackText->setTextInteractionFlags(Qt::TextSelectableByKeyboard |
                                               Qt::TextSelectableByMouse);
    untenFeedbackText->setTabChangesFocus(true);
    untenFeedbackText->setAcceptRichText(false);
    untenFeedbackText->installEventFilter(new ContextMenuKey(untenFeedbackText));
    // The style draws no focus on a text area: a black frame shows it (over 6:1 against the
    // grey one without focus, over 11:1 against the panel's blue), in the same two pixels.
    untenFeedbackText->setStyleSheet(
        "QTextEdit { border: 2px solid #8c8c8c; background-color: lightsteelblue; }"
        "QTextEdit:focus { border: 2px solid black; }");
    untenFeedbackText->ensurePolished();  // the frame's width counts in the panel's size
    untenFeedbackText->document()->setDocumentMargin(0);  // line colours reach the edges
    QPalette palette = untenFeedbackText->palette();
    palette.setColor(QPalette::Base, QColor("lightsteelblue"));
    untenFeedbackText->setPalette(palette);
    const QFontMetrics metrics(untenFeedbackText->font());
    untenFeedbackText->setFixedSize(
        85 * metrics.horizontalAdvance('0') + 2 * untenFeedbackText->frameWidth(),
        panelLines * metrics.lineSpacing() + 2 * untenFeedbackText->frameWidth());
    grid->addWidget(untenFeedbackText, 0, 0, Qt::AlignCenter);
    return frame;
}

void MainWindow::connectHandlers() {
    const auto on = [this](ValueSlider* slider, void (MainWindow::*handler)(const QString&)) {
        connect(slider, &ValueSlider::changed, this, handler);
    };
    on(linksScaleLautstärke, &MainWindow::links_scale_lautstärke_change);
    on(linksScaleFrequenz, &MainWindow::links_scale_frequenz_change);
    on(linksScaleRauschenLautstärke, &MainWindow::links_scale_rauschen_lautstärke_change);
    on(linksScaleObereGrenzfrequenz, &MainWindow::links_scale_obere_grenzfrequenz_change);
    on(linksScaleUntereGrenzfrequenz, &MainWindow::links_scale_untere_grenzfrequenz_change);
    on(rechtsScaleLautstärke, &MainWindow::rechts_scale_lautstärke_change);
    on(rechtsScaleFrequenz, &MainWindow::rechts_scale_frequenz_change);
    on(rechtsScaleRauschenLautstärke, &MainWindow::rechts_scale_rauschen_lautstärke_change);
    on(rechtsScaleObereGrenzfrequenz, &MainWindow::rechts_scale_obere_grenzfrequenz_change);
    on(rechtsScaleUntereGrenzfrequenz, &MainWindow::rechts_scale_untere_grenzfrequenz_change);
    connect(untenButtonBestätigen, &QPushButton::clicked, this,
            &MainWindow::unten_button_ohren_synchro);
    connect(untenButtonPlay, &QPushButton::clicked, this, &MainWindow::unten_button_play_press);
    connect(untenButtonStop, &QPushButton::clicked, this, &MainWindow::unten_button_stop_press);
    connect(untenButtonSpeichern, &QPushButton::clicked, this,
            &MainWindow::unten_button_speichern_press);
    // Queued: the report processes pending events, which must not happen inside an edit.
    for (QLineEdit* entry : {untenEntryNachname, untenEntryVorname}) {
        connect(
            entry, &QLineEdit::inputRejected, this,
            [this] { reportTooLong("Ein Name", nameLimit); }, Qt::QueuedConnection);
    }
    connect(
        untenTextKommentar, &CommentEdit::inputRejected, this,
        [this] { reportTooLong("Der Kommentar", commentLimit); }, Qt::QueuedConnection);
}

void MainWindow::reportTooLong(const QString& what, int limit) {
    guarded([&] {
        feedback(QString("Text nicht übernommen: %1 darf höchstens %2 Zeichen lang sein.")
                     .arg(what)
                     .arg(limit),
                 "white", "red");
    });
}

void MainWindow::showEvent(QShowEvent* event) {
    if (!shownBefore_) {
        connect(windowHandle(), &QWindow::screenChanged, this, &MainWindow::followScreen);
        followScreen(windowHandle()->screen());
    }
    QWidget::showEvent(event);
    if (!shownBefore_) {
        shownBefore_ = true;
        QTimer::singleShot(0, this, &MainWindow::runAllSliderHandlers);
        // The window manager's frame is known only once the window is on the screen.
        QTimer::singleShot(0, this, &MainWindow::fitToScreen);
    }
}

void MainWindow::followScreen(QScreen* screen) {
    disconnect(screenArea_);
    if (screen != nullptr) {
        screenArea_ =
            connect(screen, &QScreen::availableGeometryChanged, this, &MainWindow::fitToScreen);
    }
    fitToScreen();
}

void MainWindow::fitToScreen() {
    const QScreen* screen = windowHandle() ? windowHandle()->screen() : nullptr;
    if (screen == nullptr) return;
    const QMargins frame = windowHandle()->frameMargins();
    QSize room = screen->availableGeometry().size().shrunkBy(frame);
    // At a fractional scale the screen's size in window pixels is rounded, possibly up
    // by part of a device pixel that is not there.
    const qreal scale = windowHandle()->devicePixelRatio();
    if (scale != std::floor(scale)) room -= QSize(1, 1);
    fitInto(room);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A move to a screen of another scale keeps the window's size in device pixels, which
    // is not the layout's size there: the layout's size wins.
    if (size() != minimumSize() && minimumSize() == maximumSize()) {
        QTimer::singleShot(0, this, [this] { resize(minimumSize()); });
    }
}

void MainWindow::runAllSliderHandlers() {
    for (ValueSlider* slider :
         {linksScaleLautstärke, linksScaleFrequenz, linksScaleRauschenLautstärke,
          linksScaleObereGrenzfrequenz, linksScaleUntereGrenzfrequenz, rechtsScaleLautstärke,
          rechtsScaleFrequenz, rechtsScaleRauschenLautstärke, rechtsScaleObereGrenzfrequenz,
          rechtsScaleUntereGrenzfrequenz}) {
        emit slider->changed(slider->text());
    }
}
