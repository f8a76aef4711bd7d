#pragma once

#include <QValidator>

// A name is one line of at most `limit` characters (UTF-16 code units). Line and paragraph
// breaks in pasted or dropped text become spaces, as the data file writes them. A line
// edit undoes an input that makes its text too long, as a whole, and emits inputRejected.
class NameValidator : public QValidator {
    Q_OBJECT

public:
    explicit NameValidator(int limit, QObject* parent = nullptr);

    State validate(QString& text, int& position) const override;

    const int limit;
};
