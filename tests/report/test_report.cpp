// The report document end to end in a temporary working directory: dates, file names, the
// saved DOCX with its values and pictures, failures that must not lose or overwrite anything,
// and the page as LibreOffice renders it.
#include "report/myreport.h"

#include "base/log.h"
#include "workingdir.h"
#include "zipfiles.h"

#include <QDirIterator>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <pugixml.hpp>

#include <cmath>

using namespace tavlin;
using namespace tavlin::test;

namespace {

const QString kData = QStringLiteral(TAVLIN_TEST_DATA "/report/");
const QString kTemplate = QStringLiteral(TAVLIN_APP_DIR "/TAVLINTemplate.docx");
const QDateTime kMakingTime(QDate(2023, 5, 7), QTime(9, 30, 15, 400));

QVector<double> trace(int n, double lo, double hi, double period) {
    QVector<double> v(n);
    for (int k = 0; k < n; ++k) {
        v[k] = lo + (hi - lo) * (0.5 + 0.5 * std::sin(k / period)) * (0.6 + 0.4 * std::sin(k / 97.0));
    }
    return v;
}

RawData sampleRecord() {
    RawData r;
    r.PA = 47 / 10.0;
    r.PD = 100753 / 100.0;
    r.PS = 14;
    r.FM = 386 / 10.0;
    r.FU = 42 / 100.0;
    r.FR = 75 / 100.0;
    r.FS = 17;
    r.SA = 215 / 10.0;
    r.SD = 18 / 100.0;
    r.SS = 16;
    r.EA = 178 / 10.0;
    r.ED = 400 / 100.0;
    r.ES = 12;
    r.AA = 52 / 10.0;
    r.AD = 5 / 100.0; // AS left at its real default 0.0
    r.TS = 542 / 10.0;
    r.EMGP = trace(1500, 2, 60, 6);
    r.EMGF = trace(1500, 1, 18, 11);
    return r;
}

QStringList patient(const QString& name = QStringLiteral("A&B <x> \"q\""),
                    const QString& check = "2023/05/07", const QString& delivery = "2023/03/01") {
    return {name, QStringLiteral("女"), "29", check, delivery, "note", "other", "230301101530"};
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList filesIn(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

QSize jpegSize(const QByteArray& bytes) {
    QBuffer buf;
    buf.setData(bytes);
    QImageReader reader(&buf, "jpeg");
    return reader.read().size();
}

// Paragraph texts of a document part, tables included.
QStringList paragraphs(const QByteArray& xml) {
    pugi::xml_document doc;
    doc.load_buffer(xml.constData(), static_cast<size_t>(xml.size()),
                    pugi::parse_default | pugi::parse_ws_pcdata_single);
    QStringList out;
    for (const pugi::xpath_node& p : doc.select_nodes("//w:p")) {
        QString text;
        for (const pugi::xpath_node& t : p.node().select_nodes(".//w:t")) {
            text += QString::fromUtf8(t.node().text().get());
        }
        out.append(text);
    }
    return out;
}

// A temporary working directory holding the template and ./reports.
class WorkDir : public test::WorkingDir {
public:
    WorkDir() : WorkingDir({}, {QStringLiteral("reports")}) {
        copyIn(kTemplate, QStringLiteral("TAVLINTemplate.docx"));
    }
};

} // namespace

class TestReport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void deliveryDaysBetweenDates_data();
    void deliveryDaysBetweenDates();
    void nameComponentFitsAFileName_data();
    void nameComponentFitsAFileName();
    void reportHoldsEveryValueAndBothCharts();
    void sameSecondNeverOverwrites();
    void missingChartIsDrawnAnew();
    void failureLeavesNoDocument_data();
    void failureLeavesNoDocument();
    void renderedPageHasTextAndPictures();

private:
    QStringList m_errors;
};

void TestReport::initTestCase() {
    QVERIFY2(QFile::exists(kTemplate), "the template is zipped by the build");
    log::setSink([this](log::Level level, const QString& entry) {
        if (level >= log::Level::Error) {
            m_errors.append(entry);
        }
    });
}

void TestReport::cleanup() {
    m_errors.clear();
}

void TestReport::deliveryDaysBetweenDates_data() {
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("delivery");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("days");
    QTest::newRow("worked example") << "2023/05/07"
                                    << "2023/03/01" << true << qint64{67};
    QTest::newRow("swapped") << "2023/03/01"
                             << "2023/05/07" << true << qint64{-67};
    QTest::newRow("same day") << "2023/05/07"
                              << "2023/05/07" << true << qint64{0};
    QTest::newRow("leap year February") << "2024/03/01"
                                        << "2024/02/28" << true << qint64{2};
    QTest::newRow("common year February") << "2023/03/01"
                                          << "2023/02/28" << true << qint64{1};
    QTest::newRow("across a year") << "2024/01/02"
                                   << "2023/12/30" << true << qint64{3};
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
    const QString cjk78 = QString(78, QChar(0x738B));
    QTest::newRow("Chinese name") << "王小红"
                                  << "王小红";
    QTest::newRow("letters and spaces") << "Anna Maria Li"
                                        << "Anna Maria Li";
    QTest::newRow("path separators") << "../A/B\\C"
                                     << ".._A_B_C";
    QTest::newRow("characters Windows forbids") << "a:*?\"<>|b"
                                                << "a_______b";
    QTest::newRow("control characters") << QString::fromUtf8("x\ty\nz\x7f\xc2\x85") << "x_y_z__";
    QTest::newRow("78 CJK characters stay") << cjk78 << cjk78;
    QTest::newRow("81 CJK characters are cut to 78") << QString(81, QChar(0x738B)) << cjk78;
    QTest::newRow("4-byte characters are not split")
        << QString::fromUtf8("😀").repeated(70) << QString::fromUtf8("😀").repeated(58);
    QTest::newRow("accents stay with their letter")
        << QString::fromUtf8("e\xcc\x81").repeated(90) << QString::fromUtf8("e\xcc\x81").repeated(78);
}

void TestReport::nameComponentFitsAFileName() {
    QFETCH(QString, name);
    QFETCH(QString, component);
    QCOMPARE(nameComponent(name), component);
    const QString path = reportFileName(QStringLiteral("20230507093015"), name);
    QCOMPARE(path, QStringLiteral("./reports/20230507093015-") + component + QStringLiteral(".docx"));
    QVERIFY(QFileInfo(path).fileName().toUtf8().size() <= 255);
}

void TestReport::reportHoldsEveryValueAndBothCharts() {
    WorkDir work;
    ManualClock clock(kMakingTime);
    const ReportResult r = getReport(patient(), sampleRecord(), clock);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.sn, QStringLiteral("20230507093015"));
    QCOMPARE(r.path, QStringLiteral("./reports/20230507093015-A&B _x_ _q_.docx"));
    QCOMPARE(fp_report(), r.path);
    QCOMPARE(filesIn("reports"), QStringList{"20230507093015-A&B _x_ _q_.docx"}); // no temporary left

    const std::optional<ZipFiles> files = readZipFile(r.path);
    QVERIFY(files);
    const QByteArray xml = entry(*files, "word/document.xml");
    QVERIFY(!xml.contains("{{"));
    // Every value in its place: the whole page as text against the golden copy.
    QStringList expected = QString::fromUtf8(readFile(kData + "report-document.expected.txt")).split('\n');
    expected.removeAll(QString());
    QStringList got = paragraphs(xml);
    got.removeAll(QString());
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
    QCOMPARE(extents, (QStringList{"6444000x1368000", "6444000x864000"}));
    QStringList sizes;
    for (const auto& [name, data] : *files) {
        if (name.startsWith("word/media/")) {
            const QSize s = jpegSize(data);
            sizes.append(QStringLiteral("%1x%2").arg(s.width()).arg(s.height()));
        }
    }
    QCOMPARE(sizes, (QStringList{"2000x500", "2000x360"}));
    QCOMPARE(jpegSize(readFile("pdj.jpg")), QSize(2000, 500));
    QCOMPARE(jpegSize(readFile("fj.jpg")), QSize(2000, 360));
    QVERIFY(m_errors.isEmpty());
}

void TestReport::sameSecondNeverOverwrites() {
    WorkDir work;
    ManualClock clock(kMakingTime);
    const ReportResult first = getReport(patient(QStringLiteral("王小红")), sampleRecord(), clock);
    QVERIFY2(first.ok, qPrintable(first.error));
    const QByteArray firstBytes = readFile(first.path);

    clock.set(kMakingTime.addMSecs(300)); // still the same second
    RawData other = sampleRecord();
    other.PA = 9.9;
    const ReportResult second = getReport(patient(QStringLiteral("王小红")), other, clock);
    QVERIFY2(second.ok, qPrintable(second.error));
    QVERIFY(second.sn != first.sn);
    QCOMPARE(fp_report(), second.path);
    QCOMPARE(readFile(first.path), firstBytes);

    // A report of that number already on disk (an earlier run) is not replaced either.
    clock.set(QDateTime(QDate(2023, 5, 7), QTime(10, 0, 0)));
    QFile old(reportFileName("20230507100000", QStringLiteral("王小红")));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("earlier report");
    old.close();
    const ReportResult third = getReport(patient(QStringLiteral("王小红")), other, clock);
    QVERIFY2(third.ok, qPrintable(third.error));
    QCOMPARE(third.sn, QStringLiteral("20230507100001"));
    QCOMPARE(readFile(old.fileName()), QByteArray("earlier report"));
    QCOMPARE(filesIn("reports").size(), 4);
}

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
    QTest::addColumn<bool>("chartsDrawn");
    QTest::newRow("unreadable check date") << "date" << false;
    QTest::newRow("missing template") << "template" << true;
    QTest::newRow("template is not a document") << "broken" << true;
    QTest::newRow("missing reports folder") << "folder" << true;
    QTest::newRow("chart cannot be written") << "chart" << false;
    QTest::newRow("too few patient texts") << "short" << false;
}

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
    marker.write("old");
    marker.close();

    QStringList info = patient();
    if (fault == "date") {
        info[3] = "2023/02/30";
    } else if (fault == "template") {
        QVERIFY(QFile::remove("TAVLINTemplate.docx"));
    } else if (fault == "broken") {
        QFile f("TAVLINTemplate.docx");
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("not a zip");
    } else if (fault == "folder") {
        QVERIFY(QDir("reports").removeRecursively());
    } else if (fault == "short") {
        info = info.mid(0, 3);
    } else if (fault == "chart") {
        QVERIFY(QFile::remove("fj.jpg"));
        QVERIFY(QDir().mkdir("fj.jpg")); // a folder where the chart must go
    }
    clock.set(kMakingTime.addSecs(60));
    const ReportResult r = getReport(info, sampleRecord(), clock);
    QVERIFY(!r.ok);
    QVERIFY(r.sn.isEmpty() && r.path.isEmpty()); // nothing of a previous report to pick up
    QVERIFY(!r.error.isEmpty());
    QCOMPARE(fp_report(), before.path);
    QCOMPARE(m_errors.size(), 1);
    QCOMPARE(!jpegSize(readFile("pdj.jpg")).isEmpty(), chartsDrawn || fault == "chart");
    if (fault != "folder") {
        QCOMPARE(filesIn("reports"), reportsBefore);
    }
}

void TestReport::renderedPageHasTextAndPictures() {
    const QString soffice = QStandardPaths::findExecutable("soffice");
    if (soffice.isEmpty()) {
        QSKIP("LibreOffice (soffice) is not installed");
    }
    WorkDir work;
    ManualClock clock(kMakingTime);
    const ReportResult r = getReport(patient(QStringLiteral("王小红")), sampleRecord(), clock);
    QVERIFY2(r.ok, qPrintable(r.error));

    QTemporaryDir profile;
    QProcess lo;
    lo.start(soffice, {"--headless", "--norestore", "-env:UserInstallation=file://" + profile.path(),
                       "--convert-to", "pdf", "--outdir", "pdf", r.path});
    QVERIFY(lo.waitForFinished(240000));
    QCOMPARE(lo.exitCode(), 0);
    const QString pdf = "pdf/" + QFileInfo(r.path).completeBaseName() + ".pdf";
    QVERIFY2(QFile::exists(pdf), lo.readAllStandardError().constData());

    if (!qEnvironmentVariableIsEmpty("TAVLIN_KEEP_REPORT_PDF")) {
        QFile::copy(pdf, qEnvironmentVariable("TAVLIN_KEEP_REPORT_PDF"));
    }

    QProcess text;
    text.start("pdftotext", {"-layout", pdf, "-"});
    QVERIFY(text.waitForFinished(60000));
    const QString page = QString::fromUtf8(text.readAllStandardOutput());
    for (const QString& expected :
         {QStringLiteral("王小红"), r.sn, QStringLiteral("1007.53"), QStringLiteral("54.2"),
          QStringLiteral("67"), QStringLiteral("盆底康复训练")}) {
        QVERIFY2(page.contains(expected), qPrintable(expected));
    }
    QVERIFY(!page.contains("{{"));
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
        ratios.append(cols.value(3).toDouble() / cols.value(4).toDouble());
    }
    QCOMPARE(ratios.size(), 2);
    QVERIFY(std::abs(ratios[0] - 2000.0 / 500) < 0.05);
    QVERIFY(std::abs(ratios[1] - 2000.0 / 360) < 0.05);
}

QTEST_MAIN(TestReport)
#include "test_report.moc"
