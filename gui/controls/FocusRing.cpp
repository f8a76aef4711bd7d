/*
 * Lays an overlay around the focused control. A focus change runs through follow, which moves the
 * event filters to the new control and its frames and then calls place; their later moves,
 * resizes, shows and hides reach place through eventFilter.
 */
#include "FocusRing.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>

FocusRing::FocusRing(QWidget* area) : QWidget(area), area_(area) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { follow(now); });
}

void FocusRing::follow(QWidget* focused) {
    // The control and every frame around it up to the area: a move of any of them moves it.
    for (const QPointer<QWidget>& w : watched_) {
        if (!w.isNull()) w->removeEventFilter(this);
    }
    watched_.clear();
    // A widget is not its own ancestor, so focus on the area itself, outside it or nowhere leaves
    // no target, and place hides the ring.
    target_ = (focused != nullptr && area_->isAncestorOf(focused)) ? focused : nullptr;
    for (QWidget* w = target_; w != nullptr && w != area_; w = w->parentWidget()) {
        w->installEventFilter(this);
        watched_.append(w);
    }
    place();
}

void FocusRing::place() {
    if (target_.isNull() || !target_->isVisible()) {
        hide();
        return;
    }
    const int out = thickness + gap;
    // In the area's coordinates, grown by 3 px on each side: a 100 x 20 control at (10, 10) gets a
    // 106 x 26 ring at (7, 7).
    setGeometry(
        QRect(target_->mapTo(area_, QPoint(0, 0)), target_->size()).adjusted(-out, -out, out, out));
    raise();
    show();
    update();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            place();
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

void FocusRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QPen pen(Qt::black, thickness);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on the line: half its width inside the widget's edge.
    const qreal half = thickness / 2.0;
    painter.drawRect(QRectF(rect()).adjusted(half, half, -half, -half));
}
