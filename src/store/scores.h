#pragma once
// What each report keeps beside its row in `report`: its seventeen scores (`report_score`, one
// column per score code, the texts as the report writes them) and the download it was made from
// (`report_recording`). Both are keyed by report number and patient ID; they stay while the
// report is in the recently deleted and go when it is deleted for good or purged.

#include "store/mysqlite.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace tavlin {

// Column names of the scores in the record's order: "score_" and the lower-case code.
const QStringList& scoreColumns();

// The statement storing (or replacing) the score texts of report `sn` of `userid`; nothing
// (logged) unless `texts` holds seventeen.
std::optional<std::pair<QString, QVariantList>> scoresStatement(const QString& sn, const QString& userid,
                                                                const QStringList& texts);
// The statement storing (or replacing) the recording of report `sn` of `userid`.
std::pair<QString, QVariantList> recordingStatement(const QString& sn, const QString& userid,
                                                    const QByteArray& recording);

// Stores (or replaces) the score texts of report `sn` of `userid`; `texts` holds seventeen.
bool storeScores(const QString& sn, const QString& userid, const QStringList& texts);

// Stores (or replaces) the recording of report `sn` of `userid`.
bool storeRecording(const QString& sn, const QString& userid, const QByteArray& recording);

struct StoredRecording {
    bool ok = false;                     // the lookup worked
    std::optional<QByteArray> recording; // nothing when the report has none
};
StoredRecording reportRecording(const QString& sn, const QString& userid);

// The stored size of every recording and how many there are: (count, bytes).
std::optional<std::pair<qint64, qint64>> recordingTotals();

// One patient's reports, oldest first: sn, reportdate, project, filepath, then the seventeen
// score columns (NULL when not stored), then 1 when a recording is kept, else 0.
std::optional<ResultSet> selectTrendReports(const QString& userid);

// Every report, by patient ID then report number: userid, name, sn, reportdate, project, filepath,
// then the seventeen score texts joined by commas (NULL when any is not stored). Read row by row
// from the file.
std::optional<ResultSet> selectAllScoreRows();

// The seventeen texts from `row` starting at `first`; nothing when any is NULL.
std::optional<QStringList> scoreTextsAt(const QVariantList& row, int first);

} // namespace tavlin
