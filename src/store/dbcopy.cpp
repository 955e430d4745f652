#include "store/dbcopy.h"

#include "base/text.h"
#include "store/documents.h"
#include "store/mysqlite.h"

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
    const char* name;    // as the server spells it
    const char* columns; // every column but id, in the order compared and copied
};

const Table kCustomer{"customer", "userid, name, sex, age, noteinfo, otherinfo, checkdate, deliverdate"};
const Table kReport{"report", "userid, sn, reportdate, filepath, project, score"};
const Table kUser{"\"user\"", "name, password, updatedate"};

using Row = QVariantList;

// A row as a key: NULL and the empty text kept apart.
QString keyOf(const Row& row) {
    QStringList parts;
    for (const QVariant& value : row) {
        parts << (value.isNull() ? QStringLiteral("\x01") : value.toString());
    }
    return parts.join(QChar(0));
}

QString selectAll(const Table& table) {
    return fmt("select {0} from {1} order by id;", QString::fromLatin1(table.columns),
               QString::fromLatin1(table.name));
}

// The source file, read-only, on a connection of its own.
class Source {
public:
    explicit Source(const QString& path)
        : m_name(QStringLiteral("tavlin.dbcopy-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (QFileInfo(path).isFile() && db.open()) {
            m_open = true;
        } else {
            m_error = fmt("Cannot open {0}: {1}", path,
                          QFileInfo(path).isFile() ? db.lastError().text().trimmed()
                                                   : QStringLiteral("no such file"));
        }
    }
    ~Source() {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    [[nodiscard]] bool open() const { return m_open; }
    [[nodiscard]] QString error() const { return m_error; }

    std::optional<QList<Row>> rows(const Table& table) {
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        query.setForwardOnly(true);
        // The file spells the account table without quotes; both spellings name it there.
        if (!query.exec(selectAll(table))) {
            m_error = fmt("Reading {0} from the file failed: {1}", QString::fromLatin1(table.name),
                          query.lastError().text().trimmed());
            return std::nullopt;
        }
        QList<Row> out;
        while (query.next()) {
            Row row;
            for (int i = 0; i < query.record().count(); ++i) {
                row << (query.value(i).isNull() ? QVariant() : QVariant(query.value(i).toString()));
            }
            out << row;
        }
        return out;
    }

private:
    QString m_name;
    bool m_open = false;
    QString m_error;
};

std::optional<QList<Row>> serverRows(const Table& table) {
    std::optional<ResultSet> result = selectTable(selectAll(table));
    if (!result) {
        return std::nullopt;
    }
    QList<Row> out;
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

QHash<QString, int> multiset(const QList<Row>& rows) {
    QHash<QString, int> counts;
    for (const Row& row : rows) {
        ++counts[keyOf(row)];
    }
    return counts;
}

// The source rows the server does not hold yet (as many times as they are missing), and the
// number of server rows the source does not hold.
struct Difference {
    QList<Row> missing;
    int foreign = 0;
};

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
    for (const int left : std::as_const(there)) {
        diff.foreign += left;
    }
    return diff;
}

QString insertInto(const Table& table) {
    const auto columns = QString::fromLatin1(table.columns).count(QLatin1Char(',')) + 1;
    QStringList marks;
    for (int i = 0; i < columns; ++i) {
        marks << QStringLiteral("?");
    }
    return fmt("insert into {0}({1}) values({2});", QString::fromLatin1(table.name),
               QString::fromLatin1(table.columns), marks.join(QStringLiteral(", ")));
}

struct Plan {
    const Table* table;
    CopyCount* count;
    QList<Row> source;
    Difference diff;
};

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

    std::array<Plan, 3> plans{Plan{&kCustomer, &out.patients, {}, {}}, Plan{&kReport, &out.reports, {}, {}},
                              Plan{&kUser, &out.accounts, {}, {}}};
    int foreign = 0;
    for (Plan& plan : plans) {
        const std::optional<QList<Row>> rows = source.rows(*plan.table);
        const std::optional<QList<Row>> server = serverRows(*plan.table);
        if (!rows || !server) {
            out.error = rows ? QStringLiteral("Reading the server failed (see the log)") : source.error();
            return out;
        }
        plan.source = *rows;
        plan.diff = differenceOf(*rows, *server);
        foreign += plan.diff.foreign;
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
    if (accounts.diff.foreign > 0) {
        const std::optional<QList<Row>> server = serverRows(kUser);
        QSet<QString> names;
        for (const Row& row : server.value_or(QList<Row>())) {
            names.insert(row.value(0).toString());
        }
        QList<Row> kept;
        for (const Row& row : std::as_const(accounts.diff.missing)) {
            if (names.contains(row.value(0).toString())) {
                out.notes << fmt("Account {0} already exists on the server; the file's one is not copied",
                                 row.value(0).toString());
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
            out.error = fmt("Copying {0} failed (see the log); that table is unchanged",
                            QString::fromLatin1(plan.table->name));
            return out;
        }
        plan.count->copied = int(plan.diff.missing.size());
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
            out.missingDocuments << filepath;
            continue;
        }
        const QByteArray bytes = file.readAll();
        const QString key = sn + QLatin1Char('/') + userid;
        if (expected.contains(key)) {
            continue; // one document per report number and patient
        }
        expected.insert(key, bytes);
        ++out.documents.inSource;
        const std::optional<QByteArray> stored = serverDocument(sn, userid);
        if (stored && *stored == bytes) {
            ++out.documents.alreadyThere;
            continue;
        }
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
        const std::optional<QList<Row>> server = serverRows(*plan.table);
        if (!server || !differenceOf(plan.source, *server).missing.isEmpty()) {
            out.error = fmt("Verification failed: the server lacks rows of {0}",
                            QString::fromLatin1(plan.table->name));
            return out;
        }
    }
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QStringList key = it.key().split(QLatin1Char('/'));
        if (serverDocument(key.value(0), key.value(1)) != std::optional<QByteArray>(it.value())) {
            out.error = fmt("Verification failed: the document of report {0} differs", key.value(0));
            return out;
        }
    }
    out.ok = true;
    return out;
}

} // namespace tavlin
