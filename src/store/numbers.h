#pragma once
// Patient ids and report numbers are times to the second. In the file one workstation makes
// them, and a lookup tells a free one; on the server every workstation claims its number in
// the table numberclaim, whose key lets exactly one of two claims of the same value succeed.

#include <QDateTime>
#include <QString>

#include <optional>

namespace tavlin {

class Clock;

enum class NumberKind { PatientId, ReportNumber };

// True when `value` was free and is now this workstation's: no stored patient (report) has
// it, and on the server no other claim of it came first. Nothing when the lookup fails.
std::optional<bool> claimNumber(NumberKind kind, const QString& value);

// The number `format` makes of the clock's time, claimed as above; a taken one waits for the
// next second. Nothing when the lookup fails.
std::optional<QString> claimFirstFree(Clock& clock, NumberKind kind, QString (*format)(const QDateTime&));

// yyyyMMddHHmmss of `time`.
QString reportNumberAt(const QDateTime& time);
// A new report number from `clock`, claimed as above; a taken one waits for the next second.
// Nothing when the lookup fails.
std::optional<QString> newReportNumber(Clock& clock);

} // namespace tavlin
