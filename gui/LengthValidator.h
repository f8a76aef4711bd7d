#pragma once

#include <QValidator>

// Accepts a text of at most `limit` characters (UTF-16 code units). A line edit undoes an
// input that makes its text invalid, as a whole, and emits inputRejected.
class LengthValidator : public QValidator {
    Q_OBJECT

public:
    explicit LengthValidator(int limit, QObject* parent = nullptr);

    State validate(QString& text, int& position) const override;

    const int limit;
};
