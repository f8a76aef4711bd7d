#pragma once

#include <QComboBox>
#include <functional>

// The drop-down choosing the ear whose settings are copied: editable, typed text stays as
// typed, and only an exact entry is one. For screen readers on Linux it keeps its own name
// (Qt names a drop-down there by its text, so that the words around it were lost once an ear
// was chosen), and an entry chosen by keyboard is told to `announce` (Orca says nothing of
// it otherwise: it waits for the focused entry's own text events, which Qt does not send).
class CopyChoice : public QComboBox {
    Q_OBJECT

public:
    CopyChoice(const QString& name, std::function<void(const QString&)> announce,
               QWidget* parent = nullptr);
};
