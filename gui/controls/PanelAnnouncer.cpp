/*
 * Passes each line to assistive technology in one of two ways, chosen by the Qt version at compile
 * time. From 6.8 on, lines queue up and a single-shot timer spaces the announcement events; with
 * older Qt, child objects take the lines in turn, and each is reported as a notification that
 * appears, named by its text.
 */
#include "PanelAnnouncer.h"

#include <QAccessible>
#include <QAccessibleWidget>

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)

PanelAnnouncer::PanelAnnouncer(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(0, 0, 0, 0);
    spacing_.setSingleShot(true);
    connect(&spacing_, &QTimer::timeout, this, &PanelAnnouncer::announceNext);
}

void PanelAnnouncer::announce(const QString& text, Urgency urgency) {
    waiting_.emplace_back(text, urgency);
    // While the timer runs, its timeout sends the line instead: three lines at once go out at
    // about 0, 150 and 300 ms.
    if (!spacing_.isActive()) announceNext();
}

void PanelAnnouncer::announceNext() {
    if (waiting_.empty()) return;
    const auto [text, urgency] = waiting_.front();
    waiting_.pop_front();
    // Announced by the window the panel belongs to, which a reader always knows.
    QAccessibleAnnouncementEvent event(window(), text);
    event.setPoliteness(urgency == Urgency::assertive
                            ? QAccessible::AnnouncementPoliteness::Assertive
                            : QAccessible::AnnouncementPoliteness::Polite);
    QAccessible::updateAccessibility(&event);
    // Started even when the queue is now empty, so that a line arriving shortly after still waits
    // its turn.
    spacing_.start(spacingMs);
}

#else

namespace {

// A line as assistive technology sees it: a notification named by its text.
class LineAccessible : public QAccessibleWidget {
public:
    explicit LineAccessible(PanelAnnouncer::Line* line)
        : QAccessibleWidget(line, QAccessible::Notification), line_(line) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return line_->text;
        return QAccessibleWidget::text(t);
    }

private:
    PanelAnnouncer::Line* line_;
};

QAccessibleInterface* accessibleForLine(const QString& className, QObject* object) {
    auto* line = dynamic_cast<PanelAnnouncer::Line*>(object);
    // Line has no Q_OBJECT macro, so its meta-object gives the class name QWidget, and only the
    // dynamic_cast tells it from other widgets.
    return line != nullptr && className == "QWidget" ? new LineAccessible(line) : nullptr;
}

}  // namespace

PanelAnnouncer::Line::Line(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    setGeometry(0, 0, 0, 0);
}

PanelAnnouncer::PanelAnnouncer(QWidget* parent) : QWidget(parent) {
    // The factory serves the whole program, so the static installs it once however many panels are
    // made.
    static const bool factoryInstalled = (QAccessible::installFactory(&accessibleForLine), true);
    (void)factoryInstalled;
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(0, 0, 0, 0);
    for (Line*& line : lines_) line = new Line(this);
}

void PanelAnnouncer::announce(const QString& text, Urgency) {
    Line* line = lines_[next_];
    // Wraps round: with 11 slots, the twelfth line overwrites the first.
    next_ = (next_ + 1) % lines_.size();
    // Set before the event goes out, as a reader may ask for the name in response.
    line->text = text;
    // Appearing is what a reader speaks; nothing changes on screen.
    QAccessibleEvent appeared(line, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&appeared);
}

#endif
