#include "report/reportcsv.h"

#include "base/i18n.h"
#include "report/numbertext.h"

#include <QBuffer>

namespace tavlin {
namespace {

constexpr char kBom[] = "\xEF\xBB\xBF";
constexpr char kLineEnd[] = "\r\n";

bool needsQuotes(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u',' || u == u'"' || u == u'\r' || u == u'\n') {
            return true;
        }
    }
    return false;
}

} // namespace

QString csvField(const QString& text) {
    if (!needsQuotes(text)) {
        return text;
    }
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QStringList csvHeader() {
    QStringList header{_("病历号"), _("姓名"), _("报告编号"), _("报告日期"), _("评估方案")};
    for (const ScoreField& f : kScoreFields) {
        header.append(QString::fromLatin1(f.code.data(), static_cast<int>(f.code.size())));
    }
    return header;
}

ReportCsvWriter::ReportCsvWriter(QIODevice& out) : m_out(out) {
    m_ok = m_out.write(kBom, 3) == 3 && writeLine(csvHeader());
}

bool ReportCsvWriter::write(const ReportRow& row) {
    QStringList fields{row.userid, row.name, row.sn, row.date, row.project};
    fields.reserve(fields.size() + static_cast<int>(kScoreFields.size()));
    for (std::size_t i = 0; i < kScoreFields.size(); ++i) {
        fields.append(row.scores ? formatNumber((*row.scores)[i]) : QString());
    }
    return writeLine(fields);
}

bool ReportCsvWriter::writeLine(const QStringList& fields) {
    m_line.clear();
    for (int i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            m_line.append(',');
        }
        m_line.append(csvField(fields[i]).toUtf8());
    }
    m_line.append(kLineEnd);
    if (m_out.write(m_line) != m_line.size()) {
        m_ok = false;
    }
    return m_ok;
}

QByteArray reportCsv(const QVector<ReportRow>& rows) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ReportCsvWriter writer(buffer);
    for (const ReportRow& row : rows) {
        writer.write(row);
    }
    return bytes;
}

} // namespace tavlin
