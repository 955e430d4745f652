// Trace charts: the pure layout (ranges, ticks, label positions) and the decoded JPEG files.
#include "report/chart.h"

#include "base/i18n.h"
#include "programcatalog.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace tavlin;
using namespace tavlin::test;

namespace {

// The series is a sine wave of about 57 samples a period that starts half way between the bounds.
// It stays inside lo and hi, and n = 0 gives an empty series, which several rows rely on.
QVector<double> band(int n, double lo, double hi) {
    QVector<double> v(n);
    for (int k = 0; k < n; ++k) {
        // The factor runs from 0 to 1: band(1500, 500, 600) begins at 550, since sin(0) = 0, and
        // first peaks at k = 14 with about 599.99.
        v[k] = lo + (hi - lo) * (0.5 + 0.5 * std::sin(k / 9.0));
    }
    return v;
}

QVector<double> constant(int n, double value) {
    return QVector<double>(n, value);
}

// The three channel differences are added up, so the slight colour changes of JPEG compression and
// smoothed edges still count as the trace. White is 352 away and black 413, far beyond the 60
// allowed.
bool nearCadetBlue(QRgb c) {
    return std::abs(qRed(c) - 95) + std::abs(qGreen(c) - 158) + std::abs(qBlue(c) - 160) < 60;
}

// The limit lies below the trace colour: qGray of (95, 158, 160) is 136, so a pure trace pixel is
// not mistaken for an axis, a mark or text.
bool isDark(QRgb c) {
    return qGray(c) < 110;
}

// Any pixel of the box satisfying `pred`.
template <typename Pred> bool anyPixel(const QImage& img, const QRect& box, Pred pred) {
    // Clipping keeps pixel() within the image, where its coordinates must lie. A box wholly
    // outside, or a null image, leaves an empty rectangle; the loops then do not run and the
    // answer is false.
    const QRect r = box.intersected(img.rect());
    // bottom() and right() of a QRect are the last row and column inside it, hence the inclusive
    // bounds.
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            if (pred(img.pixel(x, y))) {
                return true;
            }
        }
    }
    return false;
}

// The box is centred on the nearest pixel and has odd sides: (100.4, 50.6) with dx = dy = 2 gives
// the 5 x 5 pixels from (98, 49). A dx of 0 leaves a single column.
QRect around(const QPointF& p, int dx, int dy) {
    return QRect(qRound(p.x()) - dx, qRound(p.y()) - dy, 2 * dx + 1, 2 * dy + 1);
}

QString describe(const QRectF& r) {
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// A file that is not recognised as JPEG gives a null image, so a caller that compares the size
// with the canvas also checks the format.
QImage decode(const QString& path) {
    QImageReader reader(path);
    if (reader.format() != "jpeg") {
        return {};
    }
    return reader.read();
}

} // namespace

// Qt Test runs the slots in the order declared here and calls a test once for each row of its
// _data slot. There are no members, so what one row could leave to the next is the message
// catalog, which phaseLabelsMeetNoOtherLabel sets and clears.
class TestChart : public QObject {
    Q_OBJECT
private slots:
    void plotAreaFromBottomFractions_data();
    void plotAreaFromBottomFractions();
    void yAxisCoversSamplesAndZero_data();
    void yAxisCoversSamplesAndZero();
    void timeMarksFollowTheSampleCount_data();
    void timeMarksFollowTheSampleCount();
    void phaseLabelsHangBelowZero_data();
    void phaseLabelsHangBelowZero();
    void phaseLabelPlacement_data();
    void phaseLabelPlacement();
    void phaseLabelsMeetNoOtherLabel_data();
    void phaseLabelsMeetNoOtherLabel();
    void savedJpegShowsTraceAxesAndLabels_data();
    void savedJpegShowsTraceAxesAndLabels();
    void redrawLeavesNoOldTrace();
    void unwritableFileIsReported_data();
    void unwritableFileIsReported();
    void chartFontDrawsChinese();
};

// The fractions count upwards from the lower edge, while pixels count downwards. The pelvic plot
// leaves 100 of 500 pixels below it and 25 above, so its top is y = 25; fractions read from the
// upper edge would put it at 100. The abdominal plot leaves 97.2 below and 10.8 above.
void TestChart::plotAreaFromBottomFractions_data() {
    QTest::addColumn<bool>("pelvic");
    QTest::addColumn<QSize>("canvas");
    QTest::addColumn<QRectF>("plot");
    QTest::newRow("pelvic floor") << true << QSize(2000, 500) << QRectF(200, 25, 1600, 375);
    QTest::newRow("abdominal") << false << QSize(2000, 360) << QRectF(200, 10.8, 1600, 252);
}

void TestChart::plotAreaFromBottomFractions() {
    QFETCH(bool, pelvic);
    QFETCH(QSize, canvas);
    QFETCH(QRectF, plot);
    const ChartKind& kind = pelvic ? pelvicFloorChart() : abdominalChart();
    QCOMPARE(kind.canvas, canvas);
    const QRectF got = plotRect(kind.canvas, kind.fractions);
    // Plot edges are fractions of the canvas, and a value such as 10.8 has no exact binary form,
    // so each side is compared with a small tolerance.
    QVERIFY2(
        std::abs(got.x() - plot.x()) < 1e-9 && std::abs(got.y() - plot.y()) < 1e-9 &&
            std::abs(got.width() - plot.width()) < 1e-9 && std::abs(got.height() - plot.height()) < 1e-9,
        qPrintable(
            QStringLiteral("got %1,%2 %3x%4").arg(got.x()).arg(got.y()).arg(got.width()).arg(got.height())));
}

void TestChart::yAxisCoversSamplesAndZero_data() {
    QTest::addColumn<QVector<double>>("samples");
    QTest::addColumn<QVector<double>>("expectedTicks"); // empty: only the invariants
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // With no samples there is no range to derive from the data. The axis must then be the same as
    // for zeros only: 0 to 1 in steps of 0.25.
    QTest::newRow("empty series") << QVector<double>{} << QVector<double>{0, 0.25, 0.5, 0.75, 1.0};
    QTest::newRow("all zero") << constant(1500, 0.0) << QVector<double>{0, 0.25, 0.5, 0.75, 1.0};
    // The axis starts at 0 although the samples lie far above it. The margin over 550 must stay
    // short of 600, so 400 is the last tick; in the next row the samples come to about 599.99 and
    // the margin brings in the tick at 600.
    QTest::newRow("all equal 550") << constant(800, 550.0) << QVector<double>{0, 200, 400};
    QTest::newRow("between 500 and 600") << band(1500, 500, 600) << QVector<double>{0, 200, 400, 600};
    QTest::newRow("small values") << band(700, 0, 0.37) << QVector<double>{};
    QTest::newRow("largest device value") << band(300, 0, 6553.5) << QVector<double>{};
    QTest::newRow("step of 2.5") << band(300, 0, 10) << QVector<double>{0, 2.5, 5, 7.5, 10};
    QTest::newRow("negative values") << band(300, -40, 15) << QVector<double>{};
    QTest::newRow("non-finite samples ignored")
        << QVector<double>{1, nan, 3, INFINITY, 2} << QVector<double>{};
}

void TestChart::yAxisCoversSamplesAndZero() {
    QFETCH(QVector<double>, samples);
    QFETCH(QVector<double>, expectedTicks);
    const ValueAxis axis = yAxisFor(samples);
    // Both bounds start at 0, so zero belongs to the expected range even when the samples lie on
    // one side of it. NaN and infinity are skipped here just as the axis has to skip them.
    double lo = 0.0;
    double hi = 0.0;
    for (const double v : samples) {
        if (std::isfinite(v)) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    QVERIFY(std::isfinite(axis.range.lo) && std::isfinite(axis.range.hi));
    QVERIFY2(axis.range.lo < lo && axis.range.hi > hi, "range must cover samples and 0 with a margin");
    QVERIFY(axis.ticks.size() >= 2);
    // Dividing by the power of ten leaves the leading figure of the step: 200 / 100 = 2, and 0.25
    // / 0.1 = 2.5. floor is needed for steps below 1, where the logarithm is negative: log10(0.25)
    // is about -0.6 and has to go to -1.
    const double mantissa = axis.step / std::pow(10.0, std::floor(std::log10(axis.step)));
    QVERIFY2(std::abs(mantissa - 1) < 1e-9 || std::abs(mantissa - 2) < 1e-9 ||
                 std::abs(mantissa - 2.5) < 1e-9 || std::abs(mantissa - 5) < 1e-9,
             qPrintable(QString::number(axis.step)));
    for (int i = 0; i < axis.ticks.size(); ++i) {
        QVERIFY(axis.ticks[i] >= axis.range.lo && axis.ticks[i] <= axis.range.hi);
        if (i > 0) {
            // The tolerance is a share of the step, so axes up to 0.37 and up to 6553.5 are judged
            // equally strictly.
            QVERIFY(std::abs(axis.ticks[i] - axis.ticks[i - 1] - axis.step) < axis.step * 1e-9);
        }
    }
    if (!expectedTicks.isEmpty()) {
        QCOMPARE(axis.ticks.size(), expectedTicks.size());
        for (int i = 0; i < expectedTicks.size(); ++i) {
            QVERIFY(std::abs(axis.ticks[i] - expectedTicks[i]) < 1e-9);
        }
    }
    // Labels: plain decimals with ASCII minus, never "-0".
    for (const double t : axis.ticks) {
        const QString label = tickLabel(t, axis.step);
        QVERIFY(!label.contains(QChar(0x2212)) && label != QLatin1String("-0") && !label.contains('e'));
        // Reading the label back shows that it has enough decimals for the step. With a step of
        // 0.25 a label "0.3" for the tick 0.25 would be off by 0.05, far more than the 0.00000025
        // allowed.
        QVERIFY(std::abs(label.toDouble() - t) < axis.step * 1e-6);
    }
}

void TestChart::timeMarksFollowTheSampleCount_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<double>("xHiAtLeast");
    // The sample count alone selects the set of marks: up to 700 samples take this one, 701 and
    // more take the other. A short recording still gets all six marks, because the time range does
    // not shrink with it.
    const QStringList fast{"0s", "30s", "50s", "1min30s", "1min50s", "2min20s"};
    const QStringList standard{"0s", "1min", "1min30s", "3min", "4min", "5min"};
    QTest::newRow("empty") << 0 << fast << 700.0;
    QTest::newRow("short fast, range still reaches 700") << 300 << fast << 700.0;
    QTest::newRow("700 is fast") << 700 << fast << 700.0;
    QTest::newRow("701 is standard") << 701 << standard << 1500.0;
    QTest::newRow("short standard reaches 1500") << 1000 << standard << 1500.0;
    // The last of 1600 samples has index 1599, so the range has to grow beyond the usual 1500 or
    // the end of the trace would be cut off.
    QTest::newRow("longer than 1500 keeps its tail") << 1600 << standard << 1599.0;
}

void TestChart::timeMarksFollowTheSampleCount() {
    QFETCH(int, count);
    QFETCH(QStringList, labels);
    QFETCH(double, xHiAtLeast);
    const ChartLayout l = layoutChart(pelvicFloorChart(), band(count, 0, 50));
    QStringList got;
    for (const PlacedText& t : l.xTicks) {
        got.append(t.text);
        // Every mark lies inside the plot, on the zero line.
        QVERIFY(t.anchor.x() >= l.plot.left() - 1e-9 && t.anchor.x() <= l.plot.right() + 1e-9);
        QCOMPARE(t.anchor.y(), l.origin.y());
    }
    QCOMPARE(got, labels);
    QVERIFY(l.x.hi >= xHiAtLeast);
    QVERIFY(l.x.lo <= 0.0);
    // The five phase names are present for any number of samples, even none, and their anchors lie
    // strictly inside the plot.
    QCOMPARE(l.phases.size(), 5);
    for (const PlacedText& p : l.phases) {
        QVERIFY(p.anchor.x() > l.plot.left() && p.anchor.x() < l.plot.right());
    }
}

// The height is in axis values, not pixels, and is minus a tenth of the distance between ticks:
// 200 gives -20 and 2.5 gives -0.25. The second row shows that neither the first nor the last tick
// decides it, only the distance.
void TestChart::phaseLabelsHangBelowZero_data() {
    QTest::addColumn<QVector<double>>("ticks");
    QTest::addColumn<double>("height");
    QTest::newRow("list starts at zero") << QVector<double>{0, 200, 400} << -20.0;
    QTest::newRow("list starts one step below") << QVector<double>{-200, 0, 200} << -20.0;
    QTest::newRow("fractional step") << QVector<double>{0, 2.5, 5} << -0.25;
}

void TestChart::phaseLabelsHangBelowZero() {
    QFETCH(QVector<double>, ticks);
    QFETCH(double, height);
    QCOMPARE(phaseLabelHeight(ticks), height);
}

void TestChart::phaseLabelPlacement_data() {
    // Labels 40 x 20 hanging from y 100 unless moved; a time label box spans y 95 to 130.
    QTest::addColumn<QVector<double>>("centres");
    // placePhaseLabels is called with a top of 100 and a spacing of 2. A row that has to clear a
    // time label ending at 130 therefore starts at 132, and a label pushed below a neighbour of
    // height 20 starts at 100 + 20 + 2 = 122.
    QTest::addColumn<QVector<QRectF>>("obstacles");
    QTest::addColumn<QVector<double>>("tops");
    const QVector<QRectF> timeLabel{QRectF(90, 95, 20, 35)};
    QTest::newRow("clear at the usual height")
        << QVector<double>{0, 200} << timeLabel << QVector<double>{100, 100};
    QTest::newRow("one meets a time label: the whole row moves below it")
        << QVector<double>{0, 100, 300} << timeLabel << QVector<double>{132, 132, 132};
    // The label centred on 131 starts at x = 111, one pixel right of the time label that ends at
    // 110. They do not overlap, but 1 is less than the spacing of 2.
    QTest::newRow("within the spacing counts as meeting")
        << QVector<double>{0, 131} << timeLabel << QVector<double>{132, 132};
    // The label at 30 spans 10 to 50 and meets the first one, which ends at 20, so it moves down.
    // The label at 60 starts at 40 and would meet only the one that has moved, so it keeps the
    // usual height.
    QTest::newRow("neighbours that meet: the later one a row further down")
        << QVector<double>{0, 30, 60, 200} << QVector<QRectF>{} << QVector<double>{100, 122, 100, 100};
}

void TestChart::phaseLabelPlacement() {
    QFETCH(QVector<double>, centres);
    QFETCH(QVector<QRectF>, obstacles);
    QFETCH(QVector<double>, tops);
    QVector<LabelSize> labels;
    for (const double c : centres) {
        // The box is given relative to the label's centre and top edge, so x = -20 with a width of
        // 40 puts it evenly around the centre.
        labels.append({c, QRectF(-20, 0, 40, 20)});
    }
    const QVector<QRectF> boxes = placePhaseLabels(labels, obstacles, 100.0, 2.0);
    QCOMPARE(boxes.size(), centres.size());
    for (int i = 0; i < boxes.size(); ++i) {
        QCOMPARE(boxes[i], QRectF(centres[i] - 20, tops[i], 40, 20));
    }
}

void TestChart::phaseLabelsMeetNoOtherLabel_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("pelvic");
    QTest::addColumn<int>("count");
    for (const char* language : {"zh_CN", "en_US"}) {
        for (const bool pelvic : {true, false}) {
            // The counts lie on both sides of 700 and 1500, where the set of time marks changes
            // and where the time range begins to grow; either shifts the labels against each
            // other.
            for (const int count : {300, 700, 701, 1500, 1800}) {
                QTest::addRow("%s %s %d samples", language, pelvic ? "pelvic" : "abdominal", count)
                    << QString::fromLatin1(language) << pelvic << count;
            }
        }
    }
}

// The boxes are measured with the fonts the chart is drawn with: every dark pixel under the
// tick marks lies in one of them, and no phase label box meets a time label or another one.
void TestChart::phaseLabelsMeetNoOtherLabel() {
    QFETCH(QString, language);
    QFETCH(bool, pelvic);
    QFETCH(int, count);
    QVERIFY2(useProgramCatalog(language), "the catalogs are compiled by the build");
    // A failed QVERIFY returns from the function at once, so the catalog is cleared by a scope
    // guard. Otherwise the tests that follow would run in the language of this row.
    const auto restore = qScopeGuard([] { setCatalog(nullptr); });
    const ChartKind& kind = pelvic ? pelvicFloorChart() : abdominalChart();
    const QVector<double> samples = band(count, 0, 50);
    const ChartLayout l = layoutChart(kind, samples);
    // The boxes are parallel to phases and xTicks and are indexed together below, so their counts
    // are settled first.
    QCOMPARE(l.phaseBoxes.size(), 5);
    QCOMPARE(l.xTickBoxes.size(), 6);
    // This shows that the catalog is in effect. Label widths depend on the language, and with
    // untranslated text both languages would measure the same thing.
    QCOMPARE(l.phases[1].text, language == "en_US" ? QStringLiteral("Fast twitch") : QStringLiteral("快肌"));

    const QRectF canvas(QPointF(0, 0), QSizeF(kind.canvas));
    for (int i = 0; i < l.phaseBoxes.size(); ++i) {
        const QRectF& box = l.phaseBoxes[i];
        QVERIFY2(canvas.contains(box), qPrintable(l.phases[i].text + describe(box)));
        QVERIFY(box.top() > l.origin.y());
        for (int j = 0; j < l.xTickBoxes.size(); ++j) {
            QVERIFY2(!box.intersects(l.xTickBoxes[j]),
                     qPrintable(l.phases[i].text + describe(box) + " meets " + l.xTicks[j].text +
                                describe(l.xTickBoxes[j])));
        }
        for (int j = i + 1; j < l.phaseBoxes.size(); ++j) {
            QVERIFY2(!box.intersects(l.phaseBoxes[j]),
                     qPrintable(l.phases[i].text + " meets " + l.phases[j].text));
        }
    }

    // The image is taken straight from the drawing and not from a JPEG file, so compression cannot
    // add dark pixels of its own.
    const QImage img = drawChart(kind, samples);
    const int top = qCeil(l.origin.y() + ptToPx(3.5)) + 1; // below the tick marks
    const int left = qCeil(l.origin.x()) + 3;              // right of the y axis and its labels
    const int right = qFloor(l.plot.right()) - 3;          // left of the frame
    for (int y = top; y < img.height(); ++y) {
        for (int x = left; x < right; ++x) {
            if (!isDark(img.pixel(x, y))) {
                continue;
            }
            const QRectF pixel(x, y, 1, 1);
            // Each box is widened by one pixel on every side, which allows for smoothed glyph
            // edges and for rounding to whole pixels.
            const auto covers = [&](const QRectF& b) { return b.adjusted(-1, -1, 1, 1).intersects(pixel); };
            QVERIFY2(std::any_of(l.xTickBoxes.begin(), l.xTickBoxes.end(), covers) ||
                         std::any_of(l.phaseBoxes.begin(), l.phaseBoxes.end(), covers),
                     qPrintable(QStringLiteral("ink outside every label box at %1,%2").arg(x).arg(y)));
        }
    }
}

void TestChart::savedJpegShowsTraceAxesAndLabels_data() {
    QTest::addColumn<bool>("pelvic");
    QTest::addColumn<QVector<double>>("samples");
    QTest::newRow("pelvic, standard, between 500 and 600") << true << band(1500, 500, 600);
    QTest::newRow("abdominal, standard, low values") << false << band(1500, 0, 40);
    QTest::newRow("pelvic, fast 300 samples") << true << band(300, 5, 80);
    QTest::newRow("abdominal, empty") << false << QVector<double>{};
}

void TestChart::savedJpegShowsTraceAxesAndLabels() {
    QFETCH(bool, pelvic);
    QFETCH(QVector<double>, samples);
    QTemporaryDir dir;
    const QString fn = dir.filePath(QStringLiteral("chart.jpg"));
    QString error;
    QVERIFY2(pelvic ? createpdjPhoto(fn, samples, &error) : createfjPhoto(fn, samples, &error),
             qPrintable(error));

    const ChartKind& kind = pelvic ? pelvicFloorChart() : abdominalChart();
    const QImage img = decode(fn);
    // A file that could not be decoded has size 0 x 0 and fails here, before any pixel is looked
    // at.
    QCOMPARE(img.size(), kind.canvas);
    QVERIFY(!img.hasAlphaChannel());
    QCOMPARE(img.pixel(2, 2), qRgb(255, 255, 255)); // opaque white, not black

    const ChartLayout l = layoutChart(kind, samples);
    // The trace lies where the samples are.
    for (int k = 50; k < samples.size(); k += 97) { // sample 0 lies under the y axis line
        // toPixel maps the sample index and its value with the layout made from the same samples.
        // The 5 x 5 box takes up the rounding of the position and of the drawn line.
        QVERIFY2(anyPixel(img, around(l.toPixel(k, samples[k]), 2, 2), nearCadetBlue),
                 qPrintable(QStringLiteral("no trace at sample %1").arg(k)));
    }
    // The zero line is inside the plot and drawn between the marks.
    QVERIFY(l.origin.y() > l.plot.top() && l.origin.y() < l.plot.bottom());
    for (int i = 0; i + 1 < l.xTicks.size(); ++i) {
        // Half way between two marks only the zero line itself can be dark at this height. The box
        // is one column wide and reaches two pixels up and down.
        const double x = (l.xTicks[i].anchor.x() + l.xTicks[i + 1].anchor.x()) / 2;
        QVERIFY(anyPixel(img, around(QPointF(x, l.origin.y()), 0, 2), isDark));
    }
    // Time labels under the marks, phase names under the zero line.
    for (const PlacedText& t : l.xTicks) {
        // The box begins 10 pixels under the zero line, which keeps the line itself from passing
        // as text.
        QVERIFY2(anyPixel(img, QRect(qRound(t.anchor.x()) - 20, qRound(t.anchor.y()) + 10, 41, 40), isDark),
                 qPrintable(t.text));
    }
    for (const PlacedText& p : l.phases) {
        QVERIFY(p.anchor.y() > l.origin.y());
        QVERIFY2(anyPixel(img, QRect(qRound(p.anchor.x()) - 20, qRound(p.anchor.y()), 41, 25), isDark),
                 qPrintable(p.text));
    }
}

void TestChart::redrawLeavesNoOldTrace() {
    QTemporaryDir dir;
    const QString fn = dir.filePath(QStringLiteral("pdj.jpg"));
    const QVector<double> first = constant(900, 100.0);
    QVERIFY(createpdjPhoto(fn, first));
    // The place comes from the layout of the first series. The empty series has another value
    // range, so its layout would point elsewhere.
    const QPointF where = layoutChart(pelvicFloorChart(), first).toPixel(450, 100.0);
    // The trace has to be found here first; without this, its absence after the second call would
    // prove nothing.
    QVERIFY(anyPixel(decode(fn), around(where, 2, 2), nearCadetBlue));

    QVERIFY(createpdjPhoto(fn, {}));
    QVERIFY(!anyPixel(decode(fn), around(where, 2, 2), nearCadetBlue));
}

void TestChart::unwritableFileIsReported_data() {
    QTest::addColumn<QString>("name");
    // The three rows fail for different reasons: the folder of the file does not exist, the name
    // belongs to a folder that the test creates beforehand, or the suffix names no image format.
    QTest::newRow("missing folder") << "missing/pdj.jpg";
    QTest::newRow("folder in place of the file") << "taken";
    QTest::newRow("unknown image format") << "pdj.unknownformat";
}

void TestChart::unwritableFileIsReported() {
    QFETCH(QString, name);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("taken")));
    QString error;
    QVERIFY(!createfjPhoto(dir.filePath(name), band(10, 0, 1), &error));
    QVERIFY(!error.isEmpty());
}

void TestChart::chartFontDrawsChinese() {
    // QFontInfo tells which family is really used after font matching, whereas QFont only repeats
    // the family that was asked for.
    const QFontInfo info{QFont(chartFontFamily())};
    const QList<QFontDatabase::WritingSystem> systems = QFontDatabase().writingSystems(info.family());
    QVERIFY2(systems.contains(QFontDatabase::SimplifiedChinese), qPrintable(info.family()));
}

// QTEST_MAIN creates the GUI application object that the font and text functions need; the variant
// without a GUI would not do here.
QTEST_MAIN(TestChart)
#include "test_chart.moc"
