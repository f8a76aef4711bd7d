#pragma once

#include <QObject>

// Shift+F10 opens the context menu of the widget it watches, as the Menu key does: many
// laptop keyboards have no Menu key, and desktop programs take Shift+F10 for it.
class ContextMenuKey : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
