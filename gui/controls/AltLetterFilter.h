#pragma once

#include <QObject>

// Keeps Alt+letter out of the text fields it watches. The window has no mnemonics, so such
// a key is a shortcut the user looked for and did not find, never text to type. AltGr
// (Ctrl+Alt on Windows, its own level on X11) still types its characters.
class AltLetterFilter : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
