/*
 * Hands out identifiers made from the clock's time, unique to the second. claimFirstFree formats
 * the current time, asks claimNumber whether the value is free and sleeps into the next second
 * until one is. On the server a row in numberclaim settles races between workstations first, and
 * the lookup in the stored rows follows on both engines.
 */
#include "store/numbers.h"

#include "base/clock.h"
#include "store/mysqlite.h"

namespace tavlin {
namespace {

QString kindName(NumberKind kind) {
    return kind == NumberKind::PatientId ? QStringLiteral("patient") : QStringLiteral("report");
}

std::optional<bool> storedAlready(NumberKind kind, const QString& value) {
    return anyRow(kind == NumberKind::PatientId ? QStringLiteral("select id from customer where userid = ?;")
                                                : QStringLiteral("select id from report where sn = ?;"),
                  {value});
}

} // namespace

std::optional<bool> claimNumber(NumberKind kind, const QString& value) {
    if (onServer()) {
        // A value already claimed inserts 0 rows, which keeps "taken" apart from a failed
        // statement, which gives nothing.
        const std::optional<int> claimed = UpdateDBRows(
            QStringLiteral("insert into numberclaim(kind, value) values(?, ?) on conflict do nothing;"),
            {kindName(kind), value});
        if (!claimed) {
            return std::nullopt;
        }
        if (*claimed == 0) {
            return false;
        }
    }
    // Rows copied from a file were never claimed: the stored ones count as well.
    const std::optional<bool> stored = storedAlready(kind, value);
    if (!stored) {
        return std::nullopt;
    }
    return !*stored;
}

QString reportNumberAt(const QDateTime& time) {
    return time.toString(QStringLiteral("yyyyMMddHHmmss"));
}

std::optional<QString> claimFirstFree(Clock& clock, NumberKind kind, QString (*format)(const QDateTime&)) {
    for (;;) {
        const QDateTime now = clock.now();
        const QString number = format(now);
        const std::optional<bool> free = claimNumber(kind, number);
        if (!free) {
            return std::nullopt;
        }
        if (*free) {
            return number;
        }
        // Sleeps only to the start of the next second: 700 ms at 12:00:05.300, and a full 1000 ms
        // at .000, so the wait is never zero.
        clock.sleepMs(1000 - now.time().msec());
    }
}

std::optional<QString> newReportNumber(Clock& clock) {
    return claimFirstFree(clock, NumberKind::ReportNumber, reportNumberAt);
}

} // namespace tavlin
