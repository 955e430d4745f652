/*
 * Builds the statements on the customer table and turns its rows into Patient values. The select
 * statements share one column list, which patientFromRow reads by position, and user input reaches
 * the engine only as bound values. savePatient is the careful way to write: it makes the update
 * conditional on the loaded values and, when no row changed, reads the row again to tell a
 * deletion from a conflict.
 */
#include "store/records.h"

#include "base/clock.h"
#include "store/numbers.h"

#include <QStringList>

namespace tavlin {
namespace {

// The order is a contract with patientFromRow, which reads columns 0 to 7 by position. The id
// comes last, at 8, and is not read there, so a new column must not be put before it without
// changing both.
const QString kColumns =
    QStringLiteral("userid, name, sex, age, checkdate, deliverdate, noteinfo, otherinfo, id");

// A loaded value as the WHERE of a save compares it: a NULL column was read as an empty
// text and compares as one (a null QString would bind as NULL, which equals nothing).
QString compared(const QString& loaded) {
    return loaded.isNull() ? QStringLiteral("") : loaded;
}

} // namespace

QString patientSex() {
    return QStringLiteral("女");
}

// Fills Patient in the order its fields are declared. A NULL column is an invalid QVariant and
// becomes a null QString, which savePatient later has to allow for.
Patient patientFromRow(const QVariantList& row) {
    const auto text = [&row](int column) { return row.value(column).toString(); };
    return Patient{text(0), text(1), text(2), text(3), text(4), text(5), text(6), text(7)};
}

std::optional<ResultSet> selectPatients(const QString& search) {
    if (search.isEmpty()) {
        return selectTable(QStringLiteral("select %1 from customer order by userid desc;").arg(kColumns));
    }
    // PostgreSQL's LIKE tells upper from lower case, so both sides of the name match are lowered.
    // The pattern is given twice because each placeholder takes its own value.
    return selectTable(
        QStringLiteral(
            "select %1 from customer where lower(name) like lower(?) or userid like ? order by userid desc;")
            .arg(kColumns),
        {likeContaining(search), likeContaining(search)});
}

// Each condition is appended together with its value, so placeholders and values stay in step.
// With id "2403" and age "41" the clause becomes "userid like ? and sex = ? and age = ?".
std::optional<ResultSet> findPatients(const QString& id, const QString& name, const QString& age) {
    QStringList conditions;
    QVariantList values;
    if (!id.isEmpty()) {
        conditions << QStringLiteral("userid like ?");
        values << likeContaining(id);
    }
    if (!name.isEmpty()) {
        conditions << QStringLiteral("lower(name) like lower(?)");
        values << likeContaining(name);
    }
    // This condition is added without a test, so the where clause is never empty, even when all
    // three arguments are.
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

// The values follow the statement's column list, in which the notes come before the dates, and not
// the field order of Patient.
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

// 5 March 2024, 14:07:09 gives "240305140709". The fixed width with the largest unit first makes
// the text order of ids the order in time, which the lists rely on when they sort by userid.
QString patientIdAt(const QDateTime& time) {
    return time.toString(QStringLiteral("yyMMddHHmmss"));
}

std::optional<QString> newPatientId(Clock& clock) {
    return claimFirstFree(clock, NumberKind::PatientId, patientIdAt);
}

PatientSave savePatient(const Patient& loaded, const Patient& edited) {
    // The row is changed only while it still holds what the page loaded: a change another
    // workstation made in between leaves it alone. NULL columns read as empty texts.
    const std::optional<int> rows = UpdateDBRows(
        QStringLiteral("update customer set name = ?, sex = ?, age = ?, noteinfo = ?, otherinfo = ?, "
                       "checkdate = ?, deliverdate = ? where userid = ? and coalesce(name, '') = ? and "
                       "coalesce(sex, '') = ? and coalesce(age, '') = ? and coalesce(noteinfo, '') = ? and "
                       "coalesce(otherinfo, '') = ? and coalesce(checkdate, '') = ? and "
                       "coalesce(deliverdate, '') = ?;"),
        {edited.name, edited.sex, edited.age, edited.noteinfo, edited.otherinfo, edited.checkdate,
         edited.deliverdate, loaded.userid, compared(loaded.name), compared(loaded.sex), compared(loaded.age),
         compared(loaded.noteinfo), compared(loaded.otherinfo), compared(loaded.checkdate),
         compared(loaded.deliverdate)});
    if (!rows) {
        return {PatientSave::Outcome::Failed, {}};
    }
    if (*rows > 0) {
        return {PatientSave::Outcome::Saved, edited};
    }
    // Zero rows changed means that the patient is gone or that some column differs from what was
    // loaded. If the age was loaded as "41" and is now "42", the condition fails and this second
    // read finds the row.
    std::optional<ResultSet> result = selectPatient(loaded.userid);
    if (!result) {
        return {PatientSave::Outcome::Failed, {}};
    }
    switch (result->next()) {
    case ResultSet::Read::End:
        return {PatientSave::Outcome::Deleted, {}};
    case ResultSet::Read::Failed:
        return {PatientSave::Outcome::Failed, {}};
    case ResultSet::Read::Row:
        break;
    }
    const Patient current = patientFromRow(result->row());
    // Another workstation made the very same change: nothing is lost.
    const bool same = current.name == edited.name && current.sex == edited.sex && current.age == edited.age &&
                      current.noteinfo == edited.noteinfo && current.otherinfo == edited.otherinfo &&
                      current.checkdate == edited.checkdate && current.deliverdate == edited.deliverdate;
    return {same ? PatientSave::Outcome::Saved : PatientSave::Outcome::Conflict, current};
}

} // namespace tavlin
