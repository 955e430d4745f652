#include "store/records.h"

#include "base/clock.h"

#include <QStringList>

namespace tavlin {
namespace {

const QString kColumns =
    QStringLiteral("userid, name, sex, age, checkdate, deliverdate, noteinfo, otherinfo, id");

QString containing(const QString& text) {
    return QLatin1Char('%') + text + QLatin1Char('%');
}

std::optional<bool> anyRow(const QString& sql, const QVariantList& values) {
    std::optional<ResultSet> result = selectTable(sql, values);
    if (!result) {
        return std::nullopt;
    }
    switch (result->next()) {
    case ResultSet::Read::Row:
        return true;
    case ResultSet::Read::End:
        return false;
    case ResultSet::Read::Failed:
        break;
    }
    return std::nullopt;
}

} // namespace

QString patientSex() {
    return QStringLiteral("女");
}

Patient patientFromRow(const QVariantList& row) {
    const auto text = [&row](int column) { return row.value(column).toString(); };
    return Patient{text(0), text(1), text(2), text(3), text(4), text(5), text(6), text(7)};
}

std::optional<ResultSet> selectPatients(const QString& search) {
    if (search.isEmpty()) {
        return selectTable(QStringLiteral("select %1 from customer order by userid desc;").arg(kColumns));
    }
    return selectTable(
        QStringLiteral("select %1 from customer where name like ? or userid like ? order by userid desc;")
            .arg(kColumns),
        {containing(search), containing(search)});
}

std::optional<ResultSet> findPatients(const QString& id, const QString& name, const QString& age) {
    QStringList conditions;
    QVariantList values;
    if (!id.isEmpty()) {
        conditions << QStringLiteral("userid like ?");
        values << containing(id);
    }
    if (!name.isEmpty()) {
        conditions << QStringLiteral("name like ?");
        values << containing(name);
    }
    conditions << QStringLiteral("sex = ?");
    values << patientSex();
    if (!age.isEmpty()) {
        conditions << QStringLiteral("age = ?");
        values << age;
    }
    return selectTable(QStringLiteral("select %1 from customer where %2 order by userid asc;")
                           .arg(kColumns, conditions.join(QStringLiteral(" and "))),
                       values);
}

std::optional<ResultSet> selectPatient(const QString& userid) {
    return selectTable(QStringLiteral("select %1 from customer where userid = ?;").arg(kColumns), {userid});
}

std::optional<bool> patientNameExists(const QString& name) {
    return anyRow(QStringLiteral("select id from customer where name = ?;"), {name});
}

bool insertPatient(const Patient& p) {
    return UpdateDB(QStringLiteral("insert into customer(userid, name, sex, age, noteinfo, otherinfo, "
                                   "checkdate, deliverdate) values(?, ?, ?, ?, ?, ?, ?, ?);"),
                    {p.userid, p.name, p.sex, p.age, p.noteinfo, p.otherinfo, p.checkdate, p.deliverdate});
}

bool updatePatient(const Patient& p) {
    return UpdateDB(QStringLiteral("update customer set name = ?, sex = ?, age = ?, noteinfo = ?, "
                                   "otherinfo = ?, checkdate = ?, deliverdate = ? where userid = ?;"),
                    {p.name, p.sex, p.age, p.noteinfo, p.otherinfo, p.checkdate, p.deliverdate, p.userid});
}

bool deletePatient(const QString& userid) {
    return UpdateDB(QStringLiteral("delete from customer where userid = ?;"), {userid});
}

QString patientIdAt(const QDateTime& time) {
    return time.toString(QStringLiteral("yyMMddHHmmss"));
}

std::optional<QString> newPatientId(Clock& clock) {
    for (;;) {
        const QDateTime now = clock.now();
        const QString id = patientIdAt(now);
        const std::optional<bool> taken =
            anyRow(QStringLiteral("select id from customer where userid = ?;"), {id});
        if (!taken) {
            return std::nullopt;
        }
        if (!*taken) {
            return id;
        }
        clock.sleepMs(1000 - now.time().msec());
    }
}

} // namespace tavlin
