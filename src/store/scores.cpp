/*
 * Builds and runs the SQL that keeps each report's score texts and recording in tables beside
 * `report`, and reads them back. scoreColumns() derives the column names from kScoreFields, and
 * the insert, the queries and scoreTextsAt() follow its order, so a text's position alone decides
 * its column. The two statement builders only return SQL with its values, which lets a caller run
 * them inside a larger transaction; storeScores() and storeRecording() run them singly through
 * UpdateDB().
 */
#include "store/scores.h"

#include "base/log.h"
#include "base/text.h"
#include "device/rawdata.h"

namespace tavlin {
namespace {

// With prefix "s." and separator ", " the result reads "s.score_xx, s.score_yy" and so on, in the
// order of scoreColumns().
QString joined(const QString& prefix, const QString& separator) {
    QStringList parts;
    for (const QString& column : scoreColumns()) {
        parts << prefix + column;
    }
    return parts.join(separator);
}

} // namespace

const QStringList& scoreColumns() {
    // Built on the first call and shared from then on, so the returned reference stays valid for
    // later callers.
    static const QStringList columns = [] {
        QStringList names;
        for (const ScoreField& field : kScoreFields) {
            // Exactly two characters are read, so the code needs no terminating zero.
            names << QStringLiteral("score_") + QString::fromLatin1(field.code.data(), 2).toLower();
        }
        return names;
    }();
    return columns;
}

std::optional<std::pair<QString, QVariantList>> scoresStatement(const QString& sn, const QString& userid,
                                                                const QStringList& texts) {
    // Any other count would leave columns, placeholders and values unequal, so no statement is
    // built.
    if (texts.size() != scoreColumns().size()) {
        TLOG_ERROR(fmt("Scores of report {0} of patient {1} are incomplete", sn, userid));
        return std::nullopt;
    }
    QStringList marks;
    // The two extra marks are for sn and userid: seventeen texts give nineteen.
    for (qsizetype i = 0; i < texts.size() + 2; ++i) {
        marks << QStringLiteral("?");
    }
    // `excluded` is the row the insert could not add, so storing again overwrites the old texts.
    // The conflict clause relies on a unique key over (sn, userid).
    const QString sql =
        QStringLiteral("INSERT INTO report_score (sn, userid, %1) VALUES (%2) "
                       "ON CONFLICT (sn, userid) DO UPDATE SET %3")
            .arg(scoreColumns().join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")), [] {
                QStringList sets;
                for (const QString& column : scoreColumns()) {
                    sets << column + QStringLiteral(" = excluded.") + column;
                }
                return sets.join(QStringLiteral(", "));
            }());
    // Bound by position: sn and userid first, then the texts in column order.
    QVariantList values{sn, userid};
    for (const QString& text : texts) {
        values << text;
    }
    return std::pair{sql, values};
}

std::pair<QString, QVariantList> recordingStatement(const QString& sn, const QString& userid,
                                                    const QByteArray& recording) {
    return {QStringLiteral("INSERT INTO report_recording (sn, userid, content) VALUES (?, ?, ?) "
                           "ON CONFLICT (sn, userid) DO UPDATE SET content = excluded.content"),
            {sn, userid, recording}};
}

bool storeScores(const QString& sn, const QString& userid, const QStringList& texts) {
    const std::optional<std::pair<QString, QVariantList>> statement = scoresStatement(sn, userid, texts);
    return statement && UpdateDB(statement->first, statement->second);
}

bool storeRecording(const QString& sn, const QString& userid, const QByteArray& recording) {
    const auto [sql, values] = recordingStatement(sn, userid, recording);
    return UpdateDB(sql, values);
}

StoredRecording reportRecording(const QString& sn, const QString& userid) {
    std::optional<ResultSet> found = selectTable(
        QStringLiteral("SELECT content FROM report_recording WHERE sn = ? AND userid = ?"), {sn, userid});
    if (!found) {
        return {};
    }
    // A failed read leaves `ok` false, while the end of the result is a valid answer: the report
    // has no recording.
    switch (found->next()) {
    case ResultSet::Read::Failed:
        return {};
    case ResultSet::Read::End:
        return {true, std::nullopt};
    case ResultSet::Read::Row:
        break;
    }
    return {true, found->value(0).toByteArray()};
}

std::optional<std::pair<qint64, qint64>> recordingTotals() {
    // SUM over an empty table is NULL; COALESCE turns that into 0, so an empty store gives (0, 0)
    // and not a failure.
    std::optional<ResultSet> found = selectTable(
        QStringLiteral("SELECT COUNT(*), COALESCE(SUM(LENGTH(content)), 0) FROM report_recording"));
    if (!found || found->next() != ResultSet::Read::Row) {
        return std::nullopt;
    }
    return std::pair{found->value(0).toLongLong(), found->value(1).toLongLong()};
}

std::optional<ResultSet> selectTrendReports(const QString& userid) {
    // The left join keeps reports without scores. The scores start at index 4, the value to pass
    // to scoreTextsAt(), and EXISTS answers the last column without fetching any recording.
    return selectTable(
        QStringLiteral("SELECT r.sn, r.reportdate, r.project, r.filepath, %1, "
                       "CASE WHEN EXISTS (SELECT 1 FROM report_recording k WHERE k.sn = r.sn AND k.userid = "
                       "r.userid) THEN 1 ELSE 0 END "
                       "FROM report r LEFT JOIN report_score s ON s.sn = r.sn AND s.userid = r.userid "
                       "WHERE r.userid = ? ORDER BY r.sn, r.id")
            .arg(joined(QStringLiteral("s."), QStringLiteral(", "))),
        {userid});
}

// The scores arrive as one field at index 6, so these rows are to be split at the commas and not
// read with scoreTextsAt().
std::optional<ResultSet> selectAllScoreRows() {
    // One name per patient ID, even where an ID was entered twice. The scores come as one text:
    // a value per column costs the export of a large clinic more than all the rest; a NULL
    // column makes the whole text NULL on both engines.
    return selectTable(
        QStringLiteral("SELECT r.userid, c.name, r.sn, r.reportdate, r.project, r.filepath, %1 AS scores "
                       "FROM report r LEFT JOIN report_score s ON s.sn = r.sn AND s.userid = "
                       "r.userid "
                       "LEFT JOIN (SELECT userid, MIN(name) AS name FROM customer GROUP BY "
                       "userid) c ON c.userid = r.userid "
                       "ORDER BY r.userid, r.sn, r.id")
            .arg(joined(QStringLiteral("s."), QStringLiteral(" || ',' || "))));
}

std::optional<QStringList> scoreTextsAt(const QVariantList& row, int first) {
    QStringList texts;
    for (int i = 0; i < scoreColumns().size(); ++i) {
        // An index past the end of the row yields an invalid value, so a row that is too short
        // counts as one without scores.
        const QVariant value = row.value(first + i);
        if (!value.isValid() || value.isNull()) {
            return std::nullopt;
        }
        texts << value.toString();
    }
    return texts;
}

} // namespace tavlin
