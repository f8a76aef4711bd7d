#include "ReadableColours.h"

QColor readableColour(const QString& name) {
    // Plain green (#008000) reads at 3.0:1 on the panel and plain red at 2.3:1 (white on
    // red at 4.0:1).
    if (name == "green") return QColor(0x00, 0x5a, 0x00);
    if (name == "red") return QColor(0xa0, 0x00, 0x00);
    return QColor(name);
}
