/*
 * Writes and reads the single `report_visit` row of a report number and patient ID. The write is
 * built apart from its execution, so that storeVisit can run it alone or a caller can put it in a
 * transaction of its own; the read keeps a failed lookup distinct from a missing row.
 */
#include "store/visits.h"

#include "store/mysqlite.h"

namespace tavlin {

std::pair<QString, QVariantList> visitStatement(const QString& sn, const QString& userid,
                                                const VisitDetails& visit) {
    // ON CONFLICT needs a unique key on (sn, userid) in the table. The values are bound by
    // position, so their order must follow the column list.
    return {QStringLiteral(
                "INSERT INTO report_visit (sn, userid, name, sex, age, checkdate, deliverdate, noteinfo, "
                "otherinfo) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (sn, userid) DO UPDATE SET "
                "name = excluded.name, sex = excluded.sex, age = excluded.age, checkdate = "
                "excluded.checkdate, deliverdate = excluded.deliverdate, noteinfo = excluded.noteinfo, "
                "otherinfo = excluded.otherinfo"),
            {sn, userid, visit.name, visit.sex, visit.age, visit.checkdate, visit.deliverdate, visit.noteinfo,
             visit.otherinfo}};
}

bool storeVisit(const QString& sn, const QString& userid, const VisitDetails& visit) {
    const std::pair<QString, QVariantList> statement = visitStatement(sn, userid, visit);
    return UpdateDB(statement.first, statement.second);
}

StoredVisit reportVisit(const QString& sn, const QString& userid) {
    std::optional<ResultSet> found =
        selectTable(QStringLiteral("SELECT name, sex, age, checkdate, deliverdate, noteinfo, otherinfo FROM "
                                   "report_visit WHERE sn = ? AND userid = ?"),
                    {sn, userid});
    if (!found) {
        return {};
    }
    // No row is a good answer without a visit (ok is true); a failed read leaves ok false.
    switch (found->next()) {
    case ResultSet::Read::Failed:
        return {};
    case ResultSet::Read::End:
        return {true, std::nullopt};
    case ResultSet::Read::Row:
        break;
    }
    // Column numbers follow the SELECT list above; a NULL column reads as an empty text.
    const auto text = [&found](int column) { return found->value(column).toString(); };
    return {true, VisitDetails{text(0), text(1), text(2), text(3), text(4), text(5), text(6)}};
}

} // namespace tavlin
