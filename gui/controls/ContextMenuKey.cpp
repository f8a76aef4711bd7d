/*
 * Turns Shift+F10 on a watched widget into a keyboard context menu event sent straight to that
 * widget, and consumes the key press.
 */
#include "ContextMenuKey.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

bool ContextMenuKey::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || event->type() != QEvent::KeyPress) {
        return QObject::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad flag is ignored, but any further modifier, such as Ctrl, lets the key through.
    if (key->key() != Qt::Key_F10 ||
        (key->modifiers() & ~Qt::KeypadModifier) != Qt::ShiftModifier) {
        return QObject::eventFilter(watched, event);
    }
    // At the text cursor, as the Menu key opens it.
    QPoint at = widget->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    // A cursor scrolled out of view would place the menu outside the widget.
    if (!widget->rect().contains(at)) at = widget->rect().center();
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, widget->mapToGlobal(at),
                           Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &menu);
    return true;
}
