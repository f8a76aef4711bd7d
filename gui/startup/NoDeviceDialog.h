#pragma once

#include <QMessageBox>
#include <QString>
#include <memory>

// The dialog shown when no audio output can be opened at start: in German, what happened
// and what to try, with the audio library's own words as the detail.
std::unique_ptr<QMessageBox> makeNoDeviceDialog(const QString& cause);
