/*
 * Keeps report rows as JSON files, one per row, and later moves them into the server's table.
 * keepPendingReport writes a file, pendingReports reads the folder back, and storePendingReports
 * takes that list row by row: claim the number if needed, insert the row, then delete its file. No
 * list is held in memory between calls, so the folder is the whole state and waiting rows outlive
 * a restart, provided the working directory stays the same.
 */
#include "shell/pendingreports.h"

#include "base/log.h"
#include "base/text.h"
#include "store/mysqlite.h"
#include "store/numbers.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace tavlin {
namespace {

QString pendingFile(const NewReport& report) {
    // The patient id is part of the name: a number may repeat for another patient.
    return QDir(pendingReportsDir())
        .filePath(report.sn + QLatin1Char('-') + report.userid + QStringLiteral(".json"));
}

QJsonObject toJson(const PendingReport& pending) {
    const NewReport& report = pending.row;
    return {{QStringLiteral("claimed"), pending.claimed},
            {QStringLiteral("userid"), report.userid},
            {QStringLiteral("sn"), report.sn},
            {QStringLiteral("reportdate"), report.reportdate},
            {QStringLiteral("filepath"), report.filepath},
            {QStringLiteral("project"), report.project},
            {QStringLiteral("score"), report.score}};
}

std::optional<PendingReport> fromJson(const QByteArray& bytes) {
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    // The values go in by position, so their order must match the fields of NewReport. They are
    // all strings, so two swapped ones would still compile.
    NewReport report{
        o.value(QStringLiteral("userid")).toString(),     o.value(QStringLiteral("sn")).toString(),
        o.value(QStringLiteral("reportdate")).toString(), o.value(QStringLiteral("filepath")).toString(),
        o.value(QStringLiteral("project")).toString(),    o.value(QStringLiteral("score")).toString()};
    // A missing or non-string key reads as an empty string, so this test also catches JSON objects
    // of another shape. The date, project and score may be empty.
    if (report.userid.isEmpty() || report.sn.isEmpty() || report.filepath.isEmpty()) {
        return std::nullopt;
    }
    // Without a "claimed" key this reads as false, so the number is claimed before the insert.
    return PendingReport{report, o.value(QStringLiteral("claimed")).toBool()};
}

// A number made while the server was away is claimed before its row goes in; one that another
// workstation claimed meanwhile stays waiting and is named in the log.
bool storeOne(PendingReport pending) {
    const NewReport& report = pending.row;
    if (pending.claimed) {
        return insertReport(report);
    }
    // Three outcomes: no value means the claim could not be decided and the file stays as it is,
    // false means the number is taken, true means it is now ours.
    const std::optional<bool> free = claimNumber(NumberKind::ReportNumber, report.sn);
    if (!free) {
        return false;
    }
    if (!*free) {
        TLOG_ERROR(fmt("Report {0} of patient {1} waits in {2}: its number was taken by another workstation",
                       report.sn, report.userid, pendingReportsDir()));
        return false;
    }
    // Claimed now: a later try must not take its own claim for another workstation's.
    pending.claimed = true;
    // The file name depends only on the number and the patient id, so this replaces the waiting
    // file instead of adding a second one. If the insert below then fails, the next flush goes
    // straight to the insert.
    if (!keepPendingReport(pending)) {
        return false;
    }
    return insertReport(report);
}

} // namespace

QString pendingReportsDir() {
    return QStringLiteral("./reports/pending");
}

bool keepPendingReport(const PendingReport& pending) {
    const NewReport& report = pending.row;
    if (!QDir().mkpath(pendingReportsDir())) {
        TLOG_ERROR(fmt("Cannot create {0}", pendingReportsDir()));
        return false;
    }
    QSaveFile file(pendingFile(report));
    const QByteArray bytes = QJsonDocument(toJson(pending)).toJson();
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failure midway
    // leaves an earlier file for this row intact. The order of the tests matters: commit must not
    // run after a short write.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        TLOG_ERROR(fmt("Cannot write {0}: {1}", file.fileName(), file.errorString()));
        return false;
    }
    TLOG_WARNING(fmt("Report {0} of patient {1} waits for the server", report.sn, report.userid));
    return true;
}

QList<PendingReport> pendingReports() {
    QList<PendingReport> reports;
    const QDir dir(pendingReportsDir());
    // Sorting by name means sorting by report number first, as text, because the file name starts
    // with it.
    for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        const std::optional<PendingReport> report =
            file.open(QIODevice::ReadOnly) ? fromJson(file.readAll()) : std::nullopt;
        if (!report) {
            TLOG_ERROR(fmt("Waiting report {0} cannot be read", file.fileName()));
            continue;
        }
        reports << *report;
    }
    return reports;
}

PendingFlush storePendingReports() {
    const QList<PendingReport> reports = pendingReports();
    PendingFlush flush;
    for (const PendingReport& pending : reports) {
        const NewReport& report = pending.row;
        if (!storeOne(pending)) {
            break;
        }
        // The path is rebuilt from the row, not taken from the folder listing, so it has to come
        // out the same as when keepPendingReport wrote the file.
        if (!QFile::remove(pendingFile(report))) {
            TLOG_WARNING(fmt("Stored report {0}: {1} not removed", report.sn, pendingFile(report)));
        }
        TLOG_WARNING(fmt("Report {0} of patient {1} stored on the server", report.sn, report.userid));
        ++flush.stored;
    }
    // The row that failed and those after it count as waiting: with 5 readable rows and a failure
    // on the third, stored is 2 and waiting is 3. Unreadable files are in neither number.
    flush.waiting = static_cast<int>(reports.size()) - flush.stored;
    return flush;
}

} // namespace tavlin
