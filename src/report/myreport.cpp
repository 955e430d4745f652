#include "report/myreport.h"

#include "base/durable.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/text.h"
#include "device/recording.h"
#include "report/chart.h"
#include "report/numbertext.h"
#include "report/pdfconvert.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTextBoundaryFinder>

#include <pugixml.hpp>

namespace tavlin {

namespace {

// The path of the last saved report and the last number handed out; GUI thread only.
QString g_fpReport;
QString g_lastSn;

const QString kReportsDir = QStringLiteral("./reports");
const QString kPelvicChartFile = QStringLiteral("pdj.jpg");
const QString kAbdominalChartFile = QStringLiteral("fj.jpg");
constexpr int kMaxFileNameBytes = 255;
constexpr int kReportNumberLength = 14;
constexpr QChar kSubstitute = QLatin1Char('_');

bool isForbiddenInFileName(char32_t c) {
    switch (c) {
    case '/':
    case '\\':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
        return true;
    default:
        // C0, DEL and C1 controls; a lone surrogate arrives here as itself.
        return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0xD800 && c <= 0xDFFF);
    }
}

qsizetype utf8Length(QStringView s) {
    qsizetype n = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar ch = s.at(i);
        const ushort u = ch.unicode();
        if (u < 0x80) {
            n += 1;
        } else if (u < 0x800) {
            n += 2;
        } else if (ch.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
            n += 4;
            ++i;
        } else {
            n += 3;
        }
    }
    return n;
}

// The longest prefix of whole user-perceived characters that fits `maxBytes` of UTF-8.
QString cutToBytes(const QString& text, int maxBytes) {
    if (text.toUtf8().size() <= maxBytes) {
        return text;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype fits = 0;
    for (qsizetype pos = finder.toNextBoundary(); pos > 0; pos = finder.toNextBoundary()) {
        if (utf8Length(QStringView(text).left(pos)) > maxBytes) {
            break;
        }
        fits = pos;
    }
    return text.left(fits);
}

ReportResult failure(const QString& message) {
    TLOG_ERROR(fmt("Report not made: {0}", message));
    ReportResult r;
    r.error = message;
    return r;
}

bool reportNumberInUse(const QString& sn) {
    if (sn == g_lastSn) {
        return true;
    }
    return !QDir(kReportsDir).entryList({sn + QStringLiteral("-*")}, QDir::Files | QDir::Hidden).isEmpty();
}

// The making time as "%Y%m%d%H%M%S". A number already used waits for the next second, so two
// reports of the same second never share a number or a file.
std::optional<QString> takeReportNumber(Clock& clock) {
    constexpr int kAttempts = 3;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const QDateTime now = clock.now();
        const QString sn = now.toString(QStringLiteral("yyyyMMddHHmmss"));
        if (!reportNumberInUse(sn)) {
            return sn;
        }
        clock.sleepMs(1000 - now.time().msec());
    }
    return std::nullopt;
}

// Writes to a temporary file beside the target and renames it into place: a failed write
// never leaves half a document, and an existing report is never replaced.
bool saveWithoutOverwrite(const DocxTemplate& doc, const QString& path, QString* error) {
    const std::optional<QByteArray> bytes = doc.toBytes(error);
    if (!bytes) {
        return false;
    }
    if (!writeNewFile(path, *bytes, error)) {
        // The path carries the patient's name and the error is logged: name the report by number.
        error->replace(path, QStringLiteral("report ") + reportNumberOf(path));
        return false;
    }
    return true;
}

// The template named by the catalog, in the working directory; when it is not there, the
// copy installed beside the program (the working directory may be a per-user data folder).
QString templateFile() {
    QString name = _("TAVLINTemplate.docx");
    if (QFileInfo::exists(name) || QDir::isAbsolutePath(name) || !QCoreApplication::instance()) {
        return name;
    }
    const QString installed = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    return QFileInfo::exists(installed) ? installed : name;
}

} // namespace

std::optional<qint64> deliveryDays(const QString& checkDate, const QString& deliveryDate) {
    const std::optional<QDate> check = parseStoredDate(checkDate);
    const std::optional<QDate> delivery = parseStoredDate(deliveryDate);
    if (!check || !delivery) {
        return std::nullopt;
    }
    return delivery->daysTo(*check);
}

QString nameComponent(const QString& name) {
    QString out;
    out.reserve(name.size());
    const QVector<uint> codePoints = name.toUcs4();
    for (const uint c : codePoints) {
        if (isForbiddenInFileName(c) || c == 0xFFFD) {
            out.append(kSubstitute);
        } else {
            out.append(QString::fromUcs4(&c, 1));
        }
    }
    // "{sn}-" and ".docx" take 20 of the 255 bytes.
    return cutToBytes(out, kMaxFileNameBytes - kReportNumberLength - 1 - 5);
}

QString reportFileName(const QString& sn, const QString& name) {
    return fmt("{0}/{1}-{2}.docx", kReportsDir, sn, nameComponent(name));
}

DocxContext reportTextContext(const PatientDetails& userinfo, const RawData& rawdata, const QString& sn,
                              qint64 days) {
    const QStringList dateParts = userinfo.checkDate.split(QLatin1Char('/'));
    DocxContext ctx;
    ctx.insert(QStringLiteral("customerName"), userinfo.name);
    ctx.insert(QStringLiteral("customerSex"), userinfo.sex);
    ctx.insert(QStringLiteral("customerAge"), userinfo.age);
    ctx.insert(QStringLiteral("checkYear"), dateParts.value(0));
    ctx.insert(QStringLiteral("checkMonth"), dateParts.value(1));
    ctx.insert(QStringLiteral("checkDay"), dateParts.value(2));
    ctx.insert(QStringLiteral("reportSN"), sn);
    // The report number is the making time, so the report date is its first eight digits.
    ctx.insert(QStringLiteral("reportYear"), sn.mid(0, 4));
    ctx.insert(QStringLiteral("reportMonth"), sn.mid(4, 2));
    ctx.insert(QStringLiteral("reportDay"), sn.mid(6, 2));
    // A delivery after the check (a record stored by an earlier version) has no days after it.
    ctx.insert(QStringLiteral("deliveryDays"), days >= 0 ? formatWhole(days) : QString());
    ctx.insert(QStringLiteral("reportID"), userinfo.userid);
    for (const ScoreField& field : kScoreFields) {
        ctx.insert(QLatin1String(field.code.data(), static_cast<int>(field.code.size())),
                   formatNumber(scoreValue(rawdata, field)));
    }
    ctx.insert(QStringLiteral("treatRecommendations"), _("盆底康复训练，请结合临床。"));
    return ctx;
}

namespace {

// Charts drawn to `pelvicFile` and `abdominalFile`, then the template filled; nothing saved.
std::optional<DocxTemplate> renderDocument(const PatientDetails& userinfo, const RawData& rawdata,
                                           const QString& sn, qint64 days, const QString& pelvicFile,
                                           const QString& abdominalFile, QString* error) {
    if (!createpdjPhoto(pelvicFile, rawdata.EMGP, error) ||
        !createfjPhoto(abdominalFile, rawdata.EMGF, error)) {
        return std::nullopt;
    }
    std::optional<DocxTemplate> doc = DocxTemplate::load(templateFile(), error);
    if (!doc) {
        return std::nullopt;
    }
    DocxContext ctx = reportTextContext(userinfo, rawdata, sn, days);
    ctx.insert(QStringLiteral("pdj_photo"),
               doc->inlineImage(pelvicFile, kChartWidthMm, kPelvicChartHeightMm));
    ctx.insert(QStringLiteral("fj_photo"),
               doc->inlineImage(abdominalFile, kChartWidthMm, kAbdominalChartHeightMm));
    if (!doc->render(ctx, error)) {
        return std::nullopt;
    }
    return doc;
}

std::optional<qint64> daysOrFailure(const PatientDetails& userinfo, QString* error) {
    const std::optional<qint64> days = deliveryDays(userinfo.checkDate, userinfo.deliveryDate);
    if (!days) {
        *error =
            fmt("unreadable check date {0} or delivery date {1}", userinfo.checkDate, userinfo.deliveryDate);
    } else if (*days < 0) {
        TLOG_WARNING(fmt("Patient {0}: delivery date after the check date; days after delivery left empty",
                         userinfo.userid));
    }
    return days;
}

} // namespace

std::optional<QString> localReportNumber(Clock& clock) {
    return takeReportNumber(clock);
}

bool isReportNumber(const QString& sn) {
    static const QRegularExpression digits(QStringLiteral("^[0-9]{14}$"));
    return digits.match(sn).hasMatch() &&
           QDateTime::fromString(sn, QStringLiteral("yyyyMMddHHmmss")).isValid();
}

ReportResult getReport(const PatientDetails& userinfo, const RawData& rawdata, Clock& clock) {
    return getReport(userinfo, rawdata, clock, takeReportNumber);
}

ReportResult getReport(const PatientDetails& userinfo, const RawData& rawdata, Clock& clock,
                       const ReportNumberSource& number) {
    QString error;
    const std::optional<qint64> days = daysOrFailure(userinfo, &error);
    if (!days) {
        return failure(error);
    }
    // Taken only once the details are known to be usable: a claimed number is never given back.
    const std::optional<QString> sn = number(clock);
    if (!sn || !isReportNumber(*sn)) {
        return failure(QStringLiteral("no free report number"));
    }

    // The first failure (a missing file included) ends the removal; both are drawn anew below.
    (void)(QFile::remove(kPelvicChartFile) && QFile::remove(kAbdominalChartFile));
    const std::optional<DocxTemplate> doc =
        renderDocument(userinfo, rawdata, *sn, *days, kPelvicChartFile, kAbdominalChartFile, &error);
    if (!doc) {
        return failure(error);
    }

    const QString path = reportFileName(*sn, userinfo.name);
    if (!saveWithoutOverwrite(*doc, path, &error)) {
        return failure(error);
    }
    g_fpReport = path;
    g_lastSn = *sn;
    TLOG_INFO(fmt("Report {0} saved", *sn));
    ReportResult r;
    r.ok = true;
    r.sn = *sn;
    r.path = path;
    return r;
}

ReportResult remakeReport(const PatientDetails& userinfo, const QByteArray& recording, const QString& sn,
                          const QString& path) {
    if (!isReportNumber(sn)) {
        return failure(fmt("{0} is not a report number", sn));
    }
    QString error;
    const std::optional<qint64> days = daysOrFailure(userinfo, &error);
    if (!days) {
        return failure(error);
    }
    const std::optional<RawData> rawdata = replayRecording(recording, &error);
    if (!rawdata) {
        return failure(fmt("recording of report {0}: {1}", sn, error));
    }
    // The working chart files belong to the last report made; these charts are drawn aside
    // under the same names, so the document's picture names are those of the original.
    const QTemporaryDir charts;
    if (!charts.isValid()) {
        return failure(fmt("Cannot make a temporary folder: {0}", charts.errorString()));
    }
    const std::optional<DocxTemplate> doc =
        renderDocument(userinfo, *rawdata, sn, *days, charts.filePath(kPelvicChartFile),
                       charts.filePath(kAbdominalChartFile), &error);
    if (!doc) {
        return failure(error);
    }
    const std::optional<QByteArray> bytes = doc->toBytes(&error);
    if (!bytes) {
        return failure(error);
    }
    // Replaces the old document in one step: a failed write leaves it as it was.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(*bytes) != bytes->size() || !out.commit()) {
        return failure(fmt("Cannot save report {0}: {1}", sn, out.errorString()));
    }
    TLOG_INFO(fmt("Report {0} made again", sn));
    ReportResult r;
    r.ok = true;
    r.sn = sn;
    r.path = path;
    return r;
}

namespace {

// Each paragraph's text, in document order.
std::optional<QStringList> paragraphTexts(const QByteArray& xml) {
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.constData(), static_cast<std::size_t>(xml.size()))) {
        return std::nullopt;
    }
    QStringList texts;
    for (const pugi::xpath_node& p : doc.select_nodes("//w:p")) {
        QString text;
        for (const pugi::xpath_node& t : p.node().select_nodes(".//w:t")) {
            text += QString::fromUtf8(t.node().text().get());
        }
        texts << text;
    }
    return texts;
}

std::optional<QStringList> documentParagraphs(const QString& path) {
    const std::optional<DocxTemplate> doc = DocxTemplate::load(path);
    return doc ? paragraphTexts(doc->part(QStringLiteral("word/document.xml"))) : std::nullopt;
}

// The values a rendered paragraph holds where its template paragraph has placeholders; false
// when the rendered text does not follow the template's.
bool readPlaceholders(const QString& pattern, const QString& rendered, QHash<QString, QString>* values) {
    static const QRegularExpression placeholder(
        QStringLiteral("\\{\\{\\s*([A-Za-z_][A-Za-z0-9_]*)\\s*\\}\\}"));
    QString expression = QStringLiteral("^");
    QStringList keys;
    qsizetype at = 0;
    for (QRegularExpressionMatchIterator it = placeholder.globalMatch(pattern); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        expression +=
            QRegularExpression::escape(pattern.mid(at, m.capturedStart() - at)) + QStringLiteral("(.*?)");
        keys << m.captured(1);
        at = m.capturedEnd();
    }
    expression += QRegularExpression::escape(pattern.mid(at)) + QStringLiteral("$");
    const QRegularExpressionMatch found =
        QRegularExpression(expression, QRegularExpression::DotMatchesEverythingOption).match(rendered);
    if (!found.hasMatch()) {
        return false;
    }
    for (int i = 0; i < keys.size(); ++i) {
        if (!values->contains(keys[i])) {
            values->insert(keys[i], found.captured(i + 1).trimmed());
        }
    }
    return true;
}

} // namespace

std::optional<PatientDetails> visitFromDocument(const QString& path, const QString& sn) {
    const std::optional<QStringList> pattern = documentParagraphs(templateFile());
    const std::optional<QStringList> rendered = documentParagraphs(path);
    if (!pattern || !rendered || pattern->size() != rendered->size()) {
        return std::nullopt;
    }
    QHash<QString, QString> values;
    for (qsizetype i = 0; i < pattern->size(); ++i) {
        if (pattern->at(i).contains(QLatin1String("{{")) &&
            !readPlaceholders(pattern->at(i), rendered->at(i), &values)) {
            return std::nullopt;
        }
    }
    const QDate checked(values.value(QStringLiteral("checkYear")).toInt(),
                        values.value(QStringLiteral("checkMonth")).toInt(),
                        values.value(QStringLiteral("checkDay")).toInt());
    if (values.value(QStringLiteral("reportSN")) != sn || !checked.isValid()) {
        return std::nullopt;
    }
    PatientDetails visit;
    visit.name = values.value(QStringLiteral("customerName"));
    visit.sex = values.value(QStringLiteral("customerSex"));
    visit.age = values.value(QStringLiteral("customerAge"));
    visit.checkDate = dateText(checked);
    bool whole = false;
    const qint64 days = values.value(QStringLiteral("deliveryDays")).toLongLong(&whole);
    if (whole && days >= 0) {
        visit.deliveryDate = dateText(checked.addDays(-days));
    }
    visit.userid = values.value(QStringLiteral("reportID"));
    return visit;
}

QString fp_report() {
    return g_fpReport;
}

} // namespace tavlin
