// The controls as a keyboard user and a screen reader meet them: labels, ranges, starting
// values, accessible names and values, buddies and the tab order.
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QGridLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "WindowFixture.h"

namespace zelvaro::testing {
namespace {

using Controls = WindowTest;

// The label in `frame` whose buddy is `control`, or nullptr.
QLabel* labelOf(QWidget* frame, QWidget* control) {
    // The search goes through nested widgets too and stops at the first match. It compares
    // pointers, so a label whose buddy is a slider's inner QSlider does not count as labelling the
    // ValueSlider around it.
    for (QLabel* label : frame->findChildren<QLabel*>()) {
        if (label->buddy() == control) return label;
    }
    return nullptr;
}

// Row and column of `widget` in its frame's grid.
std::pair<int, int> cell(QWidget* frame, QWidget* widget) {
    // The cast is unchecked: a frame passed here must have a QGridLayout as its layout, and the
    // widget must be an item of that very grid, not of a nested one.
    auto* grid = static_cast<QGridLayout*>(frame->layout());
    int row = -1, column = -1, rows = 0, columns = 0;
    // The call reports the spans as well; only row and column are used.
    grid->getItemPosition(grid->indexOf(widget), &row, &column, &rows, &columns);
    return {row, column};
}

// The interface belongs to Qt, which keeps it for the widget; callers must not delete it.
QAccessibleInterface* accessible(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget);
}

// Each case goes from the grid to the slider's own numbers, then to what a reader is told, and
// presses the key last, because the checks before it expect the untouched starting value.
TEST_F(Controls, EachSliderIsLabelledRangedAndReadAsShown) {
    struct Case {
        QWidget* frame;
        ValueSlider* slider;
        // The grid row shared by label and slider, the label in column 0 and the slider in column
        // 1. The cases use rows 0, 1, 3, 4 and 5.
        int row;
        const char* label;
        double minimum, maximum, start;
        const char* name;
        const char* value;
        // It has to point away from the limit the slider starts at: the upper cut-offs start at
        // their maximum, 20, and so take Left, while the others start at their minimum and take
        // Right.
        Qt::Key key;  // one arrow key press
        // One step of 1 is added to the value as it is, without rounding to a whole number: 0.01
        // kHz becomes 1.01 kHz, not 1.00 kHz.
        const char* valueAfterKey;
    };
    auto& w = window;
    const Case cases[] = {
        {w.linkerFrame, w.linksScaleLautstärke, 0, "Lautstärke [%]:", 0, 100, 0,
         "Linkes Ohr, Lautstärke [%]", "0 %", Qt::Key_Right, "1 %"},
        {w.linkerFrame, w.linksScaleFrequenz, 1, "Frequenz [kHz]", 0, 20, 0,
         "Linkes Ohr, Frequenz [kHz]", "0.00 kHz", Qt::Key_Right, "1.00 kHz"},
        {w.linkerFrame, w.linksScaleRauschenLautstärke, 3, "Rauschen Lautstärke %", 0, 100, 0,
         "Linkes Ohr, Rauschen Lautstärke %", "0 %", Qt::Key_Right, "1 %"},
        {w.linkerFrame, w.linksScaleObereGrenzfrequenz, 4, "Obere Grenzfrequenz [kHz]", 0.02, 20,
         20, "Linkes Ohr, Obere Grenzfrequenz [kHz]", "20.00 kHz", Qt::Key_Left, "19.00 kHz"},
        {w.linkerFrame, w.linksScaleUntereGrenzfrequenz, 5, "Untere Grenzfrequenz [kHz]", 0.01, 20,
         0.01, "Linkes Ohr, Untere Grenzfrequenz [kHz]", "0.01 kHz", Qt::Key_Right, "1.01 kHz"},
        {w.rechterFrame, w.rechtsScaleLautstärke, 0, "Lautstärke [%]:", 0, 100, 0,
         "Rechtes Ohr, Lautstärke [%]", "0 %", Qt::Key_Right, "1 %"},
        {w.rechterFrame, w.rechtsScaleFrequenz, 1, "Frequenz [kHz]", 0, 20, 0,
         "Rechtes Ohr, Frequenz [kHz]", "0.00 kHz", Qt::Key_Right, "1.00 kHz"},
        {w.rechterFrame, w.rechtsScaleRauschenLautstärke, 3, "Rauschen Lautstärke %", 0, 100, 0,
         "Rechtes Ohr, Rauschen Lautstärke %", "0 %", Qt::Key_Right, "1 %"},
        {w.rechterFrame, w.rechtsScaleObereGrenzfrequenz, 4, "Obere Grenzfrequenz [kHz]", 0.02, 20,
         20, "Rechtes Ohr, Obere Grenzfrequenz [kHz]", "20.00 kHz", Qt::Key_Left, "19.00 kHz"},
        {w.rechterFrame, w.rechtsScaleUntereGrenzfrequenz, 5, "Untere Grenzfrequenz [kHz]", 0.01,
         20, 0.01, "Rechtes Ohr, Untere Grenzfrequenz [kHz]", "0.01 kHz", Qt::Key_Right,
         "1.01 kHz"},
    };
    // The cases share one window and leave their sliders moved, which is harmless as long as no
    // slider appears twice. A failed ASSERT ends the whole test, so the cases after it are not
    // tried.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QLabel* label = labelOf(c.frame, c.slider);
        ASSERT_NE(label, nullptr) << "no label has the slider as its buddy";
        EXPECT_EQ(label->text(), c.label);
        EXPECT_EQ(cell(c.frame, label), std::make_pair(c.row, 0));
        EXPECT_EQ(cell(c.frame, c.slider), std::make_pair(c.row, 1));
        // The label's buddy is the outer ValueSlider, but keys and screen readers deal with the
        // QSlider inside it. The focus proxy passes focus given to the outer widget on to the
        // inner one.
        EXPECT_EQ(c.slider->focusProxy(), c.slider->slider()) << "the buddy's focus is lost";

        // Compared with a tolerance of a few rounding units, since hundredths such as 0.01 have no
        // exact binary form.
        EXPECT_DOUBLE_EQ(c.slider->minimum(), c.minimum);
        EXPECT_DOUBLE_EQ(c.slider->maximum(), c.maximum);
        EXPECT_DOUBLE_EQ(c.slider->step(), 1.0);
        EXPECT_DOUBLE_EQ(c.slider->value(), c.start);

        QAccessibleInterface* reader = accessible(c.slider->slider());
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->role(), QAccessible::Slider);
        EXPECT_EQ(reader->text(QAccessible::Name), c.name);
        EXPECT_EQ(reader->text(QAccessible::Value), c.value);
        // The same value again as numbers, which a reader may use instead of the text. They must
        // be in the unit shown, so a frequency slider reports 20 as its maximum and not a count of
        // slider positions.
        QAccessibleValueInterface* value = reader->valueInterface();
        ASSERT_NE(value, nullptr);
        EXPECT_DOUBLE_EQ(value->currentValue().toDouble(), c.start);
        EXPECT_DOUBLE_EQ(value->minimumValue().toDouble(), c.minimum);
        EXPECT_DOUBLE_EQ(value->maximumValue().toDouble(), c.maximum);
        // The resolution: a whole percent, or 10 Hz.
        EXPECT_DOUBLE_EQ(value->minimumStepSize().toDouble(), c.slider->unit() == "%" ? 1.0 : 0.01);

        // The key is sent straight to the inner slider, so this works whether or not the window is
        // active.
        QTest::keyClick(c.slider->slider(), c.key);
        settle();
        // This is the interface fetched before the key press: a reader holding on to it must get
        // the new value too.
        EXPECT_EQ(reader->text(QAccessible::Value), c.valueAfterKey);
        // The text beside the slider carries no unit, so it is joined here: "1.00" and "kHz" give
        // "1.00 kHz". What is seen and what is read must agree.
        EXPECT_EQ(c.slider->text() + " " + c.slider->unit(), c.valueAfterKey);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        // Readers of this Qt's time (Orca 48) take the value text from this attribute.
        QAccessibleAttributesInterface* attributes = reader->attributesInterface();
        ASSERT_NE(attributes, nullptr);
        // If the attribute is absent or of another type, the conversion yields an empty hash, and
        // the comparison below fails with an empty text instead of crashing.
        const auto custom = attributes->attributeValue(QAccessible::Attribute::Custom)
                                .value<QHash<QString, QString>>();
        EXPECT_EQ(custom.value("valuetext"), c.valueAfterKey);
#endif
    }
}

// Keys and the steps they move, as a keyboard user matches a pitch to 10 Hz: the arrows a
// whole unit, Ctrl with an arrow the smallest step, PageUp and PageDown a large one. (That
// a screen reader hears each new value, program_under_orca shows: Orca's own words.)
TEST_F(Controls, KeysMoveBySmallWholeAndLargeSteps) {
    struct Case {
        ValueSlider* slider;
        double start;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // Steps stop at the ends of the range: 4.0 less a large step of 5 gives 0.0, not -1.0, and
        // 95 % plus 10 gives 100 %. At 20.0, Ctrl+Right changes nothing.
        double after;
    };
    auto& w = window;
    // For percentages the smallest step is already a whole one, so Ctrl+Right moves 50 to 51 just
    // as Right alone would. Large steps are 5 kHz or 10 %.
    const Case cases[] = {
        {w.linksScaleFrequenz, 4.0, Qt::Key_Right, Qt::ControlModifier, 4.01},
        {w.linksScaleFrequenz, 4.0, Qt::Key_Left, Qt::ControlModifier, 3.99},
        {w.linksScaleFrequenz, 4.0, Qt::Key_Up, Qt::ControlModifier, 4.01},
        {w.linksScaleFrequenz, 4.0, Qt::Key_Down, Qt::ControlModifier, 3.99},
        {w.linksScaleFrequenz, 4.0, Qt::Key_Right, Qt::NoModifier, 5.0},
        {w.linksScaleFrequenz, 4.0, Qt::Key_PageUp, Qt::NoModifier, 9.0},
        {w.linksScaleFrequenz, 4.0, Qt::Key_PageDown, Qt::NoModifier, 0.0},
        {w.linksScaleFrequenz, 20.0, Qt::Key_Right, Qt::ControlModifier, 20.0},
        {w.rechtsScaleUntereGrenzfrequenz, 1.5, Qt::Key_Right, Qt::ControlModifier, 1.51},
        {w.rechtsScaleObereGrenzfrequenz, 20.0, Qt::Key_PageDown, Qt::NoModifier, 15.0},
        {w.rechtsScaleLautstärke, 50, Qt::Key_Right, Qt::ControlModifier, 51},
        {w.rechtsScaleLautstärke, 50, Qt::Key_PageUp, Qt::NoModifier, 60},
        {w.linksScaleRauschenLautstärke, 95, Qt::Key_PageUp, Qt::NoModifier, 100},
        {w.linksScaleRauschenLautstärke, 5, Qt::Key_Home, Qt::NoModifier, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slider->slider()->accessibleName().toStdString() + " " +
                     QKeySequence(c.key | c.modifiers).toString().toStdString());
        // Set afresh for each case, so that cases on the same slider do not build on each other's
        // result.
        c.slider->setValue(c.start);
        settle();
        QTest::keyClick(c.slider->slider(), c.key, c.modifiers);
        settle();
        EXPECT_DOUBLE_EQ(c.slider->value(), c.after);
    }
    // A click on the track beside the handle still moves one unit.
    w.linksScaleFrequenz->setValue(4.0);
    QSlider* track = w.linksScaleFrequenz->slider();
    // Two pixels from the right end at mid height. The handle stands at 4 of 20, far to the left,
    // so the click lands on the track.
    QTest::mouseClick(track, Qt::LeftButton, {}, QPoint(track->width() - 2, track->height() / 2));
    settle();
    // One unit up gives 5.0. A page step, as PageUp makes, would give 9.0, and a jump to the
    // clicked place would end near 20.
    EXPECT_DOUBLE_EQ(w.linksScaleFrequenz->value(), 5.0);
    // The keys are told where a reader looks for a control's help.
    EXPECT_EQ(accessible(w.linksScaleFrequenz->slider())->text(QAccessible::Description),
              "Pfeiltasten: 1 kHz, Strg+Pfeiltasten: 0.01 kHz, Bild auf/ab: 5 kHz, "
              "Pos1/Ende: Anfang/Ende");
    // Ctrl with an arrow is not mentioned here, because for a percentage it moves no less than the
    // arrow alone.
    EXPECT_EQ(accessible(w.rechtsScaleLautstärke->slider())->text(QAccessible::Description),
              "Pfeiltasten: 1 %, Bild auf/ab: 10 %, Pos1/Ende: Anfang/Ende");
}

TEST_F(Controls, NamesAndCommentAreReadByTheirLabels) {
    struct Case {
        QWidget* control;
        // Where the label stands, not the control.
        std::pair<int, int> cell;
        const char* label;
        const char* name;
    };
    auto& w = window;
    const Case cases[] = {
        {w.untenEntryNachname, {2, 0}, "Nachname:", "Nachname:"},
        {w.untenEntryVorname, {3, 0}, "Vorname:", "Vorname:"},
        {w.untenTextKommentar, {4, 0}, "weitere Kommentare:", "weitere Kommentare:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QLabel* label = labelOf(w.untererFrame, c.control);
        ASSERT_NE(label, nullptr) << "no label has the control as its buddy";
        EXPECT_EQ(label->text(), c.label);
        EXPECT_EQ(cell(w.untererFrame, label), c.cell);
        EXPECT_EQ(accessible(c.control)->text(QAccessible::Name), c.name);
    }
}

TEST_F(Controls, TheCopyChoiceIsReadByTheWholeTextAroundIt) {
    // On screen: "Einstellungen von [choice] für beide übernehmen".
    std::map<QString, std::pair<int, int>> labels;  // text: cell
    for (QLabel* label : window.untererFrame->findChildren<QLabel*>())
        labels[label->text()] = cell(window.untererFrame, label);
    // A missing text gives (-1, -1), a cell no label can have. Reading the map with [] would
    // insert (0, 0) instead, which is just what the first check expects, and a missing label would
    // pass. The spaces at the ends of the texts are part of the keys.
    const auto cellOf = [&](const QString& text) {
        const auto found = labels.find(text);
        return found == labels.end() ? std::make_pair(-1, -1) : found->second;
    };
    EXPECT_EQ(cellOf("Einstellungen von "), std::make_pair(0, 0));
    EXPECT_EQ(cell(window.untererFrame, window.untenComboOhrenSynchro), std::make_pair(0, 1));
    EXPECT_EQ(cellOf(" für beide übernehmen"), std::make_pair(0, 2));

    QAccessibleInterface* reader = accessible(window.untenComboOhrenSynchro);
    // The ellipsis stands where the choice sits between the two labels, so the name alone gives
    // the whole sentence.
    EXPECT_EQ(reader->text(QAccessible::Name), "Einstellungen von … für beide übernehmen");
    // A reader that finds a label reads the label instead of the name, and Orca reads only
    // the first of them: "Einstellungen von" alone.
    for (const auto& [other, relation] : reader->relations(QAccessible::Label))
        EXPECT_EQ(qobject_cast<QLabel*>(other->object()), nullptr)
            << "labelled by " << other->text(QAccessible::Name).toStdString();
}

TEST_F(Controls, FocusStartsInTheLastNameAndTabWalksInReadingOrder) {
    // Qt reports a focus widget only while one of the program's windows is active; without this
    // the walk would have nowhere to start.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_EQ(QApplication::focusWidget(), window.untenEntryNachname);

    auto& w = window;
    // Where each Tab should lead, beginning from the last name. That field is also the final
    // entry, which shows that the chain closes into a ring.
    const std::vector<QWidget*> expected{
        w.untenEntryVorname,
        w.untenTextKommentar,
        w.untenButtonSpeichern,
        w.untenFeedbackText,
        w.linksScaleLautstärke->slider(),
        w.linksScaleFrequenz->slider(),
        w.linksScaleRauschenLautstärke->slider(),
        w.linksScaleObereGrenzfrequenz->slider(),
        w.linksScaleUntereGrenzfrequenz->slider(),
        w.rechtsScaleLautstärke->slider(),
        w.rechtsScaleFrequenz->slider(),
        w.rechtsScaleRauschenLautstärke->slider(),
        w.rechtsScaleObereGrenzfrequenz->slider(),
        w.rechtsScaleUntereGrenzfrequenz->slider(),
        w.untenComboOhrenSynchro,
        w.untenButtonBestätigen,
        w.untenButtonPlay,
        w.untenButtonStop,
        w.untenEntryNachname,
    };
    for (QWidget* next : expected) {
        // Asked anew each time instead of taken from the list, so after a wrong stop the walk goes
        // on from where the focus really is.
        QWidget* from = QApplication::focusWidget();
        ASSERT_NE(from, nullptr);
        // With text in the comment, a Tab taken as a character would show up in the check after
        // the loop.
        if (from == w.untenTextKommentar) QTest::keyClicks(from, "ab");
        QTest::keyClick(from, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next)
            << "after " << from->metaObject()->className() << " "
            << accessible(from)->text(QAccessible::Name).toStdString();
    }
    EXPECT_EQ(w.untenTextKommentar->toPlainText(), "ab") << "Tab went into the comment";
    // Shift+Tab goes back.
    QTest::keyClick(w.untenEntryNachname, Qt::Key_Backtab);
    // One step back from the last name is STOP, and a second would be PLAY. ProgramTest starts the
    // sound by this order, with two Shift+Tab and Space.
    EXPECT_EQ(QApplication::focusWidget(), w.untenButtonStop);
}

TEST_F(Controls, AnArrowKeyRightAfterStartUpMovesNoSlider) {
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Sent to whatever has the focus, as a real key press would be. Had a volume slider started
    // with it, Right and Up would have made sound audible.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    settle();
    // Both the slider on screen and the settings record behind it must still be at zero.
    EXPECT_EQ(window.linksScaleLautstärke->value(), 0.0);
    EXPECT_EQ(tinnitus.linksLautstaerke, 0.0);
}

// Return and Enter press the focused button, as Space does; pressing it runs its handler.
TEST_F(Controls, ReturnAndEnterPressTheFocusedButton) {
    activateAtOnce(&window);
    for (QPushButton* button : {window.untenButtonBestätigen, window.untenButtonPlay,
                                window.untenButtonStop, window.untenButtonSpeichern}) {
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
            SCOPED_TRACE(button->text().toStdString() + " " + std::to_string(key));
            button->setFocus();
            ASSERT_TRUE(button->hasFocus());
            // Counted, not just noted, so that a key handled twice, by the button and by an added
            // key handler, fails as well. The button's real handler stays connected and runs too.
            int pressed = 0;
            const auto connection =
                QObject::connect(button, &QPushButton::clicked, [&] { ++pressed; });
            QTest::keyClick(button, key);
            settle();
            // The lambda holds a reference to this round's counter. Left connected, it would write
            // to a variable that no longer exists at the next key.
            QObject::disconnect(connection);
            EXPECT_EQ(pressed, 1);
        }
    }
}

// WCAG's contrast ratio of two colours.
double contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        // Undoes the sRGB encoding of one channel, given from 0 to 1: a straight line for the
        // darkest values and a power curve above them.
        const auto channel = [](double v) {
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. Equal colours
    // give 1, and black with white gives 1.05 / 0.05 = 21. The added 0.05 also keeps black from
    // dividing by zero.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// No mnemonics: Alt with a letter types nothing into a text field, while AltGr (Ctrl+Alt, as
// Windows reports it) still types its character and a plain letter types itself.
TEST_F(Controls, AltWithALetterTypesNothing) {
    auto& w = window;
    // Whatever is not a line edit is taken to be the comment field, so another kind of field in
    // the list below would be checked against the wrong text.
    const auto textOf = [&](QWidget* field) {
        if (auto* line = qobject_cast<QLineEdit*>(field)) return line->text();
        return w.untenTextKommentar->typedText();
    };
    // The element type is spelled out because the pointers are of different classes, from which
    // none could be deduced. The choice takes part through the line edit inside it.
    for (QWidget* field : std::initializer_list<QWidget*>{w.untenEntryNachname, w.untenEntryVorname,
                                                          w.untenTextKommentar,
                                                          w.untenComboOhrenSynchro->lineEdit()}) {
        SCOPED_TRACE(field->metaObject()->className());
        field->setFocus();
        QTest::keyClick(field, Qt::Key_N, Qt::AltModifier);
        QTest::keyClick(field, Qt::Key_S, Qt::AltModifier | Qt::ShiftModifier);
        EXPECT_EQ(textOf(field), "");
        QTest::keyClick(field, '@', Qt::ControlModifier | Qt::AltModifier);
        QTest::keyClick(field, 'a');
        // This also shows that the field was accepting input, so the empty text above did not come
        // from keys that never arrived.
        EXPECT_EQ(textOf(field), "@a");
    }
}

// PLAY, STOP and the feedback panel show their focus as a ring that reads at 3:1 against
// the face inside it and against their look without focus.
TEST_F(Controls, ButtonsAndPanelShowTheirFocusClearly) {
    activateAtOnce(&window);
    for (QWidget* control : std::initializer_list<QWidget*>{
             window.untenButtonPlay, window.untenButtonStop, window.untenFeedbackText}) {
        SCOPED_TRACE(control->metaObject()->className() + std::string(" ") +
                     control->accessibleName().toStdString());
        window.untenEntryNachname->setFocus();
        const QImage unfocused = control->grab().toImage();
        control->setFocus();
        ASSERT_TRUE(control->hasFocus());
        const QImage focused = control->grab().toImage();
        const QColor face = unfocused.pixelColor(unfocused.width() / 2, 4);
        // The ring: one pixel in from the left edge, at mid height.
        const QColor ring = focused.pixelColor(1, focused.height() / 2);
        const QColor before = unfocused.pixelColor(1, unfocused.height() / 2);
        EXPECT_GE(contrast(ring, face), 3.0)
            << ring.name().toStdString() << " on " << face.name().toStdString();
        EXPECT_GE(contrast(ring, before), 3.0)
            << ring.name().toStdString() << " after " << before.name().toStdString();
    }
}

// Every control shows its focus as a ring at least as large as a 2-px line around it, each
// pixel of it at 3:1 or more against the same pixel without focus (WCAG 2.2's focus
// appearance): the sliders with their handle at either end (the upper edges start at
// 20.00, the lower at 0.01) and the comment among them.
TEST_F(Controls, EveryControlShowsItsFocusAsAtLeastATwoPixelRing) {
    activateAtOnce(&window);
    auto& w = window;
    QWidget* content = w.scrollArea()->widget();
    QList<QWidget*> controls;
    for (ValueSlider* slider : content->findChildren<ValueSlider*>()) controls << slider->slider();
    controls << w.untenComboOhrenSynchro << w.untenButtonBestätigen << w.untenButtonPlay
             << w.untenButtonStop << w.untenEntryNachname << w.untenEntryVorname
             << w.untenTextKommentar << w.untenButtonSpeichern << w.untenFeedbackText;
    for (QWidget* control : controls) {
        SCOPED_TRACE(control->metaObject()->className() + std::string(" ") +
                     control->accessibleName().toStdString());
        // The focus elsewhere, far away, so that its own ring leaves no trace here.
        QWidget* elsewhere = content->isAncestorOf(control) &&
                                     control->mapTo(content, QPoint()).x() < content->width() / 2
                                 ? static_cast<QWidget*>(w.untenFeedbackText)
                                 : w.linksScaleLautstärke->slider();
        elsewhere->setFocus();
        settle();
        const QImage unfocused = content->grab().toImage();
        control->setFocus();
        settle();
        ASSERT_TRUE(control->hasFocus());
        const QImage focused = content->grab().toImage();
        const int scale = qRound(focused.devicePixelRatio());
        const QRect around = QRect(control->mapTo(content, QPoint()), control->size())
                                 .adjusted(-4, -4, 4, 4)
                                 .intersected(content->rect());
        int changed = 0;
        for (int y = around.top() * scale; y <= around.bottom() * scale; ++y) {
            for (int x = around.left() * scale; x <= around.right() * scale; ++x) {
                if (contrast(focused.pixelColor(x, y), unfocused.pixelColor(x, y)) >= 3.0) {
                    ++changed;
                }
            }
        }
        const int perimeter = 2 * (control->width() + control->height()) * scale;
        EXPECT_GE(changed, 2 * perimeter * scale) << "pixels changed at 3:1: " << changed;
    }
}

// At the fractional scales of Windows' and GNOME's settings every field keeps all four
// sides of its outline: each edge's outermost two device pixels hold a line that stands out
// from the field's inside. Drawn into an image at each scale; on Windows as the screen shows
// the window at the display's own scale (the suite runs under Wine at 96, 120, 144 and 168
// dpi): there the style loses lines that it keeps in an image.
TEST_F(Controls, EveryFieldKeepsItsWholeOutlineAtFractionalScales) {
    auto& w = window;
    w.untenFeedbackText->setFocus();  // no field focused: their plain outlines
    settle();
    struct Picture {
        QImage image;
        double scale;
        std::string how;
    };
    std::vector<Picture> pictures;
    const double shownScale = w.devicePixelRatioF();
    if (QGuiApplication::platformName() == "windows") {
        // Windows' style draws with the screen's scale and theme, whatever an image's: only
        // the screen shows what the user sees.
        runFor(std::chrono::milliseconds(300));  // painted and on the screen
        const QImage shot = w.screen()->grabWindow(w.winId()).toImage();
        ASSERT_FALSE(shot.isNull());
        pictures.push_back({shot, shownScale, "shown at " + std::to_string(shownScale)});
    } else {
        for (const double scale : {1.25, 1.5, 1.75}) {
            QImage image((QSizeF(w.size()) * scale).toSize(), QImage::Format_RGB32);
            image.setDevicePixelRatio(scale);
            w.render(&image);
            pictures.push_back({image, scale, "drawn at " + std::to_string(scale)});
        }
    }
    const QList<QWidget*> fields{w.untenEntryNachname, w.untenEntryVorname,
                                 w.untenComboOhrenSynchro, w.untenTextKommentar,
                                 w.untenFeedbackText};
    for (const Picture& picture : pictures) {
        const QImage& image = picture.image;
        for (QWidget* field : fields) {
            SCOPED_TRACE(field->metaObject()->className() + std::string(" ") +
                         field->accessibleName().toStdString() + " " + picture.how);
            const QRectF place(QPointF(field->mapTo(&w, QPoint())) * picture.scale,
                               QSizeF(field->size()) * picture.scale);
            const int left = static_cast<int>(std::floor(place.left()));
            const int top = static_cast<int>(std::floor(place.top()));
            const int right = static_cast<int>(std::ceil(place.right())) - 1;
            const int bottom = static_cast<int>(std::ceil(place.bottom())) - 1;
            ASSERT_TRUE(image.rect().contains(QRect(QPoint(left, top), QPoint(right, bottom))));
            const QColor inside = image.pixelColor((left * 2 + right) / 3, (top + bottom) / 2);
            // The strongest contrast to the inside among an edge's outer two pixels, near
            // the edge's middle.
            const auto edge = [&](QPoint from, QPoint inward, QPoint along) {
                double strongest = 0;
                for (int step = -3; step <= 3; ++step) {
                    for (int depth = 0; depth < 2; ++depth) {
                        const QPoint at = from + inward * depth + along * step;
                        strongest = std::max(strongest, contrast(image.pixelColor(at), inside));
                    }
                }
                return strongest;
            };
            const int midX = (left + right) / 2;
            const int midY = (top + bottom) / 2;
            EXPECT_GE(edge({midX, top}, {0, 1}, {1, 0}), 1.3) << "top";
            EXPECT_GE(edge({midX, bottom}, {0, -1}, {1, 0}), 1.3) << "bottom";
            EXPECT_GE(edge({left, midY}, {1, 0}, {0, 1}), 1.3) << "left";
            EXPECT_GE(edge({right, midY}, {-1, 0}, {0, 1}), 1.3) << "right";
        }
    }
}

}  // namespace
}  // namespace zelvaro::testing
