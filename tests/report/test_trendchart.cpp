// The progress chart: date positions, score axes and date labels as numbers, the layout of a
// long history measured with the real fonts, and the drawing on an image and in a PDF.
#include "report/trendchart.h"

#include "programcatalog.h"

#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace tavlin;
using namespace tavlin::test;

namespace {

const QDateTime kFirst(QDate(2023, 3, 1), QTime(9, 0, 0));

QVector<QDateTime> daysAfterFirst(const QVector<int>& days) {
    QVector<QDateTime> out;
    for (const int d : days) {
        out.append(kFirst.addDays(d));
    }
    return out;
}

ScoreSet scoresWith(quint64 phase, double total) {
    RawData r;
    r.PS = phase;
    r.FS = phase + 1;
    r.SS = phase + 2;
    r.ES = phase + 3;
    r.AS = quint64{phase + 4};
    r.TS = total;
    return scoresOf(r);
}

// A long rehabilitation: visits a few days to a few weeks apart, the schemes mixed, and one old
// report whose scores could not be read back.
QVector<TrendVisit> history(int count, int withoutScores = -1) {
    QVector<TrendVisit> visits;
    int day = 0;
    for (int i = 0; i < count; ++i) {
        day += 1 + (i * 7) % 23;
        TrendVisit v;
        v.made = kFirst.addDays(day).addSecs(i * 600);
        v.fast = i % 3 == 0;
        if (i != withoutScores) {
            v.scores = scoresWith(static_cast<quint64>(20 + i % 60), 30.0 + 0.6 * i);
        }
        visits.append(v);
    }
    return visits;
}

bool anyMeet(const QVector<QRectF>& boxes) {
    for (int i = 0; i < boxes.size(); ++i) {
        for (int j = i + 1; j < boxes.size(); ++j) {
            if (boxes[i].intersects(boxes[j])) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

class TestTrendChart : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { setCatalog(nullptr); }

    void visitPositionsFollowTheCalendar_data() {
        QTest::addColumn<QVector<int>>("days");
        QTest::addColumn<double>("inset");
        QTest::addColumn<QVector<double>>("xs");
        QTest::newRow("uneven") << QVector<int>{0, 6, 30} << 0.0 << QVector<double>{100, 160, 400};
        QTest::newRow("inset at both ends")
            << QVector<int>{0, 6, 30} << 5.0 << QVector<double>{105, 163, 395};
        QTest::newRow("out of order") << QVector<int>{30, 0, 15} << 0.0 << QVector<double>{400, 100, 250};
        QTest::newRow("one visit in the middle") << QVector<int>{12} << 5.0 << QVector<double>{250};
        QTest::newRow("same moment twice") << QVector<int>{3, 3} << 0.0 << QVector<double>{250, 250};
        QTest::newRow("none") << QVector<int>{} << 0.0 << QVector<double>{};
    }
    void visitPositionsFollowTheCalendar() {
        QFETCH(QVector<int>, days);
        QFETCH(double, inset);
        QFETCH(QVector<double>, xs);
        const QVector<double> got = visitXs(daysAfterFirst(days), 100, 400, inset);
        QCOMPARE(got.size(), xs.size());
        for (int i = 0; i < xs.size(); ++i) {
            QVERIFY2(std::abs(got[i] - xs[i]) < 1e-9, qPrintable(QString::number(got[i])));
        }
    }

    // Visits of one day are told apart by their time, on the chart's axis as in the table.
    void visitsOfOneDayShowTheirTime() {
        const QDate day(2025, 1, 10);
        const QVector<TrendVisit> visits{{QDateTime(day, QTime(9, 0)), true, std::nullopt},
                                         {QDateTime(day, QTime(11, 30)), true, std::nullopt},
                                         {QDateTime(day.addDays(40), QTime(8, 0)), false, std::nullopt}};
        QCOMPARE(visitLabel(visits, 0), QStringLiteral("2025/01/10 09:00"));
        QCOMPARE(visitLabel(visits, 1), QStringLiteral("2025/01/10 11:30"));
        QCOMPARE(visitLabel(visits, 2), QStringLiteral("2025/02/19"));
        // Alone on the axis, both labels of the day are there and apart.
        const TrendLayout l = layoutTrend(visits.mid(0, 2), QSizeF(900, 700), 96);
        QStringList texts;
        for (const PlacedText& label : l.xLabels) {
            texts << label.text;
        }
        QCOMPARE(texts, (QStringList{"2025/01/10 09:00", "2025/01/10 11:30"}));
    }

    void scoreAxisCoversAndSpaces_data() {
        QTest::addColumn<QVector<double>>("values");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("gap");
        QTest::addColumn<QVector<double>>("ticks");
        QTest::newRow("total in a tall panel")
            << QVector<double>{54.2, 61.0, 88.5} << 300.0 << 20.0 << QVector<double>{0, 20, 40, 60, 80, 100};
        QTest::newRow("phase in a short panel")
            << QVector<double>{14, 60} << 60.0 << 18.0 << QVector<double>{0, 50, 100};
        QTest::newRow("one tick step between labels")
            << QVector<double>{3} << 200.0 << 18.0 << QVector<double>{0, 1, 2, 3};
        QTest::newRow("all zero") << QVector<double>{0, 0} << 100.0 << 18.0 << QVector<double>{0, 1};
        QTest::newRow("no values") << QVector<double>{} << 100.0 << 18.0 << QVector<double>{0, 1};
        QTest::newRow("not a number ignored")
            << QVector<double>{std::nan(""), 40} << 100.0 << 18.0 << QVector<double>{0, 10, 20, 30, 40};
    }
    void scoreAxisCoversAndSpaces() {
        QFETCH(QVector<double>, values);
        QFETCH(double, height);
        QFETCH(double, gap);
        QFETCH(QVector<double>, ticks);
        const ValueAxis axis = scoreAxis(values, height, gap);
        QCOMPARE(axis.ticks, ticks);
        QVERIFY(axis.range.lo < 0 && axis.range.hi >= ticks.last());
        for (const double v : values) {
            QVERIFY(!(v > axis.range.hi));
        }
        QVERIFY(height * axis.step / axis.range.span() >= gap);
    }

    void labelsNeverTouch_data() {
        QTest::addColumn<QVector<double>>("lefts"); // boxes 30 wide, 10 high, on one line
        QTest::addColumn<QVector<int>>("shown");
        QTest::newRow("room for all") << QVector<double>{0, 40, 80} << QVector<int>{0, 1, 2};
        QTest::newRow("every other") << QVector<double>{0, 20, 40, 60, 80} << QVector<int>{0, 2, 4};
        QTest::newRow("last displaces its neighbour") << QVector<double>{0, 40, 60} << QVector<int>{0, 2};
        QTest::newRow("last never displaces the first") << QVector<double>{0, 10} << QVector<int>{0};
        QTest::newRow("crowded") << QVector<double>{0, 5, 10, 15, 20, 25, 30, 35, 40, 200}
                                 << QVector<int>{0, 7, 9};
        QTest::newRow("one") << QVector<double>{7} << QVector<int>{0};
    }
    void labelsNeverTouch() {
        QFETCH(QVector<double>, lefts);
        QFETCH(QVector<int>, shown);
        QVector<QRectF> boxes;
        for (const double x : lefts) {
            boxes.append(QRectF(x, 0, 30, 10));
        }
        QCOMPARE(pickSpacedLabels(boxes, 4.0), shown);
    }

    // A hundred visits measured with the fonts the drawing uses, on a screen-sized image and on
    // an A4 page at 300 dpi.
    void layoutOfALongHistory_data() {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<double>("dpi");
        QTest::newRow("window") << QSizeF(1200, 800) << 96.0;
        QTest::newRow("A4 at 300 dpi") << QSizeF(2480, 3508) << 300.0;
        QTest::newRow("small window") << QSizeF(520, 420) << 96.0;
    }
    void layoutOfALongHistory() {
        QFETCH(QSizeF, size);
        QFETCH(double, dpi);
        QVERIFY(useProgramCatalog("en_US"));
        constexpr int kCount = 100;
        constexpr int kUnreadable = 40;
        const QVector<TrendVisit> visits = history(kCount, kUnreadable);
        const TrendLayout l = layoutTrend(visits, size, dpi);
        if (!qEnvironmentVariableIsEmpty("TAVLIN_KEEP_TREND_PNG")) {
            drawTrendImage(visits, size.toSize(), dpi)
                .save(qEnvironmentVariable("TAVLIN_KEEP_TREND_PNG") + "." + QTest::currentDataTag() + ".png");
        }
        const QRectF canvas(QPointF(0, 0), size);

        // Phase names only, the total first; never a unit.
        QStringList titles;
        for (const TrendPanel& p : l.panels) {
            titles.append(p.title);
        }
        QCOMPARE(titles, (QStringList{"Total score", "Pre-rest", "Fast twitch", "Slow twitch", "Endurance",
                                      "Post-rest"}));

        // Panels one under another, inside the canvas, the total's the tallest.
        QVector<QRectF> plots;
        for (const TrendPanel& p : l.panels) {
            QVERIFY(canvas.contains(p.plot));
            plots.append(p.plot);
        }
        QVERIFY(!anyMeet(plots));
        QVERIFY(std::abs(l.panels[0].plot.height() - 2 * l.panels[1].plot.height()) < 1e-6);

        // Positions by date: the gaps between visits keep the calendar's proportions.
        QCOMPARE(l.xs.size(), kCount);
        const double pxPerSecond =
            (l.xs.last() - l.xs.first()) / visits.first().made.secsTo(visits.last().made);
        for (int i = 1; i < kCount; ++i) {
            const double expected = pxPerSecond * visits[i - 1].made.secsTo(visits[i].made);
            QVERIFY(std::abs((l.xs[i] - l.xs[i - 1]) - expected) < 1e-6);
        }

        // Dates: the first and the last shown, none touching another, all on the canvas.
        QVERIFY(l.xLabels.size() >= 2);
        QCOMPARE(l.xLabels.first().text, visits.first().made.toString("yyyy/MM/dd"));
        QCOMPARE(l.xLabels.last().text, visits.last().made.toString("yyyy/MM/dd"));
        QVERIFY(!anyMeet(l.xLabelBoxes));
        for (const QRectF& box : l.xLabelBoxes) {
            QVERIFY(canvas.contains(box));
            QVERIFY(box.top() > l.panels.last().plot.bottom());
        }

        const QFontMetricsF fm([&] {
            QFont f(chartFontFamily());
            f.setPixelSize(static_cast<int>(std::lround(9.0 * dpi / 72.0)));
            return f;
        }());
        for (const TrendPanel& p : l.panels) {
            // Tick labels of a panel, a line of text each, apart from one another.
            QVector<QRectF> tickBoxes;
            for (const PlacedText& t : p.yTicks) {
                QVERIFY(t.anchor.y() >= p.plot.top() - 1e-6 && t.anchor.y() <= p.plot.bottom() + 1e-6);
                tickBoxes.append(QRectF(0, t.anchor.y() - fm.height() / 2, 10, fm.height()));
            }
            QVERIFY2(tickBoxes.size() >= 2 && !anyMeet(tickBoxes), qPrintable(p.title));

            // One marker per visit with scores, of its scheme; the unreadable one breaks the line.
            QCOMPARE(p.points.size(), kCount - 1);
            int fast = 0;
            for (const TrendPoint& point : p.points) {
                QVERIFY(point.visit != kUnreadable);
                QCOMPARE(point.marker == Marker::Fast, visits[point.visit].fast);
                QVERIFY(p.plot.contains(point.at));
                fast += point.marker == Marker::Fast ? 1 : 0;
            }
            QCOMPARE(fast, (kCount + 2) / 3); // every third visit is fast; the 40th is not one
            QCOMPARE(p.lines.size(), 2);
            QCOMPARE(p.lines[0].size(), kUnreadable);
        }
        // The value scale: the last visit's total on its axis.
        const TrendPanel& total = l.panels[0];
        const double last = scoreNumber(*visits.last().scores, "TS");
        const double expectedY =
            total.plot.bottom() - (last - total.y.range.lo) / total.y.range.span() * total.plot.height();
        QVERIFY(std::abs(total.points.last().at.y() - expectedY) < 1e-6);
    }

    // The image as a reader sees it: a filled square for standard, a hollow circle for fast.
    void imageTellsTheSchemesApart() {
        const QVector<TrendVisit> visits = history(12);
        const QSize size(1200, 800);
        const QImage image = drawTrendImage(visits, size, 96);
        QCOMPARE(image.size(), size);
        if (!qEnvironmentVariableIsEmpty("TAVLIN_KEEP_TREND_PNG")) {
            image.save(qEnvironmentVariable("TAVLIN_KEEP_TREND_PNG"));
        }
        const TrendLayout l = layoutTrend(visits, QSizeF(size), 96);
        const QColor marker(31, 73, 89);
        for (const TrendPoint& point : l.panels[0].points) {
            const QColor centre = image.pixelColor(point.at.toPoint());
            if (point.marker == Marker::Fast) {
                QCOMPARE(centre, QColor(Qt::white));
            } else {
                QCOMPARE(centre, marker);
            }
        }
        QCOMPARE(drawTrendImage({}, QSize(300, 200), 96).pixelColor(5, 5), QColor(Qt::white));
    }

    // The same drawing on a PDF page, with the texts as text.
    void printsToPdf() {
        if (QStandardPaths::findExecutable("pdftotext").isEmpty()) {
            QSKIP("pdftotext (poppler-utils) is not installed");
        }
        QVERIFY(useProgramCatalog("en_US"));
        const QVector<TrendVisit> visits = history(30);
        QTemporaryDir dir;
        const QString pdf = dir.filePath("trend.pdf");
        {
            QPdfWriter writer(pdf);
            writer.setResolution(300);
            writer.setPageSize(QPageSize(QPageSize::A4));
            writer.setPageOrientation(QPageLayout::Landscape);
            drawTrend(writer, visits);
        }
        QProcess text;
        text.start("pdftotext", {"-layout", pdf, "-"});
        QVERIFY(text.waitForFinished(60000));
        const QString page = QString::fromUtf8(text.readAllStandardOutput());
        for (const QString& expected :
             {QStringLiteral("Total score"), QStringLiteral("Post-rest"),
              QStringLiteral("Fast EMG assessment"), visits.last().made.toString("yyyy/MM/dd")}) {
            QVERIFY2(page.contains(expected), qPrintable(expected + " in:\n" + page));
        }
    }
};

QTEST_MAIN(TestTrendChart)
#include "test_trendchart.moc"
