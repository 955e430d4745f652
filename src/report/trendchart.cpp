/*
 * Turns a patient's visits into six stacked score panels over one shared time axis and paints
 * them. The work runs in two stages: layoutTrend sorts the visits and computes the geometry in
 * device pixels, then paintTrend draws from that result without placing panels or choosing labels
 * again. The drawing entry points differ in the surface they prepare and the space they leave for
 * the chart, and all end in this pair. Text is measured during layout and drawn later, so both
 * stages must use the same device and dpi, or labels would no longer fit their boxes.
 */
#include "report/trendchart.h"

#include "base/i18n.h"
#include "base/text.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tavlin {

namespace {

// Lengths are in points and pass through Units::px before use, so the chart keeps its physical
// size at any resolution: 9 pt is 12 px at 96 dpi.
constexpr double kMarginPt = 8.0;
constexpr double kTickLabelPt = 9.0;
constexpr double kTitlePt = 10.0;
constexpr double kLegendPt = 9.0;
constexpr double kTickLengthPt = 3.0;
constexpr double kTickPadPt = 2.5;
constexpr double kLabelSpacingPt = 4.0; // between neighbouring date labels
constexpr double kPanelGapPt = 6.0;
constexpr double kTitlePadPt = 3.0; // between a panel's title and its frame
constexpr double kMarkerPt = 3.2;   // half the marker's width
constexpr double kLinePt = 1.2;
constexpr double kFramePt = 0.7;
constexpr double kTotalPanelWeight = 2.0; // the total's panel is twice a phase's height

const QColor kLineColour(95, 158, 160); // the traces' cadetblue
const QColor kMarkerColour(31, 73, 89); // darker, so markers read on the line
const QColor kGridColour(224, 224, 224);

struct Units {
    double dpi;
    [[nodiscard]] double px(double pt) const { return pt * dpi / 72.0; }
    [[nodiscard]] QFont font(double pt) const {
        QFont f(chartFontFamily());
        // The size is set in pixels so that it follows the dpi given here and not the one the font
        // system assumes. Qt rejects a pixel size of zero, hence the lower bound of 1.
        f.setPixelSize(std::max(1, static_cast<int>(std::lround(px(pt)))));
        f.setStyleHint(QFont::SansSerif);
        return f;
    }
};

QFontMetricsF metricsFor(const QFont& font, const QPaintDevice* device) {
    return device ? QFontMetricsF(font, device) : QFontMetricsF(font);
}

// Text box measured like the trace charts: advance and line height, widened by the ink.
QRectF measuredBox(const QFontMetricsF& fm, const QString& text, const QPointF& topCentre) {
    const double advance = fm.horizontalAdvance(text);
    const QRectF line(topCentre.x() - advance / 2, topCentre.y(), advance, fm.height());
    // boundingRect is relative to the baseline, so it is moved down by the ascent before being
    // joined to the line box. Glyphs that overhang their advance then count in the overlap tests.
    return line.united(fm.boundingRect(text).translated(line.left(), line.top() + fm.ascent()));
}

// Growing one box by the spacing turns a distance test into an overlap test. Boxes exactly
// `spacing` apart do not meet, since rectangles that only touch do not intersect.
bool meets(const QRectF& a, const QRectF& b, double spacing) {
    return a.adjusted(-spacing, -spacing, spacing, spacing).intersects(b);
}

// The smallest of 1, 2, 2.5, 5 or 10 times a power of ten that is not below `raw`: 14 gives 20, 23
// gives 25. `raw` must be positive because its logarithm is taken. The tiny tolerance keeps a
// value that rounding pushed just above 20 from jumping to 25.
double niceStepAtLeast(double raw) {
    const double decade = std::pow(10.0, std::floor(std::log10(raw)));
    static constexpr double kMultiples[] = {1.0, 2.0, 2.5, 5.0, 10.0};
    for (const double m : kMultiples) {
        if (m * decade >= raw * (1 - 1e-12)) {
            return m * decade;
        }
    }
    // Reached only if rounding in the logarithm chose a decade too low.
    return 10.0 * decade;
}

} // namespace

// The order here is the panels' order from top to bottom. layoutTrend gives the entry with letter
// 'T' the double height, and trendBands counts on exactly one such entry. The names are source
// texts, translated at layout time so that a language change takes effect.
const std::array<TrendSeries, 6>& trendSeries() {
    static const std::array<TrendSeries, 6> series{{
        {'T', "TS", "总分"},
        {'P', "PS", "前静息"},
        {'F', "FS", "快肌"},
        {'S', "SS", "慢肌"},
        {'E', "ES", "耐力"},
        {'A', "AS", "后静息"},
    }};
    return series;
}

// Whole and real scores both become double here, which is enough for plotting. An unknown code
// gives NaN, which scoreAxis skips and layoutTrend treats as a gap in the line.
double scoreNumber(const ScoreSet& scores, std::string_view code) {
    for (std::size_t i = 0; i < kScoreFields.size(); ++i) {
        if (kScoreFields[i].code == code) {
            return std::visit([](auto v) { return static_cast<double>(v); }, scores[i]);
        }
    }
    return std::nan("");
}

// Places each time in proportion to the seconds since the earliest one, keeping `inset` free at
// both ends. With left 100, right 500 and inset 10, a visit halfway through the period lands at
// 110 + 380 / 2 = 300. The result keeps the order of `times`, which need not be sorted.
QVector<double> visitXs(const QVector<QDateTime>& times, double left, double right, double inset) {
    QVector<double> xs;
    xs.reserve(times.size());
    if (times.isEmpty()) {
        return xs;
    }
    const auto [first, last] = std::minmax_element(times.begin(), times.end());
    const qint64 span = first->secsTo(*last);
    const double lo = left + inset;
    const double width = std::max(0.0, right - left - 2 * inset);
    for (const QDateTime& t : times) {
        // A single visit, or visits all at the same second, have no span to divide by and go to
        // the centre.
        xs.append(span > 0 ? lo + width * static_cast<double>(first->secsTo(t)) / static_cast<double>(span)
                           : (left + right) / 2);
    }
    return xs;
}

// Chooses a step from the largest value and the available height, then widens it until the labels
// fit. For a maximum of 87, a height of 100 and a gap of 19, five intervals give step 20, whose
// ticks stand only 17.9 px apart, so the step becomes 25. The ticks are then 0 to 100 and the
// range is -6 to 106.
ValueAxis scoreAxis(const QVector<double>& values, double heightPx, double minGapPx) {
    double hi = 0.0;
    for (const double v : values) {
        if (std::isfinite(v)) {
            hi = std::max(hi, v);
        }
    }
    // With no finite value, or only zeros, the axis still runs from 0 to 1. The step calculation
    // needs a positive maximum.
    if (hi <= 0.0) {
        hi = 1.0;
    }
    const int fitting = heightPx > 0 ? static_cast<int>(std::floor(heightPx / std::max(minGapPx, 1.0))) : 1;
    const int intervals = std::clamp(fitting, 1, 5);
    // The axis ends on a tick; scores are never negative, and a little room beyond both ends
    // keeps markers at 0 and at the top off the frame.
    constexpr double kRoom = 0.06;
    // The small subtraction keeps a quotient such as 3.0000000001 from adding an empty interval at
    // the top.
    const auto topFor = [hi](double s) { return s * std::ceil(hi / s - 1e-9); };
    const auto gapPx = [&](double s) { return heightPx * s / (topFor(s) * (1 + 2 * kRoom)); };
    // Steps below 1 are not used, but 2.5 is possible, so tick labels can need a decimal.
    double step = std::max(1.0, niceStepAtLeast(hi / intervals));
    // Labels a font's height apart at least: a wider step until they fit.
    while (gapPx(step) < minGapPx && step < hi) {
        // Asking for slightly more than the present step makes the helper move on to the next
        // multiple. Without the factor it would return the same step forever.
        step = niceStepAtLeast(step * 1.01);
    }
    ValueAxis axis;
    axis.step = step;
    const double top = topFor(step);
    axis.range = {-kRoom * top, top * (1 + kRoom)};
    // Ticks are multiplied from a whole counter and not summed, so rounding does not build up, and
    // the tolerance keeps the top tick from being lost.
    for (long long k = 0; static_cast<double>(k) * step <= top * (1 + 1e-12); ++k) {
        axis.ticks.append(static_cast<double>(k) * step);
    }
    return axis;
}

// Returns ascending indices into `boxes`, which must run from left to right because each box is
// compared only with the last one kept. For boxes 50 wide at 0, 40, 60 and 100 with spacing 4, the
// pass keeps 0 and 60. The last box then displaces the one at 60, which leaves indices 0 and 3.
QVector<int> pickSpacedLabels(const QVector<QRectF>& boxes, double spacing) {
    QVector<int> shown;
    if (boxes.isEmpty()) {
        return shown;
    }
    shown.append(0);
    const int last = static_cast<int>(boxes.size()) - 1;
    for (int i = 1; i < last; ++i) {
        if (!meets(boxes[i], boxes[shown.last()], spacing)) {
            shown.append(i);
        }
    }
    if (last > 0) {
        // The latest visit is the one a reader looks for: it displaces earlier labels, never the first.
        while (shown.size() > 1 && meets(boxes[last], boxes[shown.last()], spacing)) {
            shown.removeLast();
        }
        // The last label is itself left out when it still meets the first.
        if (!meets(boxes[last], boxes[shown.last()], spacing)) {
            shown.append(last);
        }
    }
    return shown;
}

namespace {

// The fixed parts of the vertical split, in device pixels: everything but the plots.
struct TrendBands {
    double top = 0;      // where the first panel's title starts
    double fixed = 0;    // legend, titles, gaps and the date labels together
    double weights = 0;  // the plots' heights in units of a phase's plot
    double titlePad = 0; // between a title and its plot
    double panelGap = 0; // between a plot and the next panel's title
};

// Shared by layoutTrend and trendMinimumHeight so that the minimum height and the real split
// cannot drift apart. A height added to the layout must be added here too, or the plots would take
// up its room.
TrendBands trendBands(const Units& u, const QFontMetricsF& legendFm, const QFontMetricsF& titleFm,
                      const QFontMetricsF& tickFm) {
    TrendBands b;
    const auto count = static_cast<double>(trendSeries().size());
    b.panelGap = u.px(kPanelGapPt);
    b.titlePad = u.px(kTitlePadPt);
    b.top = u.px(kMarginPt) + legendFm.height() + b.panelGap;
    const double bottomArea = u.px(kTickLengthPt) + u.px(kTickPadPt) + tickFm.height() + u.px(kMarginPt);
    // Each panel counts one gap, the lowest included. Its gap is left over below the date labels.
    b.fixed = b.top + bottomArea + count * (titleFm.height() + b.titlePad + b.panelGap);
    // One panel of weight 2 and five of weight 1 make 7 units.
    b.weights = kTotalPanelWeight + count - 1;
    return b;
}

} // namespace

// Adds the time only where the day alone would be ambiguous: visits at 09:10 and 14:30 on one day
// both show their time, while a day's only visit shows just the date. `index` must be valid for
// `visits`.
QString visitLabel(const QVector<TrendVisit>& visits, int index) {
    const QDate day = visits[index].made.date();
    const auto sameDay = std::count_if(visits.begin(), visits.end(),
                                       [&day](const TrendVisit& v) { return v.made.date() == day; });
    return visits[index].made.toString(sameDay > 1 ? QStringLiteral("yyyy/MM/dd HH:mm")
                                                   : QStringLiteral("yyyy/MM/dd"));
}

// The inverse of the split in layoutTrend: at this height each phase plot gets
// kTrendMinPhasePlotPt and the total's plot twice that. `metrics` should be the device later drawn
// on, since font heights differ between devices.
double trendMinimumHeight(double dpi, const QPaintDevice* metrics) {
    const Units u{dpi};
    const TrendBands bands =
        trendBands(u, metricsFor(u.font(kLegendPt), metrics), metricsFor(u.font(kTitlePt), metrics),
                   metricsFor(u.font(kTickLabelPt), metrics));
    return std::ceil(bands.fixed + bands.weights * u.px(kTrendMinPhasePlotPt));
}

TrendLayout layoutTrend(const QVector<TrendVisit>& input, const QSizeF& size, double dpi,
                        const QPaintDevice* metrics) {
    TrendLayout l;
    l.size = size;
    l.dpi = dpi;
    const Units u{dpi};
    QVector<TrendVisit> visits = input;
    // Runs of points and the merging of equal date labels depend on time order. The sort is
    // stable, so visits at the same moment keep the caller's order. The positions in `xs` and the
    // index in each point refer to this sorted copy, not to `input`.
    std::stable_sort(visits.begin(), visits.end(),
                     [](const TrendVisit& a, const TrendVisit& b) { return a.made < b.made; });
    // Without visits only the message is set and the panel list stays empty. paintTrend checks the
    // message before it touches the panels.
    if (visits.isEmpty()) {
        l.emptyText = _("暂无报告");
        return l;
    }

    const QFontMetricsF tickFm = metricsFor(u.font(kTickLabelPt), metrics);
    const QFontMetricsF titleFm = metricsFor(u.font(kTitlePt), metrics);
    const QFontMetricsF legendFm = metricsFor(u.font(kLegendPt), metrics);
    const double margin = u.px(kMarginPt);
    const double tick = u.px(kTickLengthPt);
    const double pad = u.px(kTickPadPt);

    // Legend along the top: a marker and the scheme's name for each kind.
    double legendX = margin;
    const double legendTop = margin;
    for (const auto& [marker, source] :
         {std::pair{Marker::Fast, "快速肌电评估"}, std::pair{Marker::Standard, "标准肌电评估"}}) {
        TrendLegendEntry e;
        e.marker = marker;
        e.text = _(source);
        e.markerAt = QPointF(legendX + u.px(kMarkerPt), legendTop + legendFm.height() / 2);
        const double textLeft = legendX + 2 * u.px(kMarkerPt) + pad;
        e.textBox = QRectF(textLeft, legendTop, legendFm.horizontalAdvance(e.text), legendFm.height());
        legendX = e.textBox.right() + 3 * u.px(kLabelSpacingPt);
        l.legend.append(e);
    }

    // Vertical split: legend, then per panel a title line and its plot, then the date labels.
    const auto& series = trendSeries();
    const TrendBands bands = trendBands(u, legendFm, titleFm, tickFm);
    const double titleHeight = titleFm.height();
    const double top = bands.top;
    // With 200 px fixed and a height of 550, a unit is 350 / 7 = 50, so the total's plot is 100
    // high. Below the fixed height the plots become flat, never negative.
    const double unit = std::max(0.0, size.height() - bands.fixed) / bands.weights;

    // Axes first: their labels decide how much room the left side needs.
    double y = top;
    double widestTick = 0.0;
    for (const TrendSeries& s : series) {
        TrendPanel panel;
        panel.series = s;
        panel.title = _(s.name);
        const double h = unit * (s.letter == 'T' ? kTotalPanelWeight : 1.0);
        // Horizontal edges stay at 0 in this pass, because the left edge depends on the widest
        // tick label of all six panels. A common edge keeps a visit at the same x in each panel.
        panel.titleBox = QRectF(0, y, 0, titleHeight);
        panel.plot = QRectF(0, y + titleHeight + bands.titlePad, 0, h);
        QVector<double> values;
        for (const TrendVisit& v : visits) {
            if (v.scores) {
                values.append(scoreNumber(*v.scores, s.code));
            }
        }
        // Ticks must stand at least 1.15 font heights apart, which leaves a little air between
        // labels.
        panel.y = scoreAxis(values, h, tickFm.height() * 1.15);
        for (const double t : panel.y.ticks) {
            const QString text = tickLabel(t, panel.y.step);
            widestTick = std::max(widestTick, tickFm.horizontalAdvance(text));
            // The anchor is filled in by index once the plot's left edge is known, so yTicks must
            // keep the same length and order as the axis ticks.
            panel.yTicks.append({text, {}});
        }
        l.panels.append(panel);
        y += titleHeight + bands.titlePad + h + bands.panelGap;
    }
    const double plotLeft = margin + widestTick + pad + tick;
    const double plotRight = size.width() - margin;

    QVector<QDateTime> times;
    for (const TrendVisit& v : visits) {
        times.append(v.made);
    }
    // The inset is wider than half a marker, so the first and last markers stay clear of the
    // frame.
    l.xs = visitXs(times, plotLeft, plotRight, 2.5 * u.px(kMarkerPt));

    for (TrendPanel& panel : l.panels) {
        panel.plot.setLeft(plotLeft);
        panel.plot.setRight(plotRight);
        panel.titleBox.setLeft(plotLeft);
        panel.titleBox.setRight(plotRight);
        // Device y grows downwards, so values are measured up from the plot's bottom. With a range
        // of -6 to 106, a height of 112 and the bottom at 300, a score of 50 lies at 300 - 56 =
        // 244.
        const auto toY = [&panel](double v) {
            return panel.plot.bottom() - (v - panel.y.range.lo) / panel.y.range.span() * panel.plot.height();
        };
        for (int i = 0; i < panel.y.ticks.size(); ++i) {
            panel.yTicks[i].anchor = QPointF(plotLeft, toY(panel.y.ticks[i]));
        }
        QVector<QPointF> run;
        for (int i = 0; i < visits.size(); ++i) {
            const double v =
                visits[i].scores ? scoreNumber(*visits[i].scores, panel.series.code) : std::nan("");
            // A visit without scores breaks the line instead of being bridged: scores at visits 1,
            // 2 and 4 give one run of two points and one of a single point. It still takes its
            // place on the time axis and among the dates.
            if (!std::isfinite(v)) {
                if (!run.isEmpty()) {
                    panel.lines.append(run);
                }
                run.clear();
                continue;
            }
            const QPointF at(l.xs[i], toY(v));
            panel.points.append({i, at, visits[i].fast ? Marker::Fast : Marker::Standard});
            run.append(at);
        }
        // The loop stores a run only when it meets a gap, so the one still open at the end is
        // stored here.
        if (!run.isEmpty()) {
            panel.lines.append(run);
        }
    }

    // Dates under the last panel, each once, as many as fit without touching.
    const double labelTop = l.panels.last().plot.bottom() + tick + pad;
    QVector<QRectF> boxes;
    QVector<PlacedText> candidates;
    for (int i = 0; i < visits.size(); ++i) {
        const QString text = visitLabel(visits, i);
        // Comparing with the previous candidate is enough because the visits are sorted and equal
        // texts are neighbours. The skip comes before both appends, so boxes and candidates stay
        // parallel for the indices picked below.
        if (!candidates.isEmpty() && candidates.last().text == text) {
            continue;
        }
        QRectF box = measuredBox(tickFm, text, QPointF(l.xs[i], labelTop));
        // Kept on the canvas: an end label moves inwards rather than being cut.
        box.translate(
            std::max(0.0, margin - box.left()) - std::max(0.0, box.right() - (size.width() - margin)), 0);
        boxes.append(box);
        candidates.append({text, QPointF(box.center().x(), labelTop)});
    }
    for (const int i : pickSpacedLabels(boxes, u.px(kLabelSpacingPt))) {
        l.xLabels.append(candidates[i]);
        l.xLabelBoxes.append(boxes[i]);
    }
    return l;
}

namespace {

QPen pen(const QColor& colour, double widthPx) {
    return {colour, widthPx, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin};
}

void paintMarker(QPainter& p, Marker marker, const QPointF& at, double half, double line) {
    p.setPen(pen(kMarkerColour, line));
    if (marker == Marker::Fast) {
        // Hollow circle: tells the fast scheme apart in print as well as on screen.
        p.setBrush(Qt::white);
        p.drawEllipse(at, half, half);
    } else {
        p.setBrush(kMarkerColour);
        p.drawRect(QRectF(at.x() - half, at.y() - half, 2 * half, 2 * half));
    }
    // The brush is cleared because the next frame drawn with drawRect would otherwise be filled.
    // The marker's pen stays set, so callers choose their own before drawing on.
    p.setBrush(Qt::NoBrush);
}

// Paints from back to front: grid, frame and labels, then the lines, and the markers last so that
// the hollow ones cover the line beneath them.
void paintPanel(QPainter& p, const TrendLayout& l, const TrendPanel& panel, const Units& u) {
    const QRectF& plot = panel.plot;
    p.setPen(pen(kGridColour, u.px(kFramePt)));
    for (const PlacedText& t : panel.yTicks) {
        p.drawLine(QPointF(plot.left(), t.anchor.y()), QPointF(plot.right(), t.anchor.y()));
    }
    for (const PlacedText& t : l.xLabels) {
        p.drawLine(QPointF(t.anchor.x(), plot.top()), QPointF(t.anchor.x(), plot.bottom()));
    }

    p.setPen(pen(Qt::black, u.px(kFramePt)));
    p.drawRect(plot);
    const QFont tickFont = u.font(kTickLabelPt);
    p.setFont(tickFont);
    const QFontMetricsF fm(tickFont, p.device());
    const double tick = u.px(kTickLengthPt);
    const double pad = u.px(kTickPadPt);
    for (const PlacedText& t : panel.yTicks) {
        p.drawLine(t.anchor, t.anchor - QPointF(tick, 0));
        const QRectF box(0, t.anchor.y() - fm.height() / 2, t.anchor.x() - tick - pad, fm.height());
        p.drawText(box, Qt::AlignRight | Qt::AlignVCenter, t.text);
    }

    p.setFont(u.font(kTitlePt));
    p.drawText(panel.titleBox, Qt::AlignLeft | Qt::AlignBottom, panel.title);

    p.save();
    // The clip reaches a full marker's width past the frame at the left, right and top, so markers
    // near those edges are not cut. The save and restore around it keep the clip from hiding the
    // next panel.
    p.setClipRect(plot.adjusted(-u.px(kMarkerPt) * 2, -u.px(kMarkerPt) * 2, u.px(kMarkerPt) * 2, 0));
    p.setPen(pen(kLineColour, u.px(kLinePt)));
    for (const QVector<QPointF>& run : panel.lines) {
        p.drawPolyline(run.constData(), static_cast<int>(run.size()));
    }
    for (const TrendPoint& point : panel.points) {
        paintMarker(p, point.marker, point.at, u.px(kMarkerPt), u.px(kFramePt));
    }
    p.restore();
}

} // namespace

// Draws at the painter's current origin, which lets drawTrendPage shift the whole chart by a
// translation. The painter's state is restored on both ways out.
void paintTrend(QPainter& p, const TrendLayout& l) {
    const Units u{l.dpi};
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(QRectF(QPointF(0, 0), l.size), Qt::white);
    p.setPen(Qt::black);
    if (!l.emptyText.isEmpty()) {
        p.setFont(u.font(kTitlePt));
        p.drawText(QRectF(QPointF(0, 0), l.size), Qt::AlignCenter, l.emptyText);
        p.restore();
        return;
    }
    for (const TrendPanel& panel : l.panels) {
        paintPanel(p, l, panel, u);
    }
    // Visit ticks on the lowest panel, dates under them.
    const TrendPanel& lowest = l.panels.last();
    p.setPen(pen(Qt::black, u.px(kFramePt)));
    // Each visit gets a tick, including those whose date label was dropped for lack of room.
    for (const double x : l.xs) {
        p.drawLine(QPointF(x, lowest.plot.bottom()), QPointF(x, lowest.plot.bottom() + u.px(kTickLengthPt)));
    }
    p.setFont(u.font(kTickLabelPt));
    const QFontMetricsF fm(p.font(), p.device());
    for (int i = 0; i < l.xLabels.size(); ++i) {
        const QRectF& box = l.xLabelBoxes[i];
        p.drawText(QPointF(box.center().x() - fm.horizontalAdvance(l.xLabels[i].text) / 2,
                           l.xLabels[i].anchor.y() + fm.ascent()),
                   l.xLabels[i].text);
    }
    p.setFont(u.font(kLegendPt));
    for (const TrendLegendEntry& e : l.legend) {
        paintMarker(p, e.marker, e.markerAt, u.px(kMarkerPt), u.px(kFramePt));
        // paintMarker leaves its own colour in the pen.
        p.setPen(Qt::black);
        p.drawText(e.textBox, Qt::AlignLeft | Qt::AlignVCenter, e.text);
    }
    p.restore();
}

// The layout is measured against the device itself, so its sizes match what the painter then
// draws. The result is false when painting cannot start or does not finish properly.
bool drawTrend(QPaintDevice& device, const QVector<TrendVisit>& visits) {
    const TrendLayout l =
        layoutTrend(visits, QSizeF(device.width(), device.height()), device.logicalDpiY(), &device);
    QPainter p(&device);
    if (!p.isActive()) {
        return false;
    }
    paintTrend(p, l);
    return p.end();
}

QString trendHeadingText(const TrendHeading& heading, const QVector<TrendVisit>& visits) {
    QString text = fmt(_("患者：{0}    ID：{1}"), heading.name, heading.userid);
    if (visits.isEmpty()) {
        return text;
    }
    // The first and last dates are searched for, since the visits come here in the caller's order.
    // A single visit shows the same date twice.
    const auto [first, last] =
        std::minmax_element(visits.begin(), visits.end(),
                            [](const TrendVisit& a, const TrendVisit& b) { return a.made < b.made; });
    const QString format = QStringLiteral("yyyy/MM/dd");
    return text + QStringLiteral("    ") +
           fmt(_("日期：{0} 至 {1}"), first->made.date().toString(format),
               last->made.date().toString(format));
}

QString trendPageText(int page, int pages) {
    return fmt(_("第 {0} 页，共 {1} 页"), QString::number(page), QString::number(pages));
}

bool drawTrendPage(QPaintDevice& device, const QVector<TrendVisit>& visits, const TrendHeading& heading) {
    const Units u{static_cast<double>(device.logicalDpiY())};
    const QSizeF page(device.width(), device.height());
    QPainter p(&device);
    if (!p.isActive()) {
        return false;
    }
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(QRectF(QPointF(0, 0), page), Qt::white);
    const QFont headingFont = u.font(kTitlePt * 1.2);
    const QFont footFont = u.font(kTickLabelPt);
    const double margin = u.px(kMarginPt);
    // Both heights include one margin as the gap towards the chart, which the text boxes below
    // take off again.
    const double headingHeight = QFontMetricsF(headingFont, &device).height() + margin;
    const double footHeight = QFontMetricsF(footFont, &device).height() + margin;
    // The heading and the page number sit outside the chart, which keeps its own layout below.
    p.setPen(Qt::black);
    p.setFont(headingFont);
    p.drawText(QRectF(margin, margin, page.width() - 2 * margin, headingHeight - margin),
               Qt::AlignLeft | Qt::AlignVCenter, trendHeadingText(heading, visits));
    p.setFont(footFont);
    p.drawText(QRectF(margin, page.height() - footHeight, page.width() - 2 * margin, footHeight - margin),
               Qt::AlignRight | Qt::AlignVCenter, trendPageText(1, 1));
    // With a page height of 1000, margin 10, heading 30 and foot 22, the chart is 938 high. It
    // starts at 40 and ends at 978, where the foot begins.
    const QSizeF chartSize(page.width(), std::max(0.0, page.height() - margin - headingHeight - footHeight));
    const TrendLayout l = layoutTrend(visits, chartSize, u.dpi, &device);
    // The layout starts at 0, so the shift is made in the painter. The white fill in paintTrend
    // then covers only the chart's area and leaves the heading and page number intact.
    p.translate(0, margin + headingHeight);
    paintTrend(p, l);
    return p.end();
}

QImage drawTrendImage(const QVector<TrendVisit>& visits, const QSize& size, double dpi) {
    QImage image(size, QImage::Format_RGB32);
    // The resolution must be set before drawing, because drawTrend reads the dpi back from the
    // image to size fonts and lines. An inch is 0.0254 m, so 96 dpi becomes 3780 dots per metre.
    const int dotsPerMeter = static_cast<int>(std::lround(dpi / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    image.fill(Qt::white);
    drawTrend(image, visits);
    return image;
}

} // namespace tavlin
