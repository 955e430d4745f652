#pragma once
// The report document: charts and template filled into "./reports/{sn}-{name}.docx".

#include "base/clock.h"
#include "device/rawdata.h"
#include "report/docxtemplate.h"

#include <QDate>
#include <QString>

#include <functional>
#include <optional>

namespace tavlin {

// Picture sizes in the document, millimetres.
inline constexpr double kChartWidthMm = 179.0;
inline constexpr double kPelvicChartHeightMm = 38.0;
inline constexpr double kAbdominalChartHeightMm = 24.0;

// The patient's details as the report page shows them, each trimmed.
struct PatientDetails {
    QString name;
    QString sex; // the shown text of the stored sex, or empty
    QString age;
    QString checkDate;    // "yyyy/MM/dd"
    QString deliveryDate; // "yyyy/MM/dd"
    QString note;         // travels with the details; not in the document
    QString otherInfo;    // travels with the details; not in the document
    QString userid;       // the patient ID
};

// Whole days from the delivery (dates as stored, "yyyy/MM/dd") to the check: negative when the delivery lies
// after the check.
std::optional<qint64> deliveryDays(const QString& checkDate, const QString& deliveryDate);

// The patient name as it stands in a report file name: path separators, characters Windows
// forbids and control characters become "_", and the name is cut at a character boundary so
// that "{sn}-{component}.docx" fits the 255-byte limit of a file name.
QString nameComponent(const QString& name);
// "./reports/{sn}-{component}.docx"
QString reportFileName(const QString& sn, const QString& name);

// Everything `getReport` puts into the template, pictures excluded (their keys are
// "pdj_photo" and "fj_photo"). Negative `days` (a delivery after the check) leave their cell
// empty.
DocxContext reportTextContext(const PatientDetails& userinfo, const RawData& rawdata, const QString& sn,
                              qint64 days);

struct ReportResult {
    bool ok = false;
    QString sn;    // the report number, set on success
    QString path;  // the saved document, "./reports/{sn}-{component}.docx"
    QString error; // why no report was made
};

// Draws "pdj.jpg" and "fj.jpg", fills the template (catalog name of "TAVLINTemplate.docx",
// relative to the working directory, else beside the program) and saves the report. The document is written
// to a temporary file under ./reports and renamed into place, never over an existing report; the report
// number is unique within the process and among the files in ./reports. A failure is logged, leaves
// `fp_report` unchanged and is returned.
ReportResult getReport(const PatientDetails& userinfo, const RawData& rawdata, Clock& clock = systemClock());

// A new report number from the clock; nothing when none can be had.
using ReportNumberSource = std::function<std::optional<QString>(Clock&)>;
// The number getReport takes by itself: unique within the process and among the files in
// ./reports (one workstation).
std::optional<QString> localReportNumber(Clock& clock);
// As above with the number from `number` (on the server: claimed there, so that several
// workstations never make the same one); it must be a report number.
ReportResult getReport(const PatientDetails& userinfo, const RawData& rawdata, Clock& clock,
                       const ReportNumberSource& number);

// True for a report number: 14 digits that read as a making time "yyyyMMddHHmmss".
bool isReportNumber(const QString& sn);

// Makes the document of an existing report again, without a device: the record is replayed
// from its `recording` (see device/recording.h), and the current template is filled with the
// same report number `sn` (so the same report date) and the patient's details. The document
// replaces `path` in one step; the working chart files and `fp_report` are left alone. A
// failure is logged and returned, and leaves `path` as it was.
ReportResult remakeReport(const PatientDetails& userinfo, const QByteArray& recording, const QString& sn,
                          const QString& path);

// The visit's details a report document shows (name, sex, age, check date, delivery date as
// the check date less the days after delivery, patient ID), read back by matching its paragraphs
// with those of the current template. Nothing when the document is unreadable, was made from
// another template, or is not report `sn`. The delivery date is empty when the document shows no
// days after delivery; note and other information are never in a document and stay empty.
std::optional<PatientDetails> visitFromDocument(const QString& path, const QString& sn);

// The path of the last saved report; empty until the first one.
QString fp_report();

} // namespace tavlin
