#pragma once
// A patient's (or every patient's) reports as a CSV file for spreadsheet programs: one row per
// report, cells as csvCell writes them (quoted, a formula-like text kept as text), CRLF line
// ends, UTF-8 with a byte order mark so that names in any script are read as written.

#include "report/reportscores.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QVector>

#include <array>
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

// A row whose score cells come ready, as the export of every patient's scores reads them from
// the store: the seventeen cells joined by commas (scoreCellsFromJoined), empty when the scores
// are unavailable.
struct StoredReportRow {
    QString userid;
    QString name;
    QString sn;
    QString date;
    QString project;
    QByteArray scoreCells;
};

// The header row (without the line end): the five columns in the catalog's language, then the
// score codes in the record's order.
QStringList csvHeader();

// Writes the byte order mark and the header on construction, then one line per `write`.
class ReportCsvWriter {
public:
    explicit ReportCsvWriter(QIODevice& out);
    bool write(const ReportRow& row);
    bool write(const StoredReportRow& row);
    // False once any write failed.
    [[nodiscard]] bool ok() const { return m_ok; }

private:
    void appendField(const QString& text);
    bool writeRow(const std::array<const QString*, 5>& columns, const QByteArray& scoreCells);
    bool writeLine();

    QIODevice& m_out;
    QString m_text; // the line being written, its storage kept from line to line
    bool m_ok = true;
};

// The whole file in memory.
QByteArray reportCsv(const QVector<ReportRow>& rows);

} // namespace tavlin
