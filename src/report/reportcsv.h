#pragma once
// A patient's (or every patient's) reports as a CSV file for spreadsheet programs: one row per
// report, RFC 4180 quoting, CRLF line ends, UTF-8 with a byte order mark so that names in any
// script are read as written.

#include "report/reportscores.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QVector>

#include <optional>

namespace tavlin {

struct ReportRow {
    QString userid;  // patient ID
    QString name;    // patient name
    QString sn;      // report number
    QString date;    // as stored, "yyyy/MM/dd HH:mm:ss"
    QString project; // the scheme as stored, "快速肌电评估" or "标准肌电评估"
    // Nothing when the scores are unavailable: the score cells stay empty.
    std::optional<ScoreSet> scores;
};

// One field: quoted when it holds a comma, a double quote, CR or LF, inner quotes doubled.
QString csvField(const QString& text);

// The header row (without the line end): the five columns in the catalog's language, then the
// score codes in the record's order.
QStringList csvHeader();

// Writes the byte order mark and the header on construction, then one line per `write`.
class ReportCsvWriter {
public:
    explicit ReportCsvWriter(QIODevice& out);
    bool write(const ReportRow& row);
    // False once any write failed.
    [[nodiscard]] bool ok() const { return m_ok; }

private:
    bool writeLine(const QStringList& fields);

    QIODevice& m_out;
    QByteArray m_line;
    bool m_ok = true;
};

// The whole file in memory.
QByteArray reportCsv(const QVector<ReportRow>& rows);

} // namespace tavlin
