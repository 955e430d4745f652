#pragma once
// A patient's progress across visits: the total score and each phase's score against the date
// of each report, one panel per series sharing the date axis. Geometry is computed by pure
// functions in the paint device's pixels, so the same layout serves a window, a printer and a
// PDF; no widgets are involved.

#include "report/chart.h"
#include "report/reportscores.h"

#include <QDateTime>
#include <QPaintDevice>
#include <QPainter>
#include <QRectF>
#include <QSizeF>
#include <QVector>

#include <array>
#include <optional>
#include <string_view>

namespace tavlin {

// One report of the patient.
struct TrendVisit {
    QDateTime made; // the report's making time (its report number)
    bool fast = false;
    std::optional<ScoreSet> scores; // nothing when unavailable: no point is drawn for it
};

// A series of the chart: the phase letter, the score code it shows and the catalog source text
// of its name. The total comes first, then the phases in the assessment's order.
struct TrendSeries {
    char letter;
    std::string_view code;
    const char* name;
};
const std::array<TrendSeries, 6>& trendSeries();

// The score of `code` as a number, from a set in the record's order.
double scoreNumber(const ScoreSet& scores, std::string_view code);

// Horizontal pixel of each visit: proportional to its time between the first and the last visit
// (so spacing follows the calendar), inside [left, right] with `inset` kept free at both ends. A
// single visit, or visits all at one time, stand in the middle.
QVector<double> visitXs(const QVector<QDateTime>& times, double left, double right, double inset);

// A score axis from 0 to cover every value, with tidy ticks at least `minGapPx` apart when the
// axis is `heightPx` tall (labels of one font never touch).
ValueAxis scoreAxis(const QVector<double>& values, double heightPx, double minGapPx);

// Which labels to show, given their boxes in left-to-right order: the first and the last always,
// others when they keep `spacing` from every shown neighbour. The result is in order.
QVector<int> pickSpacedLabels(const QVector<QRectF>& boxes, double spacing);

enum class Marker { Fast, Standard };

struct TrendPoint {
    int visit = 0;
    QPointF at;
    Marker marker = Marker::Standard;
};

struct TrendPanel {
    TrendSeries series;
    QString title;   // the phase name, or the total's name
    QRectF titleBox; // above the plot, kept apart from it and from the panel above
    QRectF plot;     // device pixels
    ValueAxis y;
    QVector<PlacedText> yTicks; // anchor: the tick's point on the left edge of the plot
    QVector<TrendPoint> points; // visits with scores, in time order
    // Runs of consecutive visits with scores: a visit without them breaks the line.
    QVector<QVector<QPointF>> lines;
};

struct TrendLegendEntry {
    Marker marker;
    QString text;
    QPointF markerAt;
    QRectF textBox;
};

struct TrendLayout {
    QSizeF size;
    double dpi = 96.0;
    QVector<double> xs;          // per visit
    QVector<TrendPanel> panels;  // in trendSeries() order
    QVector<PlacedText> xLabels; // dates shown; anchor: top centre of the text
    QVector<QRectF> xLabelBoxes; // measured with the drawing font
    QVector<TrendLegendEntry> legend;
    QString emptyText; // shown when there is no visit
};

// Layout for a drawing area of `size` device pixels at `dpi` (the device's logical dots per
// inch, which sizes the fonts and lines). `metrics` measures text as the device will draw it;
// null measures for an image. Needs a QGuiApplication.
TrendLayout layoutTrend(const QVector<TrendVisit>& visits, const QSizeF& size, double dpi,
                        const QPaintDevice* metrics = nullptr);

// The label of a visit: its date, and its time as well when another visit shares the date.
QString visitLabel(const QVector<TrendVisit>& visits, int index);

// The least height, in device pixels at `dpi`, at which every phase's plot is tall enough to read
// (the total's twice that); a window shows the chart at least this tall and scrolls it.
double trendMinimumHeight(double dpi, const QPaintDevice* metrics = nullptr);
// The least height of a phase's plot in points.
constexpr double kTrendMinPhasePlotPt = 46.0;

// Paints a layout with `painter`, whose device the layout was made for.
void paintTrend(QPainter& painter, const TrendLayout& layout);

// Lays out and paints on a whole device (a window's backing image, a printer, a PDF writer).
// False when the device could not be painted on or finished (a PDF file not writable).
bool drawTrend(QPaintDevice& device, const QVector<TrendVisit>& visits);

// Whose chart a printed or saved page is.
struct TrendHeading {
    QString name;
    QString userid;
};

// The heading line of a page: the patient's name and ID and the dates of the first and the last
// visit (none when there is no visit).
QString trendHeadingText(const TrendHeading& heading, const QVector<TrendVisit>& visits);
// The page number line: page `page` of `pages`.
QString trendPageText(int page, int pages);

// A page to print or save: the heading line on top, the chart, the page number at the bottom.
// False when the device could not be painted on or finished.
bool drawTrendPage(QPaintDevice& device, const QVector<TrendVisit>& visits, const TrendHeading& heading);

// An opaque image of `size` pixels tagged `dpi`.
QImage drawTrendImage(const QVector<TrendVisit>& visits, const QSize& size, double dpi);

} // namespace tavlin
