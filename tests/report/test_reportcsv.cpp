// The reports as CSV: quoting by RFC 4180, the file against its golden copy byte for byte, and
// the file as LibreOffice Calc reads it, names in any script intact.
#include "report/reportcsv.h"

#include "base/text.h"

#include "devicefakes.h"
#include "zipfiles.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <pugixml.hpp>

using namespace tavlin;
using namespace tavlin::test;

namespace {

// Both the byte comparison and the LibreOffice test read this file, so both judge the same bytes.
// TAVLIN_TEST_DATA has to be a string literal, since it is joined to the path at compile time.
const QString kGolden = QStringLiteral(TAVLIN_TEST_DATA "/report/reports.expected.csv");

ScoreSet someScores(quint64 phaseScore, double total) {
    return scoresOf(typicalScores(phaseScore, total));
}

// A name that needs quoting, one in Chinese, one with accents, two a spreadsheet would run as
// formulas, and a report whose scores could not be read back.
QVector<ReportRow> rows() {
    // Same scores as the first row except entry 15, a whole number. Naming quint64 picks the
    // integer alternative of the variant; the LibreOffice test expects it in column 5 + 15 = 20.
    ScoreSet withAs = someScores(14, 54.2);
    withAs[15] = quint64{100};
    // The golden copy holds these rows in this order, so a change here needs a new golden copy.
    // The line counts in fileMatchesGoldenCopy also depend on there being six rows with no line
    // break in a field.
    return {
        {"230301101530", QStringLiteral("Li, \"Anna\""), "20230509093015", "2023/05/09 09:30:15",
         QStringLiteral("快速肌电评估"), someScores(14, 54.2)},
        {"230301101530", QStringLiteral("Li, \"Anna\""), "20230816150002", "2023/08/16 15:00:02",
         QStringLiteral("标准肌电评估"), withAs},
        {"230412080000", QStringLiteral("王小红"), "20230420101010", "2023/04/20 10:10:10",
         QStringLiteral("标准肌电评估"), std::nullopt},
        {"230501090000", QStringLiteral("Zoë Éloïse Ñúñez"), "20230502090000", "2023/05/02 09:00:00",
         QStringLiteral("快速肌电评估"), someScores(14, 54.2)},
        {"230601090000", QStringLiteral("=1+1"), "20230602090000", "2023/06/02 09:00:00",
         QStringLiteral("快速肌电评估"), someScores(14, 54.2)},
        {"230701090000", QStringLiteral("=HYPERLINK(\"http://x\",\"y\")"), "20230702090000",
         "2023/07/02 09:00:00", QStringLiteral("快速肌电评估"), someScores(14, 54.2)},
    };
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    // A file that cannot be opened gives an empty array, so a missing golden copy shows up as a
    // failed comparison.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The cells of the first sheet of an ODS file: text as shown for strings, the value for numbers.
QVector<QStringList> sheetCells(const QString& ods) {
    const std::optional<ZipFiles> files = readZipFile(ods);
    if (!files) {
        return {};
    }
    const QByteArray xml = entry(*files, "content.xml");
    pugi::xml_document doc;
    // pugixml drops text made up of white space by default; parse_ws_pcdata keeps it, so a cell
    // holding just spaces does not read as empty.
    doc.load_buffer(xml.constData(), static_cast<size_t>(xml.size()),
                    pugi::parse_default | pugi::parse_ws_pcdata);
    QVector<QStringList> out;
    for (const pugi::xpath_node& row : doc.select_nodes("//table:table[1]/table:table-row")) {
        QStringList cells;
        for (const pugi::xml_node& cell : row.node().children("table:table-cell")) {
            // ODS stores a run of equal neighbouring cells once, with a count. The run is expanded
            // below so that list positions stay column numbers: an empty cell with count 3 becomes
            // three entries. No count means 1.
            const int repeat = std::max(1, cell.attribute("table:number-columns-repeated").as_int(1));
            QString value;
            // The shown text of a number may be rounded by the cell's format, so the stored value
            // is taken instead.
            if (QLatin1String(cell.attribute("office:value-type").value()) == QLatin1String("float")) {
                value = QString::fromUtf8(cell.attribute("office:value").value());
            } else {
                // Each line of a cell is a paragraph of its own; a cell without paragraphs gives
                // an empty string.
                QStringList lines;
                for (const pugi::xml_node& p : cell.children("text:p")) {
                    lines.append(QString::fromUtf8(p.child_value()));
                }
                value = lines.join('\n');
            }
            for (int i = 0; i < repeat; ++i) {
                cells.append(value);
            }
        }
        // Empty cells at the end of a row are filler. Without them the size of a row tells where
        // its data ends, which the check for 5 or 22 cells relies on.
        while (!cells.isEmpty() && cells.last().isEmpty()) {
            cells.removeLast();
        }
        out.append(cells);
    }
    return out;
}

} // namespace

// The tests widen step by step: one field, the whole file as bytes, then the file as a spreadsheet
// reads it. The last starts from the golden copy, not from reportCsv, so it speaks for the current
// output just as long as fileMatchesGoldenCopy passes.
class TestReportCsv : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this first, then fieldQuoting once per row. The column names and types must
    // match the QFETCH lines there.
    void fieldQuoting_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain") << "Anna Li"
                               << "Anna Li";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("Chinese") << QStringLiteral("王小红") << QStringLiteral("王小红");
        QTest::newRow("spaces kept, not quoted") << " a b "
                                                 << " a b ";
        QTest::newRow("comma") << "Li, Anna"
                               << "\"Li, Anna\"";
        QTest::newRow("quotes doubled") << "say \"hi\""
                                        << "\"say \"\"hi\"\"\"";
        // One quote becomes two by doubling, and the enclosing pair makes four.
        QTest::newRow("lone quote") << "\""
                                    << "\"\"\"\"";
        QTest::newRow("LF") << "a\nb"
                            << "\"a\nb\"";
        QTest::newRow("CR") << "a\rb"
                            << "\"a\rb\"";
        QTest::newRow("semicolon and apostrophe need nothing") << "a;b'c"
                                                               << "a;b'c";
        // What a spreadsheet would run as a formula is kept as text by an apostrophe.
        QTest::newRow("= formula") << "=1+1"
                                   << "'=1+1";
        // The apostrophe belongs to the text, so it stands inside the enclosing quotes.
        QTest::newRow("= link, quoted") << "=HYPERLINK(\"http://x\",\"y\")"
                                        << "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"";
        QTest::newRow("+ formula") << "+1+1"
                                   << "'+1+1";
        QTest::newRow("- formula") << "-2+3"
                                   << "'-2+3";
        QTest::newRow("@ function") << "@SUM(A1)"
                                    << "'@SUM(A1)";
        // A tab calls for the apostrophe but not for quotes; the CR below calls for both.
        QTest::newRow("tab first") << "\t=1"
                                   << "'\t=1";
        QTest::newRow("CR first, quoted") << "\r=1"
                                          << "\"'\r=1\"";
        QTest::newRow("- alone") << "-"
                                 << "'-";
        QTest::newRow("= later needs nothing") << "a=1"
                                               << "a=1";
        // Plain numbers cannot run; a negative one stays a number.
        QTest::newRow("negative number") << "-1.5"
                                         << "-1.5";
        QTest::newRow("signed whole number") << "+12"
                                             << "+12";
        QTest::newRow("number with exponent is not plain") << "-1e5"
                                                           << "'-1e5";
    }
    void fieldQuoting() {
        QFETCH(QString, text);
        QFETCH(QString, field);
        QCOMPARE(csvCell(text), field);
    }

    // Byte order mark, header, CRLF, quoting, number forms, empty cells for unavailable scores.
    void fileMatchesGoldenCopy() {
        const QByteArray csv = reportCsv(rows());
        // The variable holds the path to write to. The file is closed at the end of this block,
        // before the comparison reads the golden copy, so naming the golden copy itself renews it
        // and passes in the same run.
        if (!qEnvironmentVariableIsEmpty("TAVLIN_WRITE_GOLDEN_CSV")) {
            QFile out(qEnvironmentVariable("TAVLIN_WRITE_GOLDEN_CSV"));
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(csv);
        }
        QCOMPARE(csv, readFile(kGolden));
        // These checks do not lean on the golden copy, so they also catch one that was renewed
        // from wrong output.
        QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
        // One header and six rows make 7 line ends; the equal count of LF below shows that none
        // stands without its CR.
        QCOMPARE(csv.count("\r\n"), 7);
        QCOMPARE(csv.count('\n'), 7);
    }

    void libreOfficeReadsEveryCell() {
        const QString soffice = QStandardPaths::findExecutable("soffice");
        if (soffice.isEmpty()) {
            QSKIP("LibreOffice (soffice) is not installed");
        }
        QTemporaryDir dir;
        // A profile of its own keeps the run apart from the user's settings and from a LibreOffice
        // already open.
        QTemporaryDir profile;
        const QString csvPath = dir.filePath("reports.csv");
        QVERIFY(QFile::copy(kGolden, csvPath));
        QProcess lo;
        // Comma, double quote, UTF-8, from line 1: the choices of LibreOffice's import dialog.
        lo.start(soffice,
                 {"-env:UserInstallation=" + QUrl::fromLocalFile(profile.path()).toString(), "--headless",
                  "--infilter=CSV:44,34,76,1", "--convert-to", "ods", "--outdir", dir.path(), csvPath});
        QVERIFY(lo.waitForFinished(120000));
        const QString ods = dir.filePath("reports.ods");
        // The converter's exit code is not looked at; the output file, named after the input,
        // decides.
        QVERIFY2(QFile::exists(ods), lo.readAllStandardError().constData());

        const QVector<QStringList> cells = sheetCells(ods);
        const QVector<ReportRow> expected = rows();
        // This must come before any indexing: a failed QCOMPARE leaves the test, so an unreadable
        // sheet never reaches cells[0].
        QCOMPARE(cells.size(), expected.size() + 1);
        QCOMPARE(cells[0], csvHeader());
        // Formula-like names are text with the apostrophe shown, not a result or a link.
        const QHash<QString, QString> shown{
            {"=1+1", "'=1+1"}, {"=HYPERLINK(\"http://x\",\"y\")", "'=HYPERLINK(\"http://x\",\"y\")"}};
        for (int r = 0; r < expected.size(); ++r) {
            const ReportRow& row = expected[r];
            const QStringList& got = cells[r + 1];
            QCOMPARE(got.value(0), row.userid);
            QCOMPARE(got.value(1), shown.value(row.name, row.name));
            QCOMPARE(got.value(2), row.sn);
            QCOMPARE(got.value(3), row.date);
            QCOMPARE(got.value(4), row.project);
            // Five describing columns plus 17 scores make 22.
            QCOMPARE(got.size(), row.scores ? 22 : 5);
            // Testing row.scores in the condition keeps a row without scores from being
            // dereferenced.
            for (int i = 0; row.scores && i < 17; ++i) {
                const double want =
                    std::visit([](auto v) { return static_cast<double>(v); }, (*row.scores)[i]);
                // QCOMPARE allows doubles a tiny relative difference, so the last digits of a
                // converted value do not matter.
                QCOMPARE(got.value(5 + i).toDouble(), want);
            }
        }
    }
};

// QProcess works with the core application this sets up, so no display is needed.
QTEST_GUILESS_MAIN(TestReportCsv)
#include "test_reportcsv.moc"
