/*
 * Writes report rows as CSV in UTF-8 to a device, one line at a time. The constructor sends the
 * byte order mark and the header; each write() then gathers a row in m_text, and writeLine() sends
 * it and keeps the success in m_ok.
 */
#include "report/reportcsv.h"

#include "base/i18n.h"
#include "base/text.h"

#include <QBuffer>

namespace tavlin {
namespace {

constexpr char kBom[] = "\xEF\xBB\xBF";
constexpr char kLineEnd[] = "\r\n";
constexpr char kEmptyScores[] = ",,,,,,,,,,,,,,,,";
// sizeof counts the terminating zero as well: 16 commas and the zero make 17, the number of cells.
static_assert(sizeof(kEmptyScores) == kScoreFields.size(), "one comma between each two of the cells");

} // namespace

QStringList csvHeader() {
    QStringList header{_("病历号"), _("姓名"), _("报告编号"), _("报告日期"), _("评估方案")};
    for (const ScoreField& f : kScoreFields) {
        header.append(QString::fromLatin1(f.code.data(), static_cast<int>(f.code.size())));
    }
    return header;
}

ReportCsvWriter::ReportCsvWriter(QIODevice& out) : m_out(out) {
    const QStringList header = csvHeader();
    for (const QString& field : header) {
        if (&field != &header.front()) {
            m_text += QLatin1Char(',');
        }
        appendField(field);
    }
    // The mark is sent as raw bytes and must come before anything else in the output.
    m_ok = m_out.write(kBom, 3) == 3 && writeLine();
}

bool ReportCsvWriter::write(const ReportRow& row) {
    const QByteArray cells =
        row.scores ? scoreTexts(*row.scores).join(QLatin1Char(',')).toLatin1() : QByteArray();
    return writeRow({&row.userid, &row.name, &row.sn, &row.date, &row.project}, cells);
}

bool ReportCsvWriter::write(const StoredReportRow& row) {
    return writeRow({&row.userid, &row.name, &row.sn, &row.date, &row.project}, row.scoreCells);
}

void ReportCsvWriter::appendField(const QString& text) {
    m_text += csvCell(text);
}

bool ReportCsvWriter::writeRow(const std::array<const QString*, 5>& columns, const QByteArray& scoreCells) {
    for (const QString* column : columns) {
        appendField(*column);
        // Each of the five columns brings its own comma, the last one leading over to the scores:
        // 5 + 16 commas give 22 fields, as many as the header's 5 + 17.
        m_text += QLatin1Char(',');
    }
    // Seventeen cells, so sixteen commas between them when they are empty.
    m_text += scoreCells.isEmpty() ? QLatin1String(kEmptyScores) : QLatin1String(scoreCells);
    return writeLine();
}

// Writes out the line in m_text with its end and empties m_text.
bool ReportCsvWriter::writeLine() {
    m_text += QLatin1String(kLineEnd);
    const QByteArray line = m_text.toUtf8();
    m_text.resize(0);
    if (m_out.write(line) != line.size()) {
        // Nothing here sets m_ok back to true, so after one short write each later row also
        // returns false.
        m_ok = false;
    }
    return m_ok;
}

QByteArray reportCsv(const QVector<ReportRow>& rows) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The constructor writes the header, so an empty `rows` still gives a file with its column
    // names.
    ReportCsvWriter writer(buffer);
    for (const ReportRow& row : rows) {
        writer.write(row);
    }
    return bytes;
}

} // namespace tavlin
