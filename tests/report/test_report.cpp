// The report document end to end in a temporary working directory: dates, file names, the
// saved DOCX with its values and pictures, failures that must not lose or overwrite anything,
// and the page as LibreOffice renders it.
#include "report/myreport.h"

#include "base/i18n.h"
#include "base/log.h"
#include "device/recording.h"
#include "devicefakes.h"
#include "programcatalog.h"
#include "report/numbertext.h"
#include "report/reportscores.h"
#include "workingdir.h"
#include "zipfiles.h"

#include <QDirIterator>
#include <QImageReader>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <pugixml.hpp>

#include <cmath>
#include <functional>

using namespace tavlin;
using namespace tavlin::test;

namespace {

// Makes reports with getReport from sample patients and score records in a temporary working
// directory, then opens the DOCX as a zip and checks its text, pictures and file name. The
// finished documents also feed the way back: scoresFromDocument and visitFromDocument must return
// what went in, or nothing when the document was altered or does not fit. remakeReport gets a
// device recording instead of a record and must reproduce the first document. A log sink set in
// initTestCase sorts errors and warnings into two lists, which cleanup empties after each data row
// together with the language catalog, so rows do not influence one another.
const QString kData = QStringLiteral(TAVLIN_TEST_DATA "/report/");
// initTestCase insists on both files and WorkDir copies both in, whichever language a test picks.
const QStringList kTemplates{QStringLiteral("TAVLINTemplate.docx"), QStringLiteral("TAVLINTemplate_en.docx")};
// Two days after the check date, so that the report date and the check date differ.
const QDateTime kMakingTime(QDate(2023, 5, 9), QTime(9, 30, 15, 400));

// Fills n samples with a sine whose height a slower sine varies. The first factor stays within 0
// to 1 and the second within 0.2 to 1, so samples stay between lo and hi. At k = 0 the value is lo
// + 0.3 * (hi - lo), for example 19.4 for 2 to 60. `period` is a divisor, not a sample count: with
// 6 one wave takes about 38 samples. Nothing is random, so equal calls give equal traces.
QVector<double> trace(int n, double lo, double hi, double period) {
    QVector<double> v(n);
    for (int k = 0; k < n; ++k) {
        v[k] = lo + (hi - lo) * (0.5 + 0.5 * std::sin(k / period)) * (0.6 + 0.4 * std::sin(k / 97.0));
    }
    return v;
}

// The golden page texts and the rows of storedScoreCells_data rest on these scores; the latter
// expect 4.7, 1007.53 and 14 as the first three. Changing a score here means changing them too.
RawData sampleRecord() {
    RawData r = typicalScores(14, 542 / 10.0);
    r.EMGP = trace(1500, 2, 60, 6);
    r.EMGF = trace(1500, 1, 18, 11);
    return r;
}

// The widest value of each code that the device sends (1, 2 or 4 bytes), each one different.
RawData largestRecord() {
    // Distinct values matter twice: a score read from the wrong cell shows up, and the rendered
    // page can be searched for a value that must occur exactly once.
    RawData r;
    r.PA = 65535 / 10.0;
    // 4294967295 / 100.0 gives 42949672.95, ten digits and a point, the longest text a score cell
    // has to hold here.
    r.PD = 4294967295 / 100.0;
    r.PS = 255;
    r.FM = 65534 / 10.0;
    r.FU = 65535 / 100.0;
    r.FR = 65534 / 100.0;
    r.FS = 254;
    r.SA = 65533 / 10.0;
    r.SD = 4294967294 / 100.0;
    r.SS = 253;
    r.EA = 65532 / 10.0;
    r.ED = 4294967293 / 100.0;
    r.ES = 252;
    r.AA = 65531 / 10.0;
    r.AD = 4294967292 / 100.0;
    // AS may hold a real or a whole score, so the type is spelled out to choose the whole one;
    // sampleRecord covers the real 0.0.
    r.AS = quint64{251};
    r.TS = 65529 / 10.0;
    r.EMGP = trace(1500, 0, 6553.5, 6);
    r.EMGF = trace(1500, 0, 6553.5, 11);
    return r;
}

// The default name carries XML special characters and characters that file names may not hold, so
// tests using it also cover escaping and replacement. The default dates lie 67 days apart: 30 to
// the end of March, 30 for April and 7 in May.
PatientDetails patient(const QString& name = QStringLiteral("A&B <x> \"q\""),
                       const QString& check = "2023/05/07", const QString& delivery = "2023/03/01") {
    // The sex is the Chinese word; tests that make an English report replace it.
    return {.name = name,
            .sex = QStringLiteral("女"),
            .age = "29",
            .checkDate = check,
            .deliveryDate = delivery,
            .note = "note",
            .otherInfo = "other",
            .userid = "230301101530"};
}

// A missing or unreadable file gives an empty array, the same as an empty file, so callers compare
// the content or its picture size instead of asking for an error.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Hidden files are listed too, so a leftover temporary file with a leading dot would show. The
// list is sorted by name, and a missing folder gives an empty one.
QStringList filesIn(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Decodes the picture instead of trusting its header. Bytes that are not a JPEG give a null image
// of size 0x0, for which isEmpty() is true; failureLeavesNoDocument relies on that to tell a
// marker from a drawn chart.
QSize jpegSize(const QByteArray& bytes) {
    QBuffer buf;
    buf.setData(bytes);
    QImageReader reader(&buf, "jpeg");
    return reader.read().size();
}

// Paragraph texts of a document part, tables included.
QStringList paragraphs(const QByteArray& xml) {
    pugi::xml_document doc;
    // parse_ws_pcdata_single keeps a text node that consists of blanks alone when it is the sole
    // child. Without it a run holding a single space would vanish and the words around it would
    // join.
    doc.load_buffer(xml.constData(), static_cast<size_t>(xml.size()),
                    pugi::parse_default | pugi::parse_ws_pcdata_single);
    QStringList out;
    for (const pugi::xpath_node& p : doc.select_nodes("//w:p")) {
        QString text;
        // Word splits a paragraph into runs, so its text is the sum of the w:t nodes below it. A
        // paragraph nested in another one is listed itself and also adds its text to the outer
        // one.
        for (const pugi::xpath_node& t : p.node().select_nodes(".//w:t")) {
            text += QString::fromUtf8(t.node().text().get());
        }
        out.append(text);
    }
    return out;
}

// What the device sent for a fast assessment, as the worker keeps it.
QByteArray deviceRecording() {
    return encodeRecording(readFile(QStringLiteral(TAVLIN_TEST_DATA "/device/fast-717.dump")));
}

// A copy of the DOCX `from` at `to` whose main part went through `edit`.
bool editDocument(const QString& from, const QString& to, const std::function<QByteArray(QByteArray)>& edit) {
    // The source is loaded first and the parts keep their names and order; `edit` sees just
    // word/document.xml. The result is false when `from` does not load or `to` cannot be written,
    // so callers wrap the call in QVERIFY.
    const std::optional<DocxTemplate> doc = DocxTemplate::load(from);
    if (!doc) {
        return false;
    }
    ZipFiles files;
    for (const QString& name : doc->partNames()) {
        files.append({name, name == "word/document.xml" ? edit(doc->part(name)) : doc->part(name)});
    }
    return writeZipFile(to, files);
}

// The template the Chinese reports were made with before the score table showed the codes.
bool installEarlierTemplate() {
    // The conditions run in order: the working copy is removed only once the earlier main part has
    // been read. The other parts come from the shipped template, and the callback ignores the
    // shipped main part. File names are relative, so a WorkDir must exist before the call.
    const QByteArray earlier = readFile(kData + "earlier-template/document.xml");
    return !earlier.isEmpty() && QFile::remove("TAVLINTemplate.docx") &&
           editDocument(QStringLiteral(TAVLIN_APP_DIR "/TAVLINTemplate.docx"), "TAVLINTemplate.docx",
                        [&earlier](const QByteArray&) { return earlier; });
}

// A temporary working directory holding the template and ./reports.
class WorkDir : public test::WorkingDir {
public:
    // Tests and report code use relative names such as reports/ and pdj.jpg, so an instance has to
    // be created before getReport is called and must live until the last file check.
    WorkDir() : WorkingDir({}, {QStringLiteral("reports")}) {
        for (const QString& name : kTemplates) {
            copyIn(QStringLiteral(TAVLIN_APP_DIR "/") + name, name);
        }
    }
};

} // namespace

// Qt Test runs the private slots in the order declared and calls a test once for each row of its
// _data slot. cleanup follows each row, not just each function.
class TestReport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void deliveryDaysBetweenDates_data();
    void deliveryDaysBetweenDates();
    void nameComponentFitsAFileName_data();
    void nameComponentFitsAFileName();
    void reportHoldsEveryValueAndBothCharts_data();
    void reportHoldsEveryValueAndBothCharts();
    void sameSecondNeverOverwrites();
    void missingChartIsDrawnAnew();
    void failureLeavesNoDocument_data();
    void failureLeavesNoDocument();
    void renderedPageHasTextAndPictures_data();
    void renderedPageHasTextAndPictures();
    void remadeReportEqualsTheOriginal_data();
    void remadeReportEqualsTheOriginal();
    void failedRemakeKeepsTheDocument_data();
    void failedRemakeKeepsTheDocument();
    void scoresReadBackFromDocuments_data();
    void scoresReadBackFromDocuments();
    void scoresUnavailable_data();
    void scoresUnavailable();
    void storedScoreCells_data();
    void storedScoreCells();
    void storedScoreCellsAsReadTextByText();
    void visitReadBackFromDocument_data();
    void visitReadBackFromDocument();

private:
    // Filled by the log sink. Failure tests demand exactly one entry for a failed report, and
    // several success tests demand none.
    QStringList m_errors;
    QStringList m_warnings;
};

void TestReport::initTestCase() {
    for (const QString& name : kTemplates) {
        QVERIFY2(QFile::exists(QStringLiteral(TAVLIN_APP_DIR "/") + name),
                 "the templates are zipped by the build");
    }
    log::setSink([this](log::Level level, const QString& entry) {
        // Error and above go to m_errors, and the branch below takes what is left from Warning up.
        // A warning therefore does not upset a test that expects no errors.
        if (level >= log::Level::Error) {
            m_errors.append(entry);
        } else if (level >= log::Level::Warning) {
            m_warnings.append(entry);
        }
    });
}

void TestReport::cleanup() {
    m_errors.clear();
    m_warnings.clear();
    // The catalog outlives a test, so a language chosen by one row would otherwise carry over to
    // tests that choose none.
    setCatalog(nullptr);
}

// Rows marked invalid carry 0 days as a filler, which the test does not look at.
void TestReport::deliveryDaysBetweenDates_data() {
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("delivery");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("days");
    QTest::newRow("worked example") << "2023/05/07"
                                    << "2023/03/01" << true << qint64{67};
    // The check date comes first. A delivery after it is a valid answer with a negative count, not
    // a failure; visitReadBackFromDocument covers what the report does with it.
    QTest::newRow("swapped") << "2023/03/01"
                             << "2023/05/07" << true << qint64{-67};
    QTest::newRow("same day") << "2023/05/07"
                              << "2023/05/07" << true << qint64{0};
    // 28 February to 29 February to 1 March makes two days in 2024; the next row has no 29
    // February and gives one.
    QTest::newRow("leap year February") << "2024/03/01"
                                        << "2024/02/28" << true << qint64{2};
    QTest::newRow("common year February") << "2023/03/01"
                                          << "2023/02/28" << true << qint64{1};
    QTest::newRow("across a year") << "2024/01/02"
                                   << "2023/12/30" << true << qint64{3};
    // Months and days without a leading zero are accepted, while other separators and trailing
    // text in the rows below are not.
    QTest::newRow("single-digit parts") << "2023/5/7"
                                        << "2023/3/1" << true << qint64{67};
    QTest::newRow("29 February of a common year") << "2023/02/29"
                                                  << "2023/01/01" << false << qint64{0};
    QTest::newRow("month 13") << "2023/13/01"
                              << "2023/01/01" << false << qint64{0};
    QTest::newRow("dashes") << "2023-05-07"
                            << "2023/03/01" << false << qint64{0};
    QTest::newRow("empty delivery date") << "2023/05/07"
                                         << "" << false << qint64{0};
    QTest::newRow("trailing text") << "2023/05/07x"
                                   << "2023/03/01" << false << qint64{0};
}

void TestReport::deliveryDaysBetweenDates() {
    QFETCH(QString, check);
    QFETCH(QString, delivery);
    QFETCH(bool, valid);
    QFETCH(qint64, days);
    const std::optional<qint64> got = deliveryDays(check, delivery);
    QCOMPARE(got.has_value(), valid);
    if (valid) {
        QCOMPARE(*got, days);
    }
}

void TestReport::nameComponentFitsAFileName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("component");
    // U+738B takes three bytes in UTF-8, so 78 of them make 234. With 14 digits, a dash and
    // ".docx" the file name has 254 bytes, and one more character would make 257, over the 255
    // checked below.
    const QString cjk78 = QString(78, QChar(0x738B));
    QTest::newRow("Chinese name") << "王小红"
                                  << "王小红";
    QTest::newRow("letters and spaces") << "Anna Maria Li"
                                        << "Anna Maria Li";
    // Separators are replaced one for one and the dots stay, so the name can no longer lead out of
    // the reports folder.
    QTest::newRow("path separators") << "../A/B\\C"
                                     << ".._A_B_C";
    QTest::newRow("characters Windows forbids") << "a:*?\"<>|b"
                                                << "a_______b";
    // Four characters are replaced: tab, line feed, DEL and U+0085, which is the two bytes c2 85
    // in UTF-8.
    QTest::newRow("control characters") << QString::fromUtf8("x\ty\nz\x7f\xc2\x85") << "x_y_z__";
    QTest::newRow("78 CJK characters stay") << cjk78 << cjk78;
    QTest::newRow("81 CJK characters are cut to 78") << QString(81, QChar(0x738B)) << cjk78;
    // An emoji is two QChars and four UTF-8 bytes. 58 of them make 232 bytes and a 59th would make
    // 236, so the cut has to count bytes and stop between whole characters.
    QTest::newRow("4-byte characters are not split")
        << QString::fromUtf8("😀").repeated(70) << QString::fromUtf8("😀").repeated(58);
    // The letter and its combining accent make three bytes, and 78 pairs fill 234. A cut between
    // the two would leave a bare letter at the end.
    QTest::newRow("accents stay with their letter")
        << QString::fromUtf8("e\xcc\x81").repeated(90) << QString::fromUtf8("e\xcc\x81").repeated(78);
}

void TestReport::nameComponentFitsAFileName() {
    QFETCH(QString, name);
    QFETCH(QString, component);
    QCOMPARE(nameComponent(name), component);
    const QString path = reportFileName(QStringLiteral("20230507093015"), name);
    QCOMPARE(path, QStringLiteral("./reports/20230507093015-") + component + QStringLiteral(".docx"));
    // Counted in UTF-8 bytes, not in QChars, because common Linux file systems limit a name to 255
    // bytes.
    QVERIFY(QFileInfo(path).fileName().toUtf8().size() <= 255);
}

// The page shows the report date and the golden copy holds the whole page, so a row's making time
// and its golden file belong together. Changing one means renewing the other.
void TestReport::reportHoldsEveryValueAndBothCharts_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("sex");
    QTest::addColumn<QString>("golden");
    QTest::addColumn<QDateTime>("made");
    QTest::newRow("Chinese") << "zh_CN" << QStringLiteral("女") << "report-document.expected.txt"
                             << kMakingTime;
    QTest::newRow("English") << "en_US"
                             << "Female"
                             << "report-document-en.expected.txt" << kMakingTime.addDays(1);
}

void TestReport::reportHoldsEveryValueAndBothCharts() {
    QFETCH(QString, language);
    QFETCH(QString, sex);
    QFETCH(QString, golden);
    QFETCH(QDateTime, made);
    // The language has to be set before getReport, since the wording of the page depends on it.
    QVERIFY(useProgramCatalog(language));
    WorkDir work;
    ManualClock clock(made);
    PatientDetails info = patient();
    info.sex = sex;
    const ReportResult r = getReport(info, sampleRecord(), clock);
    QVERIFY2(r.ok, qPrintable(r.error));
    // The report number is the making time cut to seconds: 9 May 2023 at 09:30:15.400 gives
    // 20230509093015.
    const QString sn = made.toString(QStringLiteral("yyyyMMddHHmmss"));
    QCOMPARE(r.sn, sn);
    // The angle brackets and quotes of the name become underscores in the file name while the
    // ampersand stays; inside the document the golden copy expects the name as typed.
    QCOMPARE(r.path, "./reports/" + sn + "-A&B _x_ _q_.docx");
    QCOMPARE(fp_report(), r.path);
    QCOMPARE(filesIn("reports"), QStringList{sn + "-A&B _x_ _q_.docx"}); // no temporary left

    const std::optional<ZipFiles> files = readZipFile(r.path);
    QVERIFY(files);
    const QByteArray xml = entry(*files, "word/document.xml");
    // A placeholder that was not filled would still show its opening braces.
    QVERIFY(!xml.contains("{{"));
    // Every value in its place: the whole page as text against the golden copy.
    QStringList expected = QString::fromUtf8(readFile(kData + golden)).split('\n');
    // Empty paragraphs are dropped on both sides, as is the blank after the golden file's last
    // line break. Spacing is thus not compared, but the order of the texts is.
    expected.removeAll(QString());
    QStringList got = paragraphs(xml);
    got.removeAll(QString());
    // With this variable set, the page is printed one paragraph to a line, the form in which the
    // golden copies are stored.
    if (!qEnvironmentVariableIsEmpty("TAVLIN_PRINT_REPORT_TEXT")) {
        qInfo().noquote() << got.join('\n');
    }
    QCOMPARE(got, expected);

    // Both charts at their exact sizes, each pointing at its own JPEG.
    const QRegularExpression extent(QStringLiteral("<wp:extent cx=\"(\\d+)\" cy=\"(\\d+)\"/>"));
    QStringList extents;
    for (auto it = extent.globalMatch(QString::fromUtf8(xml)); it.hasNext();) {
        const auto m = it.next();
        extents.append(m.captured(1) + "x" + m.captured(2));
    }
    // The extents are in EMU, 360000 to a centimetre: 17.9 cm by 3.8 cm and 17.9 cm by 2.4 cm.
    // They come in document order, so swapped charts would fail.
    QCOMPARE(extents, (QStringList{"6444000x1368000", "6444000x864000"}));
    QStringList sizes;
    for (const auto& [name, data] : *files) {
        if (name.startsWith("word/media/")) {
            const QSize s = jpegSize(data);
            sizes.append(QStringLiteral("%1x%2").arg(s.width()).arg(s.height()));
        }
    }
    // Pixel sizes in the order the pictures stand in the zip. They differ in height, which tells
    // the two charts apart.
    QCOMPARE(sizes, (QStringList{"2000x500", "2000x360"}));
    // The charts also stay in the working directory under these names, at the size that went into
    // the document.
    QCOMPARE(jpegSize(readFile("pdj.jpg")), QSize(2000, 500));
    QCOMPARE(jpegSize(readFile("fj.jpg")), QSize(2000, 360));
    QVERIFY(m_errors.isEmpty());
}

// Covers two ways to meet a number already in use: a second report within the same second, and a
// file that lies on disk before the report is made.
void TestReport::sameSecondNeverOverwrites() {
    WorkDir work;
    ManualClock clock(kMakingTime);
    const ReportResult first = getReport(patient(QStringLiteral("王小红")), sampleRecord(), clock);
    QVERIFY2(first.ok, qPrintable(first.error));
    const QByteArray firstBytes = readFile(first.path);

    // 15.400 s plus 0.3 s is 15.700 s, so the clock alone would give the same number again.
    clock.set(kMakingTime.addMSecs(300)); // still the same second
    RawData other = sampleRecord();
    // A different score makes the second document differ from the first, so an overwrite would
    // show in the byte comparison.
    other.PA = 9.9;
    const ReportResult second = getReport(patient(QStringLiteral("王小红")), other, clock);
    QVERIFY2(second.ok, qPrintable(second.error));
    // The number itself has to change, not just the file name, because the report is identified by
    // it.
    QVERIFY(second.sn != first.sn);
    QCOMPARE(fp_report(), second.path);
    QCOMPARE(readFile(first.path), firstBytes);

    // A report of that number already on disk (an earlier run) is not replaced either.
    clock.set(QDateTime(QDate(2023, 5, 7), QTime(10, 0, 0)));
    // The name is exactly the one the clock would produce for this patient, so getReport has to
    // move on by one second to 20230507100001.
    QFile old(reportFileName("20230507100000", QStringLiteral("王小红")));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("earlier report");
    old.close();
    const ReportResult third = getReport(patient(QStringLiteral("王小红")), other, clock);
    QVERIFY2(third.ok, qPrintable(third.error));
    QCOMPARE(third.sn, QStringLiteral("20230507100001"));
    QCOMPARE(readFile(old.fileName()), QByteArray("earlier report"));
    // Four files: the first and second report, the hand-made one and the third report.
    QCOMPARE(filesIn("reports").size(), 4);
}

// Starts with fj.jpg stale and pdj.jpg absent. The stale bytes are no JPEG and would measure 0x0,
// so the sizes checked at the end prove that both charts were drawn for this record.
void TestReport::missingChartIsDrawnAnew() {
    WorkDir work;
    QFile old("fj.jpg");
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("an old chart of another patient");
    old.close();
    ManualClock clock(kMakingTime);
    const ReportResult r = getReport(patient(), sampleRecord(), clock);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(jpegSize(readFile("pdj.jpg")), QSize(2000, 500));
    QCOMPARE(jpegSize(readFile("fj.jpg")), QSize(2000, 360));
}

void TestReport::failureLeavesNoDocument_data() {
    QTest::addColumn<QString>("fault");
    // Tells how far the work got before it failed. Bad or missing dates stop it before drawing,
    // while template and folder faults show up after the charts are done.
    QTest::addColumn<bool>("chartsDrawn");
    QTest::newRow("unreadable check date") << "date" << false;
    QTest::newRow("missing template") << "template" << true;
    QTest::newRow("template is not a document") << "broken" << true;
    QTest::newRow("template claims 4 GiB + 16 bytes") << "crafted" << true;
    QTest::newRow("missing reports folder") << "folder" << true;
    QTest::newRow("chart cannot be written") << "chart" << false;
    QTest::newRow("no dates given") << "no dates" << false;
}

// A good report is made first, so that there is a document, a chart and a last path which the
// failing second one could damage. Each row then brings in one fault and expects those to be as
// before, apart from charts that were redrawn.
void TestReport::failureLeavesNoDocument() {
    QFETCH(QString, fault);
    QFETCH(bool, chartsDrawn);
    WorkDir work;
    ManualClock clock(kMakingTime);
    const ReportResult before = getReport(patient(), sampleRecord(), clock);
    QVERIFY2(before.ok, qPrintable(before.error));
    const QStringList reportsBefore = filesIn("reports");
    // Mark the charts so that a redraw shows.
    QVERIFY(QFile::remove("pdj.jpg"));
    QFile marker("pdj.jpg");
    QVERIFY(marker.open(QIODevice::WriteOnly));
    // These bytes are no JPEG, so pdj.jpg has a picture size again only if the failing call
    // redraws it.
    marker.write("old");
    marker.close();

    PatientDetails info = patient();
    if (fault == "date") {
        // Well formed, but February has no 30th day.
        info.checkDate = "2023/02/30";
    } else if (fault == "template") {
        // No catalog is set in this test, and reports are then made from the Chinese template.
        QVERIFY(QFile::remove("TAVLINTemplate.docx"));
    } else if (fault == "broken") {
        QFile f("TAVLINTemplate.docx");
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("not a zip");
    } else if (fault == "crafted") {
        // A template handed to a clinic whose document part claims 4 GiB + 16 bytes.
        const std::optional<DocxTemplate> shipped = DocxTemplate::load("TAVLINTemplate.docx");
        QVERIFY(shipped);
        QVector<CraftedEntry> entries;
        for (const QString& name : shipped->partNames()) {
            // The real name and content of each part are kept, so the claimed size of the main
            // part is the one thing wrong with this template.
            entries.append({name, shipped->part(name), false, {}, {}, {}});
            if (name == "word/document.xml") {
                // (4 << 30) + 16 is 4294967312, which cut to 32 bits would read as a harmless 16.
                // The quint64 operand keeps the shift itself from overflowing an int.
                entries.last().claimedSize = (quint64{4} << 30) + 16;
            }
        }
        QFile f("TAVLINTemplate.docx");
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(craftZip(entries));
    } else if (fault == "folder") {
        QVERIFY(QDir("reports").removeRecursively());
    } else if (fault == "no dates") {
        info.checkDate.clear();
        info.deliveryDate.clear();
    } else if (fault == "chart") {
        QVERIFY(QFile::remove("fj.jpg"));
        QVERIFY(QDir().mkdir("fj.jpg")); // a folder where the chart must go
    }
    // A minute later the number would be 20230509093115, so a document left by the failing call
    // would appear as a new file in the list.
    clock.set(kMakingTime.addSecs(60));
    const ReportResult r = getReport(info, sampleRecord(), clock);
    QVERIFY(!r.ok);
    QVERIFY(r.sn.isEmpty() && r.path.isEmpty()); // nothing of a previous report to pick up
    QVERIFY(!r.error.isEmpty());
    // The last report's path still names the good report.
    QCOMPARE(fp_report(), before.path);
    // The failure is logged once, not again at each level it passes through.
    QCOMPARE(m_errors.size(), 1);
    // The chart row is special: pdj.jpg is drawn before fj.jpg fails, so the first chart is new
    // although the row says the charts were not both drawn.
    QCOMPARE(!jpegSize(readFile("pdj.jpg")).isEmpty(), chartsDrawn || fault == "chart");
    // In the folder row the test itself removed the folder, so there is no earlier list to compare
    // with.
    if (fault != "folder") {
        QCOMPARE(filesIn("reports"), reportsBefore);
    }
}

void TestReport::renderedPageHasTextAndPictures_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("sex");
    QTest::addColumn<QStringList>("texts");
    // The expected date is that of the making time, 9 May, and not the check date of 7 May. Its
    // form depends on the language.
    QTest::newRow("Chinese") << "zh_CN" << QStringLiteral("王小红") << QStringLiteral("女")
                             << QStringList{QStringLiteral("王小红"), QStringLiteral("盆底康复训练"),
                                            QStringLiteral("2023 年 05 月 09 日")};
    QTest::newRow("English") << "en_US" << QStringLiteral("Anna Li") << QStringLiteral("Female")
                             << QStringList{"Anna Li", "Female", "Pelvic floor rehabilitation", "2023/05/09"};
}

// LibreOffice's rendering of a report with the widest values: one page, every value whole on
// one line, both pictures; an English operator's page holds no Chinese.
void TestReport::renderedPageHasTextAndPictures() {
    QFETCH(QString, language);
    QFETCH(QString, name);
    QFETCH(QString, sex);
    QFETCH(QStringList, texts);
    PatientDetails info = patient(name);
    info.sex = sex;
    const QString soffice = QStandardPaths::findExecutable("soffice");
    if (soffice.isEmpty()) {
        QSKIP("LibreOffice (soffice) is not installed");
    }
    QVERIFY(useProgramCatalog(language));
    WorkDir work;
    ManualClock clock(kMakingTime);
    const RawData record = largestRecord();
    const ReportResult r = getReport(info, record, clock);
    QVERIFY2(r.ok, qPrintable(r.error));

    // A profile of its own keeps this run apart from a LibreOffice already open for the same user,
    // which would otherwise take over the call.
    QTemporaryDir profile;
    QProcess lo;
    lo.start(soffice, {"--headless", "--norestore", "-env:UserInstallation=file://" + profile.path(),
                       "--convert-to", "pdf", "--outdir", "pdf", r.path});
    QVERIFY(lo.waitForFinished(240000));
    QCOMPARE(lo.exitCode(), 0);
    const QString pdf = "pdf/" + QFileInfo(r.path).completeBaseName() + ".pdf";
    // The exit code alone does not prove that a PDF was written, so the file is looked for and
    // LibreOffice's own message is shown when it is absent.
    QVERIFY2(QFile::exists(pdf), lo.readAllStandardError().constData());

    if (!qEnvironmentVariableIsEmpty("TAVLIN_KEEP_REPORT_PDF")) {
        const QString keep = qEnvironmentVariable("TAVLIN_KEEP_REPORT_PDF");
        // QFile::copy does not overwrite, so an earlier kept PDF has to go first.
        QFile::remove(keep + "." + language + ".pdf");
        QFile::copy(pdf, keep + "." + language + ".pdf");
    }

    QProcess text;
    // -layout keeps texts on one printed line together, which the search for whole values needs;
    // "-" sends the text to standard output.
    text.start("pdftotext", {"-layout", pdf, "-"});
    QVERIFY(text.waitForFinished(60000));
    const QString page = QString::fromUtf8(text.readAllStandardOutput());
    // 67 is the number of days from delivery to check with the default dates.
    for (const QString& expected : texts + QStringList{r.sn, QStringLiteral("67")}) {
        QVERIFY2(page.contains(expected), qPrintable(expected));
    }
    // A value broken over two lines of its cell is not found whole.
    for (const ScoreField& field : kScoreFields) {
        const QString value = formatNumber(scoreValue(record, field));
        const QString code = QString::fromLatin1(field.code.data(), static_cast<int>(field.code.size()));
        // The look-arounds refuse a digit or a point on either side, so 254 is not found inside
        // 2540 or 254.1. A count of exactly one also rules out a value printed twice.
        const QRegularExpression whole(
            QStringLiteral("(?<![\\d.])%1(?![\\d.])").arg(QRegularExpression::escape(value)));
        QVERIFY2(page.count(whole) == 1, qPrintable(QStringLiteral("%1 %2 in:\n%3").arg(code, value, page)));
    }
    QVERIFY(!page.contains("{{"));
    if (language == "en_US") {
        const QRegularExpressionMatch han = QRegularExpression(QStringLiteral("\\p{Han}+")).match(page);
        // One Chinese character left in the English page is enough to fail, and the message shows
        // the text found.
        QVERIFY2(!han.hasMatch(), qPrintable(han.captured()));
    }
    // pdftotext ends each page with a form feed, so their number is the number of pages.
    QCOMPARE(page.count(QChar('\f')), 1); // one page

    QProcess images;
    images.start("pdfimages", {"-list", pdf});
    QVERIFY(images.waitForFinished(60000));
    const QStringList rows =
        QString::fromUtf8(images.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // LibreOffice may resample the pictures; their proportions stay those of the charts.
    QVector<double> ratios;
    for (const QString& row : rows.mid(2)) { // two heading lines
        const QStringList cols = row.simplified().split(' ');
        // Columns 3 and 4 of the pdfimages list are width and height. Missing columns would give 0
        // / 0, which is NaN and fails the comparisons below.
        ratios.append(cols.value(3).toDouble() / cols.value(4).toDouble());
    }
    QCOMPARE(ratios.size(), 2);
    // The expected ratios are 4.0 here and about 5.56 for the second chart, far enough apart that
    // 0.05 of tolerance cannot confuse them.
    QVERIFY(std::abs(ratios[0] - 2000.0 / 500) < 0.05);
    QVERIFY(std::abs(ratios[1] - 2000.0 / 360) < 0.05);
}

void TestReport::remadeReportEqualsTheOriginal_data() {
    QTest::addColumn<QString>("language");
    QTest::newRow("Chinese") << "zh_CN";
    QTest::newRow("English") << "en_US";
}

// A report made again from its recording, without a device and at another time, is the same
// document: every part, pictures included, byte for byte.
void TestReport::remadeReportEqualsTheOriginal() {
    QFETCH(QString, language);
    QVERIFY(useProgramCatalog(language));
    WorkDir work;
    const QByteArray recording = deviceRecording();
    // The first report is made from the replayed recording, so both documents start from the same
    // device data.
    const std::optional<RawData> record = replayRecording(recording);
    QVERIFY(record);
    ManualClock clock(kMakingTime);
    const ReportResult original = getReport(patient(), *record, clock);
    QVERIFY2(original.ok, qPrintable(original.error));
    const std::optional<ZipFiles> originalFiles = readZipFile(original.path);
    QVERIFY(originalFiles);
    const QByteArray workingChart = readFile("pdj.jpg");

    // No clock is passed, only the original number. The date shown on the page must therefore
    // follow from that number, or the parts would differ.
    const ReportResult again = remakeReport(patient(), recording, original.sn, "reports/again.docx");
    QVERIFY2(again.ok, qPrintable(again.error));
    QCOMPARE(again.sn, original.sn);
    const std::optional<ZipFiles> againFiles = readZipFile("reports/again.docx");
    QVERIFY(againFiles);
    QCOMPARE(againFiles->size(), originalFiles->size());
    for (int i = 0; i < originalFiles->size(); ++i) {
        // Names are compared position by position, so the order of the parts in the zip has to
        // match as well.
        QCOMPARE(againFiles->at(i).first, originalFiles->at(i).first);
        QVERIFY2(againFiles->at(i).second == originalFiles->at(i).second,
                 qPrintable(againFiles->at(i).first));
    }
    // Over the original itself; the working charts and the last report stay the last report's.
    QVERIFY(remakeReport(patient(), recording, original.sn, original.path).ok);
    // Compares names and contents of the parts, not the bytes of the zip file itself.
    QVERIFY(readZipFile(original.path) == againFiles);
    QCOMPARE(readFile("pdj.jpg"), workingChart);
    QCOMPARE(fp_report(), original.path);
    QVERIFY(m_errors.isEmpty());
}

void TestReport::failedRemakeKeepsTheDocument_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("damaged recording") << "recording";
    QTest::newRow("recording of no data") << "no data";
    QTest::newRow("not a report number") << "sn";
    QTest::newRow("unreadable check date") << "date";
    QTest::newRow("missing template") << "template";
}

// The target already exists with known content. Whichever step fails, that content has to survive,
// because a remake writes over a document the clinic may still need.
void TestReport::failedRemakeKeepsTheDocument() {
    QFETCH(QString, fault);
    WorkDir work;
    QFile old("reports/kept.docx");
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("the report as it was");
    old.close();
    QByteArray recording = deviceRecording();
    QString sn = QStringLiteral("20230509093015");
    PatientDetails info = patient();
    if (fault == "recording") {
        // Cutting ten bytes off the end leaves a recording that is incomplete.
        recording.chop(10);
    } else if (fault == "no data") {
        // This recording is well formed but holds nothing except the end line, so the failure has
        // to come from the lack of data and not from decoding.
        recording = encodeRecording("END\r\n");
    } else if (fault == "sn") {
        sn = QStringLiteral("20231309093015"); // month 13
    } else if (fault == "date") {
        info.checkDate = "2023/02/30";
    } else {
        QVERIFY(QFile::remove("TAVLINTemplate.docx"));
    }
    const ReportResult r = remakeReport(info, recording, sn, "reports/kept.docx");
    QVERIFY(!r.ok);
    QVERIFY(!r.error.isEmpty());
    QCOMPARE(m_errors.size(), 1);
    QCOMPARE(readFile("reports/kept.docx"), QByteArray("the report as it was"));
    // The list includes hidden files, so a temporary document left beside the kept one would be
    // noticed.
    QCOMPARE(filesIn("reports"), QStringList{"kept.docx"});
}

// Three layouts with two records each give six rows. "earlier" is not a language but stands for
// the older template, which the test puts in place itself.
void TestReport::scoresReadBackFromDocuments_data() {
    QTest::addColumn<QString>("layout");
    QTest::addColumn<RawData>("record");
    for (const char* layout : {"zh_CN", "en_US", "earlier"}) {
        // Every value different, so a score read from a neighbour's cell shows.
        QTest::addRow("%s, widest values", layout) << layout << largestRecord();
        // AS as the real 0.0 of a dump without it.
        QTest::addRow("%s, no AS line", layout) << layout << sampleRecord();
    }
}

void TestReport::scoresReadBackFromDocuments() {
    QFETCH(QString, layout);
    QFETCH(RawData, record);
    WorkDir work;
    // The earlier template replaces the Chinese file, and no catalog is set, so getReport picks it
    // up under the usual name.
    if (layout == "earlier") {
        QVERIFY(installEarlierTemplate());
    } else {
        QVERIFY(useProgramCatalog(layout));
    }
    ManualClock clock(kMakingTime);
    const ReportResult r = getReport(patient(), record, clock);
    QVERIFY2(r.ok, qPrintable(r.error));
    const std::optional<ScoreSet> scores = scoresFromDocument(r.path);
    QVERIFY(scores);
    for (std::size_t i = 0; i < kScoreFields.size(); ++i) {
        // Score is a variant, and its comparison looks at the kind first: a whole 14 read back as
        // the real 14.0 would fail here.
        QVERIFY2((*scores)[i] == scoreValue(record, kScoreFields[i]), kScoreFields[i].code.data());
    }
    // Stored as text and read back, kinds included.
    QVERIFY(scoresFromTexts(scoreTexts(*scores)) == scores);
    QStringList shifted = scoreTexts(*scores);
    // Moves the first text to the end, which leaves the count right but shifts the others down by
    // one. The whole third score then stands second, where a real is expected, and the set is
    // refused.
    shifted.move(0, 16);
    QVERIFY(!scoresFromTexts(shifted));
    // One text short is refused as well, rather than filled up.
    QVERIFY(!scoresFromTexts(scoreTexts(*scores).mid(1)));
}

void TestReport::scoresUnavailable_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("document gone") << "gone";
    QTest::newRow("not a document") << "garbage";
    QTest::newRow("template never filled") << "template";
    QTest::newRow("value edited to text") << "value";
    QTest::newRow("whole score written as a real") << "kind";
    QTest::newRow("label beside a value changed") << "label";
    QTest::newRow("score table twice") << "twice";
}

// Nothing rather than a guess.
void TestReport::scoresUnavailable() {
    QFETCH(QString, fault);
    WorkDir work;
    ManualClock clock(kMakingTime);
    const ReportResult r = getReport(patient(), largestRecord(), clock);
    QVERIFY2(r.ok, qPrintable(r.error));
    // Shows that the untouched document can be read, so a refusal further down is due to the edit
    // alone.
    QVERIFY(scoresFromDocument(r.path));
    const QString path = "reports/edited.docx";
    // Starts at 1 so that faults which do not go through the `edit` helper pass the check near the
    // end.
    int found = 1; // how often the edited text stood in the document
    // Replaces text in the main part and records how often it occurred. The callers include the
    // angle brackets, so a whole text is matched and not part of a longer number.
    const auto edit = [&](const QByteArray& from, const QByteArray& to) {
        return editDocument(r.path, path, [&](QByteArray xml) {
            found = static_cast<int>(xml.count(from));
            return xml.replace(from, to);
        });
    };
    if (fault == "gone") {
        // nothing at `path`
    } else if (fault == "garbage") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A zip keeps its directory at the end, so the first 2000 bytes alone are not a readable
        // document.
        f.write(readFile(r.path).left(2000));
    } else if (fault == "template") {
        // The table and its labels are there, but placeholders stand where the scores belong.
        QVERIFY(QFile::copy("TAVLINTemplate.docx", path));
    } else if (fault == "value") {
        QVERIFY(edit(">6553.5<", ">6553.5 (?)<"));
    } else if (fault == "kind") {
        // The number is the same, but the score must be whole and ".0" marks a real.
        QVERIFY(edit(">255<", ">255.0<"));
    } else if (fault == "label") {
        // The value beside it is untouched, so this row passes only if the labels are checked too.
        QVERIFY(edit(">PD<", ">PX<"));
    } else {
        QVERIFY(editDocument(r.path, path, [](QByteArray xml) {
            // Finds the second table and its end; 8 is the length of "</w:tbl>". The copy goes in
            // right behind the original, which leaves two equal score tables and no way to say
            // which one counts.
            const int from = xml.indexOf("<w:tbl>", xml.indexOf("<w:tbl>") + 1);
            const int to = xml.indexOf("</w:tbl>", from) + 8;
            return xml.insert(to, xml.mid(from, to - from));
        }));
    }
    // If the searched text were missing, the document would be unedited, and if it occurred more
    // often, more than the intended spot would have changed.
    QCOMPARE(found, 1);
    QVERIFY(!scoresFromDocument(path));
}

void TestReport::storedScoreCells_data() {
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("cells"); // null: unavailable
    const QStringList written = scoreTexts(scoresOf(sampleRecord()));
    // Takes a copy of the good texts and changes a single one, so each row differs from a readable
    // set in one place.
    const auto with = [&written](int field, const QString& text) {
        QStringList texts = written;
        texts[field] = text;
        return texts;
    };
    const QString asWritten = written.join(',');
    QTest::newRow("as the report writes them") << written << asWritten;
    // Surplus zeros are accepted but not passed on: "4.70" comes out as 4.7, and "014" below as
    // 14.
    QTest::newRow("trailing zero") << with(0, "4.70") << asWritten;
    QTest::newRow("leading zero of a real") << with(0, "04.7") << asWritten;
    QTest::newRow("leading zero of a whole") << with(2, "014") << asWritten;
    // Sixteen digits are one more than a double is sure to keep, yet the value is 1007.53 and is
    // written that way.
    QTest::newRow("sixteen digits") << with(1, "1007.530000000000") << asWritten;
    QTest::newRow("real ending in .0") << with(0, "4.0") << with(0, "4.0").join(',');
    // Field 15 is AS, which may be whole or real, so "0.0" is kept as it stands.
    QTest::newRow("AS as the real 0.0") << with(15, "0.0") << with(15, "0.0").join(',');
    QTest::newRow("zero whole") << with(2, "0") << with(2, "0").join(',');
    // A null QString stands for a refused set; the test asks isNull() to tell it from text.
    QTest::newRow("whole score as a real") << with(2, "14.0") << QString();
    QTest::newRow("real score without point") << with(0, "5") << QString();
    QTest::newRow("empty text") << with(0, "") << QString();
    QTest::newRow("sign") << with(0, "-4.7") << QString();
    QTest::newRow("exponent") << with(0, "4e1") << QString();
    // The texts are joined with commas, so this one splits into two and the set appears to have
    // eighteen.
    QTest::newRow("comma inside") << with(0, "4,7") << QString();
    QTest::newRow("sixteen texts") << written.mid(1) << QString();
    QTest::newRow("eighteen texts") << written + QStringList{"1"} << QString();
}

// The export's shortcut: the texts joined, as cells, without reading numbers where they stand
// as the report writes them.
void TestReport::storedScoreCells() {
    QFETCH(QStringList, texts);
    QFETCH(QString, cells);
    const std::optional<QByteArray> got = scoreCellsFromJoined(texts.join(','));
    // Checked before the content, because value_or below would make a refusal look like an empty
    // result.
    QCOMPARE(got.has_value(), !cells.isNull());
    QCOMPARE(got.value_or(QByteArray()), cells.toLatin1());
}

// Random texts, mostly numbers with surplus zeros and up to seventeen digits each side: the
// shortcut gives what reading each text and writing its value gives.
void TestReport::storedScoreCellsAsReadTextByText() {
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    QRandomGenerator random(20240611);
    const auto digits = [&random](int most) {
        QString text;
        // The upper bound of bounded() is exclusive, so the length runs from 1 to `most`.
        const int n = random.bounded(1, most + 1);
        for (int i = 0; i < n; ++i) {
            // Zeros are favoured: a third of the digits are forced to 0 and a tenth of the rest
            // fall on it, together 40 percent. This yields many leading and trailing zeros.
            text += QChar(u'0' + (random.bounded(3) == 0 ? 0 : random.bounded(10)));
        }
        return text;
    };
    const QStringList written = scoreTexts(scoresOf(largestRecord()));
    for (int round = 0; round < 20000; ++round) {
        QStringList texts = written;
        // The field is drawn without regard to its kind, so whole texts also land in real fields
        // and the other way round.
        const int field = random.bounded(static_cast<int>(kScoreFields.size()));
        switch (random.bounded(4)) {
        case 0:
            // Twenty digits can exceed 18446744073709551615, the largest quint64, so overflow is
            // among the cases.
            texts[field] = digits(20);
            break;
        case 1:
            texts[field] = digits(9) + '.' + digits(9);
            break;
        case 2:
            // Up to 36 digits, more than a double can tell apart, so the text has to be shortened
            // to what the value really is.
            texts[field] = digits(18) + '.' + digits(18);
            break;
        default:
            // One of five characters stands between the digits: a point, which may be valid, or a
            // comma, dash, blank or line break.
            texts[field] = digits(3) + QString(".,- \n").at(random.bounded(5)) + digits(3);
            break;
        }
        // The slow way serves as the reference: read the texts, write the values again and join
        // them. A set that cannot be read must be refused by the shortcut too.
        const std::optional<ScoreSet> read = scoresFromTexts(texts);
        const std::optional<QByteArray> expected =
            read ? std::optional(scoreTexts(*read).join(',').toLatin1()) : std::nullopt;
        QVERIFY2(scoreCellsFromJoined(texts.join(',')) == expected, qPrintable(texts[field]));
    }
}

QTEST_MAIN(TestReport)
// A report made for a visit shows its details, and they are read back from the document through
// the template it was made from (so that a report made before they were kept is made again as
// it was). A delivery after the check (a record of an earlier version) leaves the days after
// delivery empty, in the document and read back, and is logged by patient ID only.
void TestReport::visitReadBackFromDocument_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("delivery");
    QTest::addColumn<QString>("days"); // as the document shows them
    for (const char* language : {"zh_CN", "en_US"}) {
        QTest::addRow("%s, 67 days after delivery", language) << language << "2023/03/01"
                                                              << "67";
        QTest::addRow("%s, delivery on the check day", language) << language << "2023/05/07"
                                                                 << "0";
        // From 7 May to 17 June is 41 days, so the plain difference would be -41.
        QTest::addRow("%s, delivery after the check", language) << language << "2023/06/17"
                                                                << "";
    }
}

void TestReport::visitReadBackFromDocument() {
    QFETCH(QString, language);
    QFETCH(QString, delivery);
    QFETCH(QString, days);
    QVERIFY(useProgramCatalog(language));
    WorkDir work;
    ManualClock clock(kMakingTime);
    const PatientDetails made = patient(QStringLiteral("Trash A"), QStringLiteral("2023/05/07"), delivery);
    const ReportResult r = getReport(made, sampleRecord(), clock);
    QVERIFY2(r.ok, qPrintable(r.error));
    const QStringList texts =
        paragraphs(entry(readZipFile(r.path).value_or(ZipFiles{}), "word/document.xml"));
    // The negative count must not reach the page in this or any other paragraph.
    QVERIFY(texts.filter(QStringLiteral("-41")).isEmpty());
    QVERIFY(!texts.filter(QStringLiteral("Trash A")).isEmpty());

    const std::optional<PatientDetails> read = visitFromDocument(r.path, r.sn);
    QVERIFY(read);
    QCOMPARE(read->name, made.name);
    QCOMPARE(read->sex, made.sex);
    QCOMPARE(read->age, made.age);
    QCOMPARE(read->checkDate, made.checkDate);
    // Where the page shows no days, the delivery date comes back empty instead of being guessed.
    QCOMPARE(read->deliveryDate, days.isEmpty() ? QString() : made.deliveryDate);
    QCOMPARE(read->userid, made.userid);
    // The visit was made with a note and other information, yet both come back empty: this way
    // back does not deliver them, and callers must not expect them.
    QVERIFY(read->note.isEmpty() && read->otherInfo.isEmpty());

    const QStringList logged = m_warnings.filter(QStringLiteral("delivery date after the check date"));
    // One warning for a delivery after the check and none for the other rows, the check day itself
    // included.
    QCOMPARE(logged.size(), days.isEmpty() ? 1 : 0);
    for (const QString& line : logged) {
        QVERIFY(line.contains(made.userid));
        QVERIFY(!line.contains(made.name));
    }
    // Another report's number, a document of no report and a missing file give nothing.
    QCOMPARE(visitFromDocument(r.path, QStringLiteral("20200101000000")).has_value(), false);
    QCOMPARE(visitFromDocument(QStringLiteral(TAVLIN_APP_DIR "/TAVLINTemplate.docx"), r.sn).has_value(),
             false);
    QCOMPARE(visitFromDocument(QStringLiteral("reports/missing.docx"), r.sn).has_value(), false);
    // The refusals above are ordinary answers and are not logged as errors.
    QVERIFY(m_errors.isEmpty());
}

#include "test_report.moc"
