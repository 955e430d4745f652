#pragma once
// The two EMG trace charts of a report: drawn with QPainter into an opaque 200 dpi image and
// saved as JPEG. The layout is computed by pure functions so it can be checked without pixels.
// Drawing needs a QGuiApplication (fonts); no widgets are involved.

#include "device/rawdata.h" // kFastSampleLimit: the fast protocol's time marks apply up to it

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

namespace tavlin {

// Chart images are 200 dots per inch: 9 pt is 25 px, a 1 pt line about 2.78 px.
inline constexpr double kChartDpi = 200.0;
inline constexpr double ptToPx(double pt) {
    return pt * kChartDpi / 72.0;
}

struct ChartKind {
    QSize canvas;      // pixels
    QRectF fractions;  // left, bottom, width, height as fractions of the canvas, from the bottom edge
    const char* title; // catalog source text of the y-axis title
};
const ChartKind& pelvicFloorChart(); // 2000 x 500, "盆底肌"
const ChartKind& abdominalChart();   // 2000 x 360, "腹肌"

// The plot area in Qt's top-left pixel coordinates.
QRectF plotRect(const QSize& canvas, const QRectF& fractions);

struct Range {
    double lo = 0.0;
    double hi = 0.0;
    [[nodiscard]] double span() const { return hi - lo; }
};

// A value axis: the visible range and tidy ticks (1, 2, 2.5 or 5 times a power of ten) at a
// constant step, all inside the range, at least two of them.
struct ValueAxis {
    Range range;
    double step = 1.0;
    QVector<double> ticks;
};

// Covers every finite sample and 0 (the chart's invisible origin point) with a 5 % margin.
// An empty or flat series still gives a valid range and two ticks.
ValueAxis yAxisFor(const QVector<double>& samples);
ValueAxis tidyAxis(double lo, double hi);
// Tick label text: as many decimals as the step needs, ASCII "-", never "-0".
QString tickLabel(double value, double step);

// The protocol's time marks and the centres of the five phase labels, in sample indices.
struct TimeTable {
    QVector<int> positions;
    QStringList labels;
    QVector<int> phaseCentres;
};
const TimeTable& timeTableFor(int sampleCount);
// The five phase names as the catalog gives them now (looked up on use, not at load time).
QStringList phaseNames();

// Sample 0 .. count-1 and the origin with a 5 % margin, widened (never narrowed) to reach the
// last time mark.
Range xRangeFor(int sampleCount, int lastTick);

// Height of the phase labels in data units: a tenth of a tick step below the first tick at or
// above zero.
double phaseLabelHeight(const QVector<double>& ticks);

struct PlacedText {
    QString text;
    QPointF anchor; // pixels; meaning depends on the kind of text (see `ChartLayout`)
};

// A label to place: the x pixel it is centred on, and its measured box relative to its top
// centre.
struct LabelSize {
    double centreX = 0.0;
    QRectF shape;
};

// Boxes for the phase labels, in order. They stay at `preferredTop` when none of them there
// meets an obstacle (time labels and their tick marks) or a neighbour; otherwise they move
// below the lowest obstacle, and a label that still meets one placed before it goes a row
// further down. Boxes keep `spacing` pixels from obstacles and from each other.
QVector<QRectF> placePhaseLabels(const QVector<LabelSize>& labels, const QVector<QRectF>& obstacles,
                                 double preferredTop, double spacing);

// Everything the painter needs, in pixels.
struct ChartLayout {
    QSize canvas;
    QRectF plot;
    Range x;
    ValueAxis y;
    QPointF origin;             // pixel of data (0, 0): where the two axis lines cross
    QVector<PlacedText> xTicks; // anchor: the tick's point on the x axis line
    QVector<PlacedText> yTicks; // anchor: the tick's point on the y axis line
    QVector<PlacedText> phases; // anchor: top centre of the label
    // Where the time labels and phase labels are drawn, measured with the drawing fonts.
    QVector<QRectF> xTickBoxes;
    QVector<QRectF> phaseBoxes;
    QString title;
    [[nodiscard]] QPointF toPixel(double xv, double yv) const;
};
// Needs a QGuiApplication: the label boxes are measured with the chart fonts.
ChartLayout layoutChart(const ChartKind& kind, const QVector<double>& samples);

// Paints the chart into a new opaque RGB32 image tagged 200 dpi.
QImage drawChart(const ChartKind& kind, const QVector<double>& samples);

// Draw and save; the format follows the suffix of `fn` (".jpg" gives JPEG). An existing file is
// replaced. False with a message when there is no QGuiApplication or the file cannot be written.
bool writeChart(const QString& fn, const ChartKind& kind, const QVector<double>& samples, QString* error);
bool createpdjPhoto(const QString& fn, const QVector<double>& rawdata, QString* error = nullptr);
bool createfjPhoto(const QString& fn, const QVector<double>& rawdata, QString* error = nullptr);

// The family the charts use: "SimHei", substituted by the best installed CJK sans when absent.
QString chartFontFamily();

} // namespace tavlin
