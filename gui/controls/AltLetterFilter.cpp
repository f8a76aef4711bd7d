/*
 * Swallows a key press with Alt but without Ctrl whose text starts with a printable character;
 * other events go on to the watched widget.
 */
#include "AltLetterFilter.h"

#include <QEvent>
#include <QKeyEvent>

bool AltLetterFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers();
        const QString text = key->text();
        if ((modifiers & Qt::AltModifier) && !(modifiers & Qt::ControlModifier) &&
            !text.isEmpty() && text.front().isPrint()) {
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
