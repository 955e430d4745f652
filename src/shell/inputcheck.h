#pragma once
// Checks the save handlers share. A validator lets a field hold text that is only
// "Intermediate" (an age of "0" or "130" while typing); a save must refuse that.

#include <QString>

class QDateEdit;
class QLineEdit;
class QPlainTextEdit;

namespace tavlin {

// A field's text as it is tested and stored: trimmed at both ends; a date in its stored form.
QString trimmed(const QLineEdit* edit);
QString trimmed(const QPlainTextEdit* edit);
QString trimmed(const QDateEdit* edit);

// True when `text` (trimmed) is a whole number from 1 to 120, as the age validator accepts it.
bool ageAcceptable(const QString& text);

} // namespace tavlin
