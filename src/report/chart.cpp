/*
 * Turns a series of samples into a labelled chart image and saves it. The work is split in two:
 * layoutChart derives ranges, ticks and pixel positions from the samples, and the draw functions
 * then paint that layout without deciding positions anew, apart from the title. Measuring and
 * painting must use the same fonts and offsets, or the collision checks made for the phase labels
 * no longer match what is painted. Fonts come through chartFontFamily, so both halves need a
 * running QGuiApplication, which writeChart checks before it starts.
 */
#include "report/chart.h"

#include "base/i18n.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace tavlin {

namespace {

constexpr double kMargin = 0.05;         // automatic range margin on each side
constexpr double kTargetIntervals = 5.0; // about this many tick steps across the y range
constexpr double kTickLabelPt = 10.0;
constexpr double kTitlePt = 10.0;
constexpr double kPhaseLabelPt = 9.0;
constexpr double kTickLengthPt = 3.5;
constexpr double kTickPadPt = 3.5;
constexpr double kLabelSpacingPt = 2.0; // between a phase label and its neighbours
constexpr double kFramePt = 0.8;
constexpr double kTracePt = 1.0;
constexpr int kJpegQuality = 90;

const QColor kTraceColour(95, 158, 160); // "cadetblue"
const QColor kGridColour(224, 224, 224); // grey level .88

int pxRound(double v) {
    return static_cast<int>(std::lround(v));
}

// The size is set in pixels, not points, so that text measured without a paint device in
// layoutChart is as large as the text painted on the image. setPixelSize takes an integer, hence
// the rounding.
QFont chartFont(double pt) {
    QFont font(chartFontFamily());
    font.setPixelSize(pxRound(ptToPx(pt)));
    font.setStyleHint(QFont::SansSerif);
    return font;
}

} // namespace

// The fractions are left, bottom, width and height of the canvas, with y counted upwards. Here the
// plot runs from pixel row 25 to 400 of 500, which leaves 100 rows below it for tick and phase
// labels. The title is kept untranslated; layoutChart passes it through _() at each layout.
const ChartKind& pelvicFloorChart() {
    static const ChartKind kind{QSize(2000, 500), QRectF(0.1, 0.2, 0.8, 0.75), "盆底肌"};
    return kind;
}

// The lower canvas needs a larger bottom fraction to keep about the same room for labels: 0.27 of
// 360 is 97 rows.
const ChartKind& abdominalChart() {
    static const ChartKind kind{QSize(2000, 360), QRectF(0.1, 0.27, 0.8, 0.7), "腹肌"};
    return kind;
}

QRectF plotRect(const QSize& canvas, const QRectF& f) {
    const double w = canvas.width();
    const double h = canvas.height();
    // Fractions count from the bottom edge; Qt counts from the top.
    const double top = h - (f.y() + f.height()) * h;
    return {f.x() * w, top, f.width() * w, f.height() * h};
}

// Widens the range by the margin, then takes the smallest step of the form 1, 2, 2.5, 5 or 10
// times a power of ten that is not below a fifth of the span. For 0 to 40 the range becomes -2 to
// 42, the raw step 8.8 and the step 10, with ticks at 0, 10, 20, 30 and 40.
ValueAxis tidyAxis(double lo, double hi) {
    // Written as !(hi > lo) so that equal and reversed bounds both land here. The later log10 and
    // divisions need a span above zero.
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi > lo)) {
        // Flat or empty: give the axis a unit of room so the ticks have a step.
        const double base = std::isfinite(lo) ? lo : 0.0;
        lo = base;
        hi = base + 1.0;
    }
    const double margin = kMargin * (hi - lo);
    ValueAxis axis;
    axis.range = {lo - margin, hi + margin};

    const double raw = axis.range.span() / kTargetIntervals;
    const double decade = std::pow(10.0, std::floor(std::log10(raw)));
    static constexpr double kMultiples[] = {1.0, 2.0, 2.5, 5.0, 10.0};
    // Stands if rounding in log10 leaves every multiple just under the raw step.
    double step = 10.0 * decade;
    for (const double m : kMultiples) {
        if (m * decade >= raw) {
            step = m * decade;
            break;
        }
    }
    // The step is at most twice the raw step, so at least two multiples fit; the loop is a guard.
    for (;;) {
        axis.ticks.clear();
        // Ticks are whole multiples of the step, computed from k instead of by repeated addition,
        // so zero comes out exactly and no rounding error builds up.
        const auto first = static_cast<long long>(std::ceil(axis.range.lo / step));
        const auto last = static_cast<long long>(std::floor(axis.range.hi / step));
        for (long long k = first; k <= last; ++k) {
            axis.ticks.append(static_cast<double>(k) * step);
        }
        if (axis.ticks.size() >= 2) {
            break;
        }
        step /= 2.0;
    }
    // Stored after the loop, since a halved step may need more decimals and tickLabel derives
    // their number from this value.
    axis.step = step;
    return axis;
}

// Non-finite samples are skipped, as one infinity would make the range useless. An empty or
// all-zero series gives 0 to 0, which tidyAxis opens to a unit: ticks from 0 to 1 in steps of
// 0.25.
ValueAxis yAxisFor(const QVector<double>& samples) {
    double lo = 0.0; // the origin point is part of the data
    double hi = 0.0;
    for (const double v : samples) {
        if (std::isfinite(v)) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    return tidyAxis(lo, hi);
}

QString tickLabel(double value, double step) {
    int decimals = 0;
    double scaled = step;
    while (decimals < 12 &&
           std::fabs(scaled - std::round(scaled)) > 1e-9 * std::max(1.0, std::fabs(scaled))) {
        scaled *= 10.0;
        ++decimals;
    }
    // Rounding residue around zero would otherwise be able to print as "-0.0".
    if (std::fabs(value) < step * 1e-9) {
        value = 0.0;
    }
    // QString::number never uses the locale and writes the ASCII "-".
    return QString::number(value, 'f', decimals);
}

// Positions and phase centres are sample indices at five samples a second: 150 is 30 s and 700 is
// 2min20s. Labels must stay parallel to positions, and phase centres parallel to phaseNames,
// because layoutChart indexes them together.
const TimeTable& timeTableFor(int sampleCount) {
    static const TimeTable fast{{0, 150, 250, 450, 550, 700},
                                {"0s", "30s", "50s", "1min30s", "1min50s", "2min20s"},
                                {75, 200, 350, 500, 625}};
    static const TimeTable standard{{0, 300, 450, 900, 1200, 1500},
                                    {"0s", "1min", "1min30s", "3min", "4min", "5min"},
                                    {150, 365, 675, 1050, 1350}};
    return sampleCount <= kFastSampleLimit ? fast : standard;
}

// Built at each call, so the names follow the translation in force at that moment.
QStringList phaseNames() {
    return {_("前静息"), _("快肌"), _("慢肌"), _("耐力"), _("后静息")};
}

// The range covers both the samples and the last time tick. 700 samples give -34.95 to 733.95; a
// download of 100 samples gives -4.95 to 103.95, and the upper end is then raised to 700 so that
// the whole time scale shows. With no sample or one, there is no span to take a margin from, so
// half a unit is used.
Range xRangeFor(int sampleCount, int lastTick) {
    const double hiData = std::max(0, sampleCount - 1);
    Range r{0.0, hiData};
    if (r.span() > 0) {
        const double margin = kMargin * r.span();
        r = {r.lo - margin, r.hi + margin};
    } else {
        r = {-0.5, 0.5};
    }
    r.lo = std::min(r.lo, 0.0);
    r.hi = std::max(r.hi, static_cast<double>(lastTick));
    return r;
}

// Returns a height in data units, a tenth of a step below the first tick, or below the second when
// the first is negative. Ticks 0, 10, 20 and ticks -10, 0, 10 both give -1, just under the zero
// line.
double phaseLabelHeight(const QVector<double>& ticks) {
    if (ticks.size() < 2) {
        return 0.0;
    }
    const double step = ticks[1] - ticks[0];
    return ticks[0] < 0 ? ticks[1] - step / 10.0 : ticks[0] - step / 10.0;
}

namespace {

// The box of `text` drawn centred on `topCentre.x()` and hanging from `topCentre.y()`: the
// advance and line height, widened by any ink that reaches beyond them.
QRectF textBox(const QFont& font, const QString& text, const QPointF& topCentre) {
    const QFontMetricsF fm(font);
    const double advance = fm.horizontalAdvance(text);
    const QRectF line(topCentre.x() - advance / 2, topCentre.y(), advance, fm.height());
    // boundingRect is relative to the baseline, so the ink is moved down by the ascent to share
    // the line's origin.
    const QRectF ink = fm.boundingRect(text).translated(line.left(), line.top() + fm.ascent());
    return line.united(ink);
}

// Only one side is padded, so `spacing` is the full gap required. QRectF::intersects is false for
// boxes that merely share an edge, so a gap of exactly `spacing` passes.
bool meetsAny(const QRectF& box, const QVector<QRectF>& others, double spacing) {
    const QRectF padded = box.adjusted(-spacing, -spacing, spacing, spacing);
    return std::any_of(others.begin(), others.end(), [&](const QRectF& o) { return padded.intersects(o); });
}

// The shape was measured around x = 0 with its line top at y = 0, so a plain shift places it.
QRectF boxAt(const LabelSize& label, double top) {
    return label.shape.translated(label.centreX, top);
}

} // namespace

// First tries all labels at the preferred height and accepts that row only if nothing collides;
// one collision moves the whole set, so the labels stay aligned. The boxes come back in the order
// of `labels`, which layoutChart relies on to match them to names.
QVector<QRectF> placePhaseLabels(const QVector<LabelSize>& labels, const QVector<QRectF>& obstacles,
                                 double preferredTop, double spacing) {
    QVector<QRectF> row;
    bool clear = true;
    for (const LabelSize& label : labels) {
        const QRectF box = boxAt(label, preferredTop);
        clear = clear && !meetsAny(box, obstacles, spacing) && !meetsAny(box, row, spacing);
        row.append(box);
    }
    if (clear) {
        return row;
    }
    // One row under everything else, for all labels alike; a further row only for a label
    // that would touch a neighbour.
    double lowestObstacle = preferredTop;
    for (const QRectF& o : obstacles) {
        lowestObstacle = std::max(lowestObstacle, o.bottom() + spacing);
    }
    double inkAbove = 0.0; // a box may reach above the top of its line
    double rowHeight = 0.0;
    for (const LabelSize& label : labels) {
        inkAbove = std::max(inkAbove, -label.shape.top());
        rowHeight = std::max(rowHeight, label.shape.height());
    }
    // Adding the largest overhang keeps even the tallest ink below the obstacles, so they need no
    // second check: with obstacles ending at 450, spacing included, and ink 2 above the line, the
    // line starts at 452.
    const double top = lowestObstacle + inkAbove;
    QVector<QRectF> placed;
    for (const LabelSize& label : labels) {
        QRectF box = boxAt(label, top);
        // Ends because each pass moves the box a full row down, past a finite number of placed
        // boxes.
        while (meetsAny(box, placed, spacing)) {
            box.translate(0, rowHeight + spacing);
        }
        placed.append(box);
    }
    return placed;
}

// Maps linearly and flips y, because pixel rows grow downwards: the lower end of the y range falls
// on the bottom of the plot. Nothing is clamped, so values outside the ranges land outside the
// plot. Plot, x and y must be set first, with spans above zero.
QPointF ChartLayout::toPixel(double xv, double yv) const {
    const double px = plot.left() + (xv - x.lo) / x.span() * plot.width();
    const double py = plot.bottom() - (yv - y.range.lo) / y.range.span() * plot.height();
    return {px, py};
}

ChartLayout layoutChart(const ChartKind& kind, const QVector<double>& samples) {
    ChartLayout l;
    l.canvas = kind.canvas;
    l.plot = plotRect(kind.canvas, kind.fractions);
    const TimeTable& table = timeTableFor(static_cast<int>(samples.size()));
    l.x = xRangeFor(static_cast<int>(samples.size()), table.positions.last());
    l.y = yAxisFor(samples);
    l.origin = l.toPixel(0.0, 0.0);
    const QFont tickFont = chartFont(kTickLabelPt);
    const double tickLength = ptToPx(kTickLengthPt);
    const double tickTextTop = tickLength + ptToPx(kTickPadPt);
    QVector<QRectF> obstacles;
    // The time ticks hang from the zero line, not from the bottom of the plot, so with negative
    // samples their labels can lie inside the plot.
    for (int i = 0; i < table.positions.size(); ++i) {
        const QPointF at = l.toPixel(table.positions[i], 0.0);
        l.xTicks.append({table.labels[i], at});
        l.xTickBoxes.append(textBox(tickFont, table.labels[i], at + QPointF(0, tickTextTop)));
        const double half = ptToPx(kFramePt) / 2;
        // The tick mark, as wide as its pen, and its label form one obstacle, so a phase label
        // cannot slip in between them.
        obstacles.append(QRectF(at.x() - half, at.y(), 2 * half, tickLength).united(l.xTickBoxes.last()));
    }
    for (const double t : l.y.ticks) {
        l.yTicks.append({tickLabel(t, l.y.step), l.toPixel(0.0, t)});
    }
    const QFont phaseFont = chartFont(kPhaseLabelPt);
    const QStringList names = phaseNames();
    QVector<LabelSize> sizes;
    for (int i = 0; i < names.size(); ++i) {
        const double cx = l.toPixel(table.phaseCentres[i], 0.0).x();
        sizes.append({cx, textBox(phaseFont, names[i], QPointF(0.0, 0.0))});
    }
    const double preferredTop = l.toPixel(0.0, phaseLabelHeight(l.y.ticks)).y();
    l.phaseBoxes = placePhaseLabels(sizes, obstacles, preferredTop, ptToPx(kLabelSpacingPt));
    for (int i = 0; i < names.size(); ++i) {
        const QRectF& box = l.phaseBoxes[i];
        // The box may start above its line because of overhanging ink. Subtracting the shape's top
        // gives back the line top that drawPhaseLabels hangs the text from.
        l.phases.append({names[i], QPointF(sizes[i].centreX, box.top() - sizes[i].shape.top())});
    }
    l.title = _(kind.title);
    return l;
}

namespace {

QPen linePen(const QColor& colour, double pt) {
    QPen pen(colour, ptToPx(pt), Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    return pen;
}

void drawGrid(QPainter& p, const ChartLayout& l) {
    p.setPen(linePen(kGridColour, kFramePt));
    for (const PlacedText& t : l.xTicks) {
        p.drawLine(QPointF(t.anchor.x(), l.plot.top()), QPointF(t.anchor.x(), l.plot.bottom()));
    }
    for (const PlacedText& t : l.yTicks) {
        p.drawLine(QPointF(l.plot.left(), t.anchor.y()), QPointF(l.plot.right(), t.anchor.y()));
    }
}

void drawTrace(QPainter& p, const ChartLayout& l, const QVector<double>& samples) {
    p.save();
    p.setClipRect(l.plot);
    QPen pen = linePen(kTraceColour, kTracePt);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    // A non-finite sample breaks the line instead of poisoning the path.
    QPolygonF run;
    run.reserve(samples.size());
    const auto flush = [&] {
        // A finite sample between two gaps has no segment to stroke, and the loop below would drop
        // it.
        if (run.size() == 1) {
            p.drawPoint(run.first());
        }
        // Stroking one long self-overlapping wide polyline is several times slower than short
        // pieces; neighbouring pieces share a point and round caps hide the seam.
        constexpr int kPiece = 32;
        // Advances by 31 so that the last point of one piece opens the next: 100 points are drawn
        // as 0-31, 31-62, 62-93 and 93-99.
        for (int i = 0; i + 1 < run.size(); i += kPiece - 1) {
            p.drawPolyline(run.constData() + i, std::min<int>(kPiece, static_cast<int>(run.size()) - i));
        }
        run.clear();
    };
    for (int k = 0; k < samples.size(); ++k) {
        if (std::isfinite(samples[k])) {
            run.append(l.toPixel(k, samples[k]));
        } else {
            flush();
        }
    }
    // The last run has no gap after it to trigger its drawing.
    flush();
    p.restore();
}

void drawAxes(QPainter& p, const ChartLayout& l) {
    p.setPen(linePen(Qt::black, kFramePt));
    // Top and right keep the frame; bottom and left axis lines run through data zero.
    p.drawLine(l.plot.topLeft(), l.plot.topRight());
    p.drawLine(l.plot.topRight(), l.plot.bottomRight());
    // A layout from layoutChart has zero inside both ranges, so both lines appear; a range without
    // zero simply gets no line there.
    if (l.origin.y() >= l.plot.top() && l.origin.y() <= l.plot.bottom()) {
        p.drawLine(QPointF(l.plot.left(), l.origin.y()), QPointF(l.plot.right(), l.origin.y()));
    }
    if (l.origin.x() >= l.plot.left() && l.origin.x() <= l.plot.right()) {
        p.drawLine(QPointF(l.origin.x(), l.plot.top()), QPointF(l.origin.x(), l.plot.bottom()));
    }
}

void drawTicks(QPainter& p, const ChartLayout& l) {
    const double tick = ptToPx(kTickLengthPt);
    const double pad = ptToPx(kTickPadPt);
    p.setFont(chartFont(kTickLabelPt));
    const QFontMetricsF fm(p.font());
    constexpr double kWide = 400.0;
    for (const PlacedText& t : l.xTicks) {
        const QPointF a = t.anchor;
        p.drawLine(a, a + QPointF(0, tick));
        // The offset of tick plus pad repeats tickTextTop in layoutChart. Change both together, or
        // the phase labels will avoid places where the tick labels are not. The wide box serves
        // only to centre the text.
        p.drawText(QRectF(a.x() - kWide / 2, a.y() + tick + pad, kWide, fm.height()),
                   Qt::AlignHCenter | Qt::AlignTop, t.text);
    }
    for (const PlacedText& t : l.yTicks) {
        const QPointF a = t.anchor;
        p.drawLine(a, a - QPointF(tick, 0));
        const QRectF box(a.x() - tick - pad - kWide, a.y() - fm.height() / 2, kWide, fm.height());
        // The x axis line runs through the label of 0 left of the y axis: knock it out.
        const double width = fm.horizontalAdvance(t.text);
        // Must come before the text it makes room for. The patch reaches half a pad past the label
        // on both sides and so stops short of the tick mark.
        p.fillRect(QRectF(box.right() - width - pad / 2, box.top() + fm.descent(), width + pad, fm.ascent()),
                   Qt::white);
        p.drawText(box, Qt::AlignRight | Qt::AlignVCenter, t.text);
    }
}

// Uses the font that layoutChart measured with; another size would void the placement.
void drawPhaseLabels(QPainter& p, const ChartLayout& l) {
    p.setFont(chartFont(kPhaseLabelPt));
    const QFontMetricsF fm(p.font());
    constexpr double kWide = 400.0;
    for (const PlacedText& t : l.phases) {
        // Centred on the position, hanging from the given height; not clipped to the plot.
        p.drawText(QRectF(t.anchor.x() - kWide / 2, t.anchor.y(), kWide, fm.height()),
                   Qt::AlignHCenter | Qt::AlignTop, t.text);
    }
}

void drawTitle(QPainter& p, const ChartLayout& l) {
    QFont tickFont = chartFont(kTickLabelPt);
    const QFontMetricsF tickMetrics(tickFont);
    double widest = 0.0;
    for (const PlacedText& t : l.yTicks) {
        widest = std::max(widest, tickMetrics.horizontalAdvance(t.text));
    }
    p.setFont(chartFont(kTitlePt));
    const QFontMetricsF fm(p.font());
    // Clears the tick, the widest y label and a pad on either side of that label, so the title
    // moves left as the numbers grow longer.
    const double right = l.origin.x() - ptToPx(kTickLengthPt) - 2 * ptToPx(kTickPadPt) - widest;
    const QPointF centre(right - fm.height() / 2, l.plot.center().y());
    p.save();
    p.translate(centre);
    p.rotate(-90);
    // After the quarter turn the text reads upwards, so the rectangle's width runs along the
    // plot's height and its height along the page's width.
    p.drawText(QRectF(-l.plot.height() / 2, -fm.height() / 2, l.plot.height(), fm.height()), Qt::AlignCenter,
               l.title);
    p.restore();
}

} // namespace

QImage drawChart(const ChartKind& kind, const QVector<double>& samples) {
    const ChartLayout l = layoutChart(kind, samples);
    // Opaque: a transparent image saved as JPEG turns black.
    QImage image(kind.canvas, QImage::Format_RGB32);
    image.fill(Qt::white);
    // An inch is 0.0254 m; the stored resolution lets a document place the image at its intended
    // physical size.
    const int dotsPerMeter = pxRound(kChartDpi / 0.0254);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Later steps paint over earlier ones: the trace covers the grid, and the labels stay readable
    // on top of both.
    drawGrid(p, l);
    drawTrace(p, l, samples);
    drawAxes(p, l);
    drawTicks(p, l);
    drawPhaseLabels(p, l);
    drawTitle(p, l);
    // Painting must be finished before the image is handed out.
    p.end();
    return image;
}

// Returns false with a reason in `error`, which may be null, when there is no GUI application or
// the image cannot be written, for example for a suffix Qt has no writer for.
bool writeChart(const QString& fn, const ChartKind& kind, const QVector<double>& samples, QString* error) {
    const auto fail = [&](const QString& message) {
        if (error) {
            *error = message;
        }
        return false;
    };
    // Qt's font database ends the program when used without a QGuiApplication, so this is turned
    // into an ordinary failure first.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return fail(QStringLiteral("Chart drawing needs a QGuiApplication"));
    }
    const QImage image = drawChart(kind, samples);
    QImageWriter writer(fn); // the format follows the suffix
    writer.setQuality(kJpegQuality);
    if (!writer.write(image)) {
        return fail(QStringLiteral("Cannot write chart %1: %2").arg(fn, writer.errorString()));
    }
    return true;
}

bool createpdjPhoto(const QString& fn, const QVector<double>& rawdata, QString* error) {
    return writeChart(fn, pelvicFloorChart(), rawdata, error);
}

bool createfjPhoto(const QString& fn, const QVector<double>& rawdata, QString* error) {
    return writeChart(fn, abdominalChart(), rawdata, error);
}

// Returns the same family name whether or not it is installed; if it is missing, Qt reaches an
// installed Chinese font through the substitutions registered here. Those are global to the
// process and are appended to, hence the once-only registration. Candidates are listed in order of
// preference, and if none is installed Qt's own fallback applies.
QString chartFontFamily() {
    static std::once_flag once;
    static const QString kFamily = QStringLiteral("SimHei");
    std::call_once(once, [] {
        const QStringList installed = QFontDatabase().families();
        if (installed.contains(kFamily, Qt::CaseInsensitive)) {
            return;
        }
        // Fontconfig's own fallback would pick a Latin font first and draw boxes for Chinese.
        static const char* const kCandidates[] = {
            "WenQuanYi Zen Hei",   "Noto Sans CJK SC",    "Noto Sans SC",  "Source Han Sans SC",
            "WenQuanYi Micro Hei", "Droid Sans Fallback", "AR PL UMing CN"};
        QStringList substitutes;
        for (const char* name : kCandidates) {
            if (installed.contains(QLatin1String(name), Qt::CaseInsensitive)) {
                substitutes.append(QLatin1String(name));
            }
        }
        if (!substitutes.isEmpty()) {
            QFont::insertSubstitutions(kFamily, substitutes);
        }
    });
    return kFamily;
}

} // namespace tavlin
