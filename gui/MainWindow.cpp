/*
 * Builds the window's widgets, lays them out and connects them to the handlers. The constructor
 * runs the three frame builders, which fill the widget pointers declared in the class, and
 * connects signals only afterwards, since those pointers hold nothing usable before. Ownership
 * goes through Qt parents: a widget is created without one and gets it from the layout it is added
 * to. On the first show the slider handlers are run once, so that the engine's settings start out
 * equal to what the sliders display.
 */
#include "MainWindow.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QShowEvent>
#include <QTimer>
#include <limits>

#include "LengthValidator.h"
#include "Trace.h"

namespace {

// The line has no parent yet; the caller must add it to a layout, which makes the frame its owner.
QFrame* separator(QFrame::Shape shape) {
    auto* line = new QFrame;
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QLabel* label(const QString& text) { return new QLabel(text); }

// A frame's caption in bold while its contents keep the default font.
void boldCaption(QGroupBox* frame) {
    // The children must be in the frame already, so this runs after the layout is filled. Direct
    // children are enough, because widgets deeper down inherit the font from them.
    for (QWidget* child : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        QFont normal = child->font();
        normal.setBold(false);  // set explicitly, so the frame's bold is not inherited
        child->setFont(normal);
    }
    QFont bold = frame->font();
    bold.setBold(true);
    frame->setFont(bold);
}

// The one colour replaces both %1 marks, so background and border match: "green" gives a green
// button with a green border.
QPushButton* colouredButton(const QString& text, const char* background) {
    auto* button = new QPushButton(text);
    button->setStyleSheet(
        QString("QPushButton { color: white; background-color: %1; font-weight: bold;"
                " border: 2px outset %1; padding: 4px 10px; }"
                "QPushButton:pressed { border-style: inset; }")
            .arg(background));
    return button;
}

}  // namespace

// Both arguments are kept as references, so they must outlive the window.
MainWindow::MainWindow(zelvaro::Tinnitus& tinnitus, zelvaro::Sound& sound, QWidget* parent)
    : QWidget(parent), tinnitus(tinnitus), sound(sound) {
    setWindowTitle("Zelvaro");
    setMinimumSize(800, 500);

    linkerFrame = buildEarFrame("Linkes Ohr", false);
    rechterFrame = buildEarFrame("Rechtes Ohr", true);
    untererFrame = buildGeneralFrame();
    untererRechterFrame = buildFeedbackFrame();

    auto* grid = new QGridLayout(this);
    grid->addWidget(linkerFrame, 0, 0);
    grid->addWidget(rechterFrame, 0, 1);
    grid->addWidget(untererFrame, 1, 0);
    grid->addWidget(untererRechterFrame, 1, 1);
    // The window's size follows its contents; the user cannot resize it.
    grid->setSizeConstraint(QLayout::SetFixedSize);

    connectHandlers();
}

// Builds one ear's frame. `right` changes only column spans, the volume slider's alignment and
// which set of members receives the five sliders, so the frame has to be built once for each side
// before connectHandlers uses them.
QGroupBox* MainWindow::buildEarFrame(const QString& caption, bool right) {
    auto* frame = new QGroupBox(caption);
    auto* grid = new QGridLayout(frame);
    auto* volume = new ValueSlider(0, 100, 0, 0);
    auto* frequency = new ValueSlider(0, 20, 2, 0);
    auto* noise = new ValueSlider(0, 100, 0, 0);
    auto* upper = new ValueSlider(0.02, 20, 2, 20.0);
    auto* lower = new ValueSlider(0.01, 20, 2, 0.01);
    // On the right, volume and frequency reach over columns 1 to 10; on the left they stay in
    // column 1.
    const int span = right ? 10 : 1;

    grid->addWidget(label("Lautstärke [%]:"), 0, 0, Qt::AlignLeft);
    grid->addWidget(volume, 0, 1, 1, span, right ? Qt::AlignLeft : Qt::Alignment());
    grid->addWidget(label("Frequenz [kHz]"), 1, 0, Qt::AlignLeft);
    grid->addWidget(frequency, 1, 1, 1, span);
    grid->addWidget(separator(QFrame::HLine), 2, 0, 1, right ? 10 : 3);
    grid->addWidget(label("Rauschen Lautstärke %"), 3, 0, Qt::AlignLeft);
    grid->addWidget(noise, 3, 1);
    grid->addWidget(label("Obere Grenzfrequenz [kHz]"), 4, 0, Qt::AlignLeft);
    grid->addWidget(upper, 4, 1);
    grid->addWidget(label("Untere Grenzfrequenz [kHz]"), 5, 0, Qt::AlignLeft);
    grid->addWidget(lower, 5, 1);
    boldCaption(frame);

    (right ? rechtsScaleLautstärke : linksScaleLautstärke) = volume;
    (right ? rechtsScaleFrequenz : linksScaleFrequenz) = frequency;
    (right ? rechtsScaleRauschenLautstärke : linksScaleRauschenLautstärke) = noise;
    (right ? rechtsScaleObereGrenzfrequenz : linksScaleObereGrenzfrequenz) = upper;
    (right ? rechtsScaleUntereGrenzfrequenz : linksScaleUntereGrenzfrequenz) = lower;
    return frame;
}

QGroupBox* MainWindow::buildGeneralFrame() {
    auto* frame = new QGroupBox("Generelles");
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(10, 10, 10, 10);

    untenComboOhrenSynchro = new QComboBox;
    untenComboOhrenSynchro->setEditable(true);
    untenComboOhrenSynchro->setInsertPolicy(QComboBox::NoInsert);  // typed text is no entry
    // Typed text stays as typed. The default completer would complete a prefix inline and,
    // when the box loses focus, replace the text by an entry matched regardless of case;
    // without it only an exact entry selects that entry.
    untenComboOhrenSynchro->setCompleter(nullptr);
    // The copy button's handler compares the box's text with exactly these two strings, so a
    // change here needs the same change there.
    untenComboOhrenSynchro->addItems({"Linkes Ohr", "Rechtes Ohr"});
    // Adding entries to an empty box selects the first one, so the selection is cleared after
    // addItems. Until the user chooses, the text is empty and the copy button asks for an ear.
    untenComboOhrenSynchro->setCurrentIndex(-1);
    untenComboOhrenSynchro->setEditText("");
    untenButtonBestätigen = new QPushButton("Bestätigen");
    untenButtonPlay = colouredButton("PLAY", "green");
    untenButtonStop = colouredButton("STOP", "red");
    untenEntryNachname = new QLineEdit;
    untenEntryVorname = new QLineEdit;
    for (QLineEdit* entry : {untenEntryNachname, untenEntryVorname}) {
        // A line edit cuts input beyond its maximum length silently; the validator refuses
        // too long an input whole instead, and the refusal is reported.
        entry->setMaxLength(std::numeric_limits<int>::max());
        // The entry is the validator's parent and deletes it. With nameLimit at 1000, a paste that
        // would make 1001 characters leaves the old text in place.
        entry->setValidator(new LengthValidator(nameLimit, entry));
    }
    untenTextKommentar = new CommentEdit(commentLimit);
    const QFontMetrics metrics(untenTextKommentar->font());
    untenTextKommentar->setFixedSize(
        50 * metrics.horizontalAdvance('0') + 2 * untenTextKommentar->frameWidth() + 8,
        10 * metrics.lineSpacing() + 2 * untenTextKommentar->frameWidth() + 8);
    untenButtonSpeichern = new QPushButton("Speichern");
    QFont bold = untenButtonSpeichern->font();
    bold.setBold(true);
    untenButtonSpeichern->setFont(bold);

    grid->addWidget(label("Einstellungen von "), 0, 0, Qt::AlignTop | Qt::AlignLeft);
    grid->addWidget(untenComboOhrenSynchro, 0, 1);
    grid->addWidget(label(" für beide übernehmen"), 0, 2);
    grid->addWidget(untenButtonBestätigen, 0, 3);
    grid->addWidget(untenButtonPlay, 0, 8);
    grid->addWidget(untenButtonStop, 0, 9);
    grid->addWidget(separator(QFrame::HLine), 1, 0, 1, 10);
    grid->addWidget(separator(QFrame::VLine), 2, 5, 5, 1);
    grid->addWidget(label("Nachname:"), 2, 0, Qt::AlignLeft);
    grid->addWidget(untenEntryNachname, 2, 1, Qt::AlignLeft);
    grid->addWidget(label("Vorname:"), 3, 0, Qt::AlignLeft);
    grid->addWidget(untenEntryVorname, 3, 1, Qt::AlignLeft);
    grid->addWidget(label("weitere Kommentare:"), 4, 0, Qt::AlignLeft);
    // Covers rows 4 to 6 and columns 1 to 3, which leaves column 4 of row 6 for the save button,
    // level with the comment's lower edge.
    grid->addWidget(untenTextKommentar, 4, 1, 3, 3);
    grid->addWidget(untenButtonSpeichern, 6, 4, Qt::AlignBottom);
    return frame;
}

QGroupBox* MainWindow::buildFeedbackFrame() {
    auto* frame = new QGroupBox("Programm Feedback");
    auto* grid = new QGridLayout(frame);
    untenFeedbackText = new QTextEdit;
    untenFeedbackText->setReadOnly(true);
    untenFeedbackText->setAcceptRichText(false);
    untenFeedbackText->document()->setDocumentMargin(0);  // line colours reach the edges
    QPalette palette = untenFeedbackText->palette();
    // The same colour as feedback's default background, so an ordinary message blends into the
    // panel and only coloured ones stand out as bars.
    palette.setColor(QPalette::Base, QColor("lightsteelblue"));
    untenFeedbackText->setPalette(palette);
    const QFontMetrics metrics(untenFeedbackText->font());
    // 85 digits wide and 13 lines high, which holds the 11 lines that lineCounter runs through.
    untenFeedbackText->setFixedSize(
        85 * metrics.horizontalAdvance('0') + 2 * untenFeedbackText->frameWidth(),
        13 * metrics.lineSpacing() + 2 * untenFeedbackText->frameWidth());
    grid->addWidget(untenFeedbackText, 0, 0, Qt::AlignCenter);
    return frame;
}

// Must run exactly once: a second call would connect each signal again, and every handler would
// then run twice per change.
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
        // Both name entries share one message, which does not tell which of them refused the
        // input.
        connect(
            entry, &QLineEdit::inputRejected, this,
            [this] { reportTooLong("Ein Name", nameLimit); }, Qt::QueuedConnection);
    }
    connect(
        untenTextKommentar, &CommentEdit::inputRejected, this,
        [this] { reportTooLong("Der Kommentar", commentLimit); }, Qt::QueuedConnection);
}

void MainWindow::reportTooLong(const QString& what, int limit) {
    // The first arg fills %1 and the second %2, for example "Ein Name" and 1000. `what` must not
    // contain a place mark such as %2 itself, or the limit would land there too.
    guarded([&] {
        feedback(QString("Text nicht übernommen: %1 darf höchstens %2 Zeichen lang sein.")
                     .arg(what)
                     .arg(limit),
                 "white", "red");
    });
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window that is hidden and shown again gets this event again; the flag keeps the handlers
    // from running a second time.
    if (!shownBefore_) {
        shownBefore_ = true;
        // A zero timer defers the handlers until control is back in the event loop, outside this
        // event. With the window as its context, the call is dropped if the window is destroyed
        // first.
        QTimer::singleShot(0, this, &MainWindow::runAllSliderHandlers);
    }
}

void MainWindow::runAllSliderHandlers() {
    for (ValueSlider* slider :
         {linksScaleLautstärke, linksScaleFrequenz, linksScaleRauschenLautstärke,
          linksScaleObereGrenzfrequenz, linksScaleUntereGrenzfrequenz, rechtsScaleLautstärke,
          rechtsScaleFrequenz, rechtsScaleRauschenLautstärke, rechtsScaleObereGrenzfrequenz,
          rechtsScaleUntereGrenzfrequenz}) {
        // Emits the signal with the slider's present text instead of setting a value, so the
        // handlers run although no slider moves. A slider the user has moved by then just reports
        // its current value again.
        emit slider->changed(slider->text());
    }
}
