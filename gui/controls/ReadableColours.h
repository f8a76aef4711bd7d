#pragma once

#include <QColor>
#include <QString>

// The colour a name given by the handlers is drawn in. "green" and "red" become darker
// shades of themselves, so that they read at 4.5:1 or more as text on the panel's light
// steel blue and as background under white text; all other names are drawn as named.
QColor readableColour(const QString& name);
