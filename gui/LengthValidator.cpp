/*
 * Judges a text by its length alone, answering Invalid, never Intermediate, beyond the limit.
 */
#include "LengthValidator.h"

LengthValidator::LengthValidator(int limit, QObject* parent) : QValidator(parent), limit(limit) {}

QValidator::State LengthValidator::validate(QString& text, int&) const {
    return text.size() <= limit ? Acceptable : Invalid;
}
