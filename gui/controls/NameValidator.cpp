#include "NameValidator.h"

#include "OneLine.h"

NameValidator::NameValidator(int limit, QObject* parent) : QValidator(parent), limit(limit) {}

QValidator::State NameValidator::validate(QString& text, int& position) const {
    const std::string typed = text.toStdString();
    const std::string line = zelvaro::asOneLine(typed);
    if (line != typed) {
        // A CR LF pair becomes one space, so the cursor may move back.
        const QString before = QString::fromStdString(
            zelvaro::asOneLine(text.left(position).toStdString()));
        text = QString::fromStdString(line);
        position = static_cast<int>(before.size());
    }
    return text.size() <= limit ? Acceptable : Invalid;
}
