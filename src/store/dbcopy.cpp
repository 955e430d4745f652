/*
 * Copies the tables, recordings and documents of a file store into the store open on a server,
 * then reads the server back to confirm them. copyToServer drives it: Source reads info.sqlite,
 * serverRows reads the same select from the server, and differenceOf splits the two into rows to
 * insert and rows the file does not know. The table and recording comparisons end before the first
 * insert, so a refusal there leaves the server as it was; documents are compared as they are
 * copied, after the rows. Rows a stopped call had already inserted count as already there when the
 * copy is run again.
 */
#include "store/dbcopy.h"

#include "base/text.h"
#include "store/documents.h"
#include "store/mysqlite.h"
#include "store/scores.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

#include <array>

namespace tavlin {
namespace {

struct Table {
    // The account table's name carries its own quotes because user is a reserved word in
    // PostgreSQL; the name goes into the SQL text unchanged.
    QString name;    // as the server spells it
    QString columns; // every column but id, in the order compared and copied
    // Kept beside a report, one row per report number and patient ID (sn, userid first); an
    // older file may not have the table yet.
    bool besideReport = false;
};

// Column positions are part of the contract: copyToServer and reportKeysOf address values by
// index, so reordering a list means changing those indexes too.
const Table kCustomer{QStringLiteral("customer"),
                      QStringLiteral("userid, name, sex, age, noteinfo, otherinfo, checkdate, deliverdate")};
// Here userid is at 0, sn at 1 and filepath at 3, the reverse of the sn, userid order in the
// tables beside a report.
const Table kReport{QStringLiteral("report"),
                    QStringLiteral("userid, sn, reportdate, filepath, project, score")};
const Table kUser{QStringLiteral("\"user\""), QStringLiteral("name, password, updatedate")};
const Table kScores{QStringLiteral("report_score"),
                    QStringLiteral("sn, userid, ") + scoreColumns().join(QStringLiteral(", ")), true};

using Row = QVariantList;

// A row as a key: NULL and the empty text kept apart.
QString keyOf(const Row& row) {
    // The row ("7", NULL) becomes "7", a zero character, then the character 1, while ("7", "")
    // ends right after the zero character. The separator keeps ("ab", "c") and ("a", "bc") apart.
    QStringList parts;
    for (const QVariant& value : row) {
        parts << (value.isNull() ? QStringLiteral("\x01") : value.toString());
    }
    return parts.join(QChar(0));
}

// The report a row beside a report belongs to, or a report row's own: "sn/userid".
QString reportKey(const QString& sn, const QString& userid) {
    return sn + QLatin1Char('/') + userid;
}

// The order decides in which sequence missing rows are inserted, since differenceOf keeps it; the
// comparison itself counts rows and does not depend on it.
QString selectAll(const Table& table) {
    // The tables beside the reports have no id: their key orders them.
    return fmt("select {0} from {1} order by {2};", table.columns, table.name,
               table.besideReport ? QStringLiteral("sn, userid") : QStringLiteral("id"));
}

// The content column is left out on purpose: the keys of all recordings are held at once, their
// bytes are fetched one recording at a time.
const QString kRecordingKeys = QStringLiteral("select sn, userid from report_recording order by sn, userid;");

// The source file, read-only, on a connection of its own.
class Source {
public:
    // Opens at construction; callers test open() before reading and take the reason from error().
    // The random part of the connection name keeps two instances from replacing each other's
    // connection.
    explicit Source(const QString& path)
        : m_name(QStringLiteral("tavlin.dbcopy-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        // The file test comes first so that a missing file is reported as such and not with the
        // driver's wording.
        if (QFileInfo(path).isFile() && db.open()) {
            m_open = true;
        } else {
            m_error = fmt("Cannot open {0}: {1}", path,
                          QFileInfo(path).isFile() ? db.lastError().text().trimmed()
                                                   : QStringLiteral("no such file"));
        }
    }
    ~Source() {
        // Qt wants no connection object or query alive when a connection is removed. That is why
        // the class keeps only the name and each method looks the connection up in a local; the
        // temporary here is gone before the next statement.
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    [[nodiscard]] bool open() const { return m_open; }
    [[nodiscard]] QString error() const { return m_error; }

    // No value means the read failed and error() says why; an empty list means the table is empty
    // or, for a table beside the reports, absent from an older file.
    std::optional<QList<Row>> rows(const Table& table) {
        const std::optional<bool> present = has(table);
        if (!present) {
            return std::nullopt;
        }
        // The file spells the account table without quotes; both spellings name it there.
        return *present ? textRows(table.name, selectAll(table)) : QList<Row>();
    }

    // sn and userid of every recording.
    std::optional<QList<Row>> recordingKeys() {
        const std::optional<bool> present = has(Table{QStringLiteral("report_recording"), {}, true});
        if (!present) {
            return std::nullopt;
        }
        return *present ? textRows(QStringLiteral("report_recording"), kRecordingKeys) : QList<Row>();
    }

    // A row that is not found is a failure just like a query error, because callers pass only keys
    // that recordingKeys returned.
    std::optional<QByteArray> recording(const QString& sn, const QString& userid) {
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        query.prepare(QStringLiteral("select content from report_recording where sn = ? and userid = ?;"));
        query.addBindValue(sn);
        query.addBindValue(userid);
        if (!query.exec() || !query.next()) {
            m_error = fmt("Reading the recording of report {0} from the file failed: {1}", sn,
                          query.lastError().text().trimmed());
            return std::nullopt;
        }
        return query.value(0).toByteArray();
    }

private:
    // Nothing when the file could not be asked; the tables beside the reports may be absent.
    std::optional<bool> has(const Table& table) {
        // Only the tables beside the reports are looked up; the others are taken as present, so
        // their absence shows up as a failed select in textRows.
        if (!table.besideReport) {
            return true;
        }
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        query.prepare(
            QStringLiteral("select count(*) from sqlite_master where type = 'table' and name = ?;"));
        query.addBindValue(table.name);
        if (!query.exec() || !query.next()) {
            m_error = fmt("Reading the tables of the file failed: {0}", query.lastError().text().trimmed());
            return std::nullopt;
        }
        return query.value(0).toInt() > 0;
    }

    std::optional<QList<Row>> textRows(const QString& table, const QString& sql) {
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        // Forward only, as the rows are walked once and Qt then need not cache them.
        query.setForwardOnly(true);
        if (!query.exec(sql)) {
            m_error = fmt("Reading {0} from the file failed: {1}", table, query.lastError().text().trimmed());
            return std::nullopt;
        }
        QList<Row> out;
        while (query.next()) {
            Row row;
            for (int i = 0; i < query.record().count(); ++i) {
                // Values become text so that keyOf compares them by spelling and not by type. NULL
                // stays a null QVariant, which keyOf marks separately and which is bound as NULL
                // when the row is inserted.
                row << (query.value(i).isNull() ? QVariant() : QVariant(query.value(i).toString()));
            }
            out << row;
        }
        return out;
    }

    QString m_name;
    bool m_open = false;
    QString m_error;
};

std::optional<QList<Row>> serverRows(const QString& sql) {
    std::optional<ResultSet> result = selectTable(sql);
    if (!result) {
        return std::nullopt;
    }
    QList<Row> out;
    // The continue inside the switch goes on with the loop. A failure part way discards the rows
    // read so far: a short list would make rows the server holds look missing, and they would be
    // inserted twice.
    for (;;) {
        switch (result->next()) {
        case ResultSet::Read::Row:
            out << result->row();
            continue;
        case ResultSet::Read::End:
            return out;
        case ResultSet::Read::Failed:
            return std::nullopt;
        }
    }
}

// Counts equal rows instead of collecting them in a set, so that a row held twice in the file must
// also be there twice on the server.
QHash<QString, int> multiset(const QList<Row>& rows) {
    QHash<QString, int> counts;
    for (const Row& row : rows) {
        ++counts[keyOf(row)];
    }
    return counts;
}

// The source rows the server does not hold yet (as many times as they are missing), and the
// server rows the source does not hold.
struct Difference {
    QList<Row> missing;
    QList<Row> foreign;
};

// Each source row uses up one equal server row; what cannot be matched is missing, and server rows
// left over are foreign. With source A, A, B and server A, C, the first A is matched, the second A
// and B are missing, and C is foreign.
Difference differenceOf(const QList<Row>& source, const QList<Row>& server) {
    QHash<QString, int> there = multiset(server);
    Difference diff;
    for (const Row& row : source) {
        int& count = there[keyOf(row)];
        if (count > 0) {
            --count;
        } else {
            diff.missing << row;
        }
    }
    for (const Row& row : server) {
        int& left = there[keyOf(row)];
        if (left > 0) {
            --left;
            diff.foreign << row;
        }
    }
    return diff;
}

// sn and userid are the positions of those columns in a row, since the tables list them in
// different orders: 1, 0 for reports and 0, 1 for scores and recordings.
QSet<QString> reportKeysOf(const QList<Row>& rows, int sn, int userid) {
    QSet<QString> keys;
    for (const Row& row : rows) {
        keys.insert(reportKey(row.value(sn).toString(), row.value(userid).toString()));
    }
    return keys;
}

// Of the server's rows beside reports, those beside one of the file's own reports are not
// another clinic's: the server read the scores of such a report back from its document when
// the file had none (made before scores were kept). Nor is a row of another report taken for
// one of them when the key is the same.
struct BesideReports {
    int foreign = 0;
    QStringList taken; // "sn/userid" the server holds with other content
};

BesideReports besideReports(const QList<Row>& missing, const QList<Row>& foreign,
                            const QSet<QString>& reports) {
    // A key on both sides of the difference means one report with different content. If the file
    // has scores X for 7/p1 and the server Y, 7/p1 is in taken. If the file has none for it,
    // nothing is missing, and Y is not counted as foreign while 7/p1 is among the file's reports.
    BesideReports out;
    const QSet<QString> taken = reportKeysOf(foreign, 0, 1);
    for (const QString& key : reportKeysOf(missing, 0, 1)) {
        if (taken.contains(key)) {
            out.taken << key;
        }
    }
    for (const QString& key : taken) {
        if (!reports.contains(key)) {
            ++out.foreign;
        }
    }
    // A QSet has no fixed order; sorting makes the report named in the error the same on each run.
    out.taken.sort();
    return out;
}

QString insertInto(const Table& table) {
    // One placeholder for each column, counted from the commas: "name, password, updatedate" has
    // two, which gives three marks. The id is not in the list, so the file's ids are not carried
    // over.
    const auto columns = table.columns.count(QLatin1Char(',')) + 1;
    QStringList marks;
    for (int i = 0; i < columns; ++i) {
        marks << QStringLiteral("?");
    }
    return fmt("insert into {0}({1}) values({2});", table.name, table.columns,
               marks.join(QStringLiteral(", ")));
}

// count points into the CopyOutcome being filled, so a plan is valid only while that object is.
// source is what verification later expects on the server, diff.missing what gets inserted.
struct Plan {
    const Table* table;
    CopyCount* count;
    QList<Row> source;
    Difference diff;
};

// The recordings, compared and copied one at a time: together they can be larger than memory.
struct RecordingPlan {
    QList<Row> source; // sn, userid
    QList<Row> missing;
};

QString takenError(const QString& what, const QString& key) {
    const QStringList parts = key.split(QLatin1Char('/'));
    return fmt("The server keeps other {0} for report {1} of patient {2}; nothing was copied", what,
               parts.value(0), parts.value(1));
}

} // namespace

CopyOutcome copyToServer(const CopyOptions& options) {
    CopyOutcome out;
    if (!onServer()) {
        out.error = QStringLiteral("The store is not open on a server");
        return out;
    }
    const QDir dir(options.sourceDir);
    Source source(dir.filePath(QStringLiteral("info.sqlite")));
    if (!source.open()) {
        out.error = source.error();
        return out;
    }

    // The order is relied on below: index 1 is the reports, 2 the accounts and 3 the scores.
    std::array<Plan, 4> plans{Plan{&kCustomer, &out.patients, {}, {}}, Plan{&kReport, &out.reports, {}, {}},
                              Plan{&kUser, &out.accounts, {}, {}}, Plan{&kScores, &out.scores, {}, {}}};
    int foreign = 0;
    for (Plan& plan : plans) {
        const std::optional<QList<Row>> rows = source.rows(*plan.table);
        const std::optional<QList<Row>> server = serverRows(selectAll(*plan.table));
        if (!rows || !server) {
            out.error = rows ? QStringLiteral("Reading the server failed (see the log)") : source.error();
            return out;
        }
        plan.source = *rows;
        plan.diff = differenceOf(*rows, *server);
        // Foreign scores are left out of this sum because judging them needs the file's report
        // keys, which are complete only after the loop.
        if (!plan.table->besideReport) {
            foreign += int(plan.diff.foreign.size());
        }
    }
    const QSet<QString> reports = reportKeysOf(plans[1].source, 1, 0);
    Plan& scores = plans[3];
    const BesideReports scoresThere = besideReports(scores.diff.missing, scores.diff.foreign, reports);
    // A conflict in content stops the copy even with merge, which allows additional records but no
    // second version of the same one.
    if (!scoresThere.taken.isEmpty()) {
        out.error = takenError(QStringLiteral("scores"), scoresThere.taken.front());
        return out;
    }
    foreign += scoresThere.foreign;

    RecordingPlan recordings;
    {
        const std::optional<QList<Row>> rows = source.recordingKeys();
        const std::optional<QList<Row>> server = serverRows(kRecordingKeys);
        if (!rows || !server) {
            out.error = rows ? QStringLiteral("Reading the server failed (see the log)") : source.error();
            return out;
        }
        recordings.source = *rows;
        const QSet<QString> there = reportKeysOf(*server, 0, 1);
        for (const Row& key : *rows) {
            const QString sn = key.value(0).toString();
            const QString userid = key.value(1).toString();
            // A key the server lacks needs no byte comparison; only recordings held on both sides
            // are read, one pair at a time.
            if (!there.contains(reportKey(sn, userid))) {
                recordings.missing << key;
                continue;
            }
            const std::optional<QByteArray> bytes = source.recording(sn, userid);
            const StoredRecording stored = reportRecording(sn, userid);
            if (!bytes || !stored.ok) {
                out.error =
                    bytes ? QStringLiteral("Reading the server failed (see the log)") : source.error();
                return out;
            }
            if (stored.recording != bytes) {
                out.error = takenError(QStringLiteral("recording bytes"), reportKey(sn, userid));
                return out;
            }
        }
        const QSet<QString> inSource = reportKeysOf(*rows, 0, 1);
        for (const QString& key : there) {
            // The same rule as for scores: a recording the server keeps for one of the file's own
            // reports is not counted as foreign.
            foreign += !inSource.contains(key) && !reports.contains(key) ? 1 : 0;
        }
    }
    if (foreign > 0 && !options.merge) {
        out.error = fmt("The server already holds {0} records that are not in {1}; nothing was copied. "
                        "Copy with --merge to add these records to them.",
                        QString::number(foreign), dir.filePath(QStringLiteral("info.sqlite")));
        return out;
    }

    // Accounts merged into a server that has its own: the server's account of a name wins, so
    // that nobody's password changes under them.
    Plan& accounts = plans[2];
    // Without foreign accounts no name can clash, as a server account of the same name with other
    // content would itself be foreign.
    if (!accounts.diff.foreign.isEmpty()) {
        const std::optional<QList<Row>> server = serverRows(selectAll(kUser));
        QSet<QString> names;
        for (const Row& row : server.value_or(QList<Row>())) {
            names.insert(row.value(0).toString());
        }
        QList<Row> kept;
        for (const Row& row : std::as_const(accounts.diff.missing)) {
            if (names.contains(row.value(0).toString())) {
                out.notes << fmt("Account {0} already exists on the server; the file's one is not copied",
                                 row.value(0).toString());
                // Dropped from source as well as from missing, or verification would look for a
                // row that was deliberately not copied. The counts stay right too: 5 in source and
                // 2 missing, less one each, still gives 3 already there.
                accounts.source.removeOne(row);
            } else {
                kept << row;
            }
        }
        accounts.diff.missing = kept;
    }

    for (Plan& plan : plans) {
        plan.count->inSource = int(plan.source.size());
        plan.count->alreadyThere = int(plan.source.size() - plan.diff.missing.size());
        if (!plan.diff.missing.isEmpty() && !UpdateDBMany(insertInto(*plan.table), plan.diff.missing)) {
            out.error = fmt("Copying {0} failed (see the log); that table is unchanged", plan.table->name);
            return out;
        }
        plan.count->copied = int(plan.diff.missing.size());
    }
    // A set difference by key: reports 1/a, 2/a and 3/a with scores for 1/a only give 2.
    const int withoutScores = int((reports - reportKeysOf(scores.source, 0, 1)).size());
    if (withoutScores > 0) {
        out.notes << fmt(
            "{0} reports have no scores in the file (made before scores were kept, or unreadable "
            "since); the program reads them back from the documents when they are shown",
            QString::number(withoutScores));
    }

    out.recordings.inSource = int(recordings.source.size());
    out.recordings.alreadyThere = int(recordings.source.size() - recordings.missing.size());
    for (const Row& key : std::as_const(recordings.missing)) {
        const QString sn = key.value(0).toString();
        const QString userid = key.value(1).toString();
        const std::optional<QByteArray> bytes = source.recording(sn, userid);
        if (!bytes) {
            out.error = source.error();
            return out;
        }
        if (!UpdateDB(QStringLiteral("insert into report_recording(sn, userid, content) values(?, ?, ?);"),
                      {sn, userid, *bytes})) {
            out.error = fmt("Copying the recording of report {0} failed (see the log)", sn);
            return out;
        }
        // Counted after each insert, so that a failure part way still tells how many recordings
        // went in.
        ++out.recordings.copied;
    }

    // Documents: every report's file, kept on the server unless identical bytes are there.
    QHash<QString, QByteArray> expected; // "sn/userid" -> bytes
    for (const Row& row : std::as_const(plans[1].source)) {
        const QString userid = row.value(0).toString();
        const QString sn = row.value(1).toString();
        const QString filepath = row.value(3).toString();
        if (!isReportsPath(filepath)) {
            out.notes << fmt("Report {0} names no document under ./reports", sn);
            continue;
        }
        QFile file(dir.filePath(filepath));
        if (!file.open(QIODevice::ReadOnly)) {
            // An unreadable document is listed for the caller and does not stop the copy; it is
            // not in expected either, so verification does not ask for it.
            out.missingDocuments << filepath;
            continue;
        }
        const QByteArray bytes = file.readAll();
        const QString key = sn + QLatin1Char('/') + userid;
        // Report rows can repeat a key; the first one whose file could be read decides the
        // document, in the order of the report ids.
        if (expected.contains(key)) {
            continue; // one document per report number and patient
        }
        // The bytes are kept until the end, so that verification compares the server with what was
        // read here and not with a file that may have changed since.
        expected.insert(key, bytes);
        ++out.documents.inSource;
        const std::optional<QByteArray> stored = serverDocument(sn, userid);
        if (stored && *stored == bytes) {
            ++out.documents.alreadyThere;
            continue;
        }
        // Different bytes under the same key end the copy instead of overwriting, whether or not
        // merge is set.
        if (stored) {
            out.error =
                fmt("The server keeps another document for report {0} of patient {1}; it was not replaced",
                    sn, userid);
            return out;
        }
        if (!UpdateDB(QStringLiteral("insert into document(sn, userid, content) values(?, ?, ?);"),
                      {sn, userid, bytes})) {
            out.error = fmt("Copying the document of report {0} failed (see the log)", sn);
            return out;
        }
        ++out.documents.copied;
    }

    // Verification: what the server holds now, read back.
    for (const Plan& plan : plans) {
        const std::optional<QList<Row>> server = serverRows(selectAll(*plan.table));
        // Only missing rows count as failure; foreign ones are expected after a merge.
        if (!server || !differenceOf(plan.source, *server).missing.isEmpty()) {
            out.error = fmt("Verification failed: the server lacks rows of {0}", plan.table->name);
            return out;
        }
    }
    // Walks all recordings of the file, including those found already there, and reads both sides
    // again.
    for (const Row& key : std::as_const(recordings.source)) {
        const QString sn = key.value(0).toString();
        const QString userid = key.value(1).toString();
        const std::optional<QByteArray> bytes = source.recording(sn, userid);
        if (!bytes || reportRecording(sn, userid).recording != bytes) {
            out.error = fmt("Verification failed: the recording of report {0} differs", sn);
            return out;
        }
    }
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QStringList key = it.key().split(QLatin1Char('/'));
        // The wrapped value makes an absent document compare unequal to an empty one.
        if (serverDocument(key.value(0), key.value(1)) != std::optional<QByteArray>(it.value())) {
            out.error = fmt("Verification failed: the document of report {0} differs", key.value(0));
            return out;
        }
    }
    // Reached only when each check above has passed; the early returns all leave before it.
    out.ok = true;
    return out;
}

} // namespace tavlin
