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

// Characters a single-line field of the forms takes (their maxLength): far beyond any real
// value, and short enough that a pasted megabyte never reaches the field's layout.
inline constexpr int kMaxLineLength = 128;
// Characters a patient's name may have.
inline constexpr int kMaxNameLength = 81;

// Whether `text` (trimmed) follows the name rule: a letter of any script first, then letters,
// combining marks, blanks, apostrophes, hyphens or middle dots, at most kMaxNameLength in all.
// Nothing is dropped while typing: a save refuses a name the rule does not accept, and says why.
bool nameAcceptable(const QString& text);

} // namespace tavlin
