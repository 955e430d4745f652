// The report path a download waits for: both charts of a standard record, the DOCX render and
// save, and the whole getReport. Run from a Release build.
#include "report/chart.h"
#include "report/docxtemplate.h"
#include "report/myreport.h"
#include "report/reportcsv.h"
#include "report/trendchart.h"
#include "workingdir.h"
#include "zipfiles.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace tavlin;

namespace {

// Times the steps of a report one by one and then together, along with the CSV export and the
// trend chart, on synthetic data. The trace multiplies a fast wave (0 to 1, about 38 samples long)
// by a slow one (0.2 to 1, about 610 samples long), so values stay between 0 and scale; sample 0
// is 0.3 * scale, or 18 for a scale of 60. Benchmarks that use files work in a prepared directory
// through relative names. Inputs that do not change are built before the timed loop.
QVector<double> standardTrace(double scale) {
    QVector<double> v(1500);
    for (int k = 0; k < v.size(); ++k) {
        v[k] = scale * (0.5 + 0.5 * std::sin(k / 6.0)) * (0.6 + 0.4 * std::sin(k / 97.0));
    }
    return v;
}

RawData standardRecord() {
    RawData r;
    r.PA = 4.7;
    r.PD = 1007.53;
    r.PS = 14;
    r.TS = 54.2;
    r.EMGP = standardTrace(60);
    r.EMGF = standardTrace(18);
    return r;
}

PatientDetails patient() {
    return {.name = QStringLiteral("王小红"),
            .sex = QStringLiteral("女"),
            .age = "29",
            .checkDate = "2023/05/07",
            .deliveryDate = "2023/03/01",
            .userid = "230301101530"};
}

// A working directory with the template, ./reports and both charts.
struct WorkDir : tavlin::test::WorkingDir {
    // The base class is constructed first, so the directory is ready when the two charts are
    // written. BM_DocxRenderAndSave embeds them later by these same names.
    WorkDir() : WorkingDir({QStringLiteral("TAVLINTemplate.docx")}, {QStringLiteral("reports")}) {
        createpdjPhoto("pdj.jpg", standardTrace(60));
        createfjPhoto("fj.jpg", standardTrace(18));
    }
};

void BM_PelvicChartPaint(benchmark::State& state) {
    const QVector<double> samples = standardTrace(60);
    for (auto _ : state) {
        // Drawing only, with no file written; BM_PelvicChartJpeg gives the time with the JPEG file
        // included.
        benchmark::DoNotOptimize(drawChart(pelvicFloorChart(), samples));
    }
}
BENCHMARK(BM_PelvicChartPaint)->Unit(benchmark::kMillisecond);

void BM_PelvicChartJpeg(benchmark::State& state) {
    WorkDir work;
    const QVector<double> samples = standardTrace(60);
    for (auto _ : state) {
        createpdjPhoto("pdj.jpg", samples);
    }
}
BENCHMARK(BM_PelvicChartJpeg)->Unit(benchmark::kMillisecond);

void BM_AbdominalChartJpeg(benchmark::State& state) {
    WorkDir work;
    const QVector<double> samples = standardTrace(18);
    for (auto _ : state) {
        createfjPhoto("fj.jpg", samples);
    }
}
BENCHMARK(BM_AbdominalChartJpeg)->Unit(benchmark::kMillisecond);

void BM_DocxRenderAndSave(benchmark::State& state) {
    WorkDir work;
    const DocxContext text = reportTextContext(patient(), standardRecord(), "20230507093015", 67);
    for (auto _ : state) {
        std::optional<DocxTemplate> doc = DocxTemplate::load("TAVLINTemplate.docx");
        // The text values are copied from one context, but the pictures are made anew because
        // inlineImage is called on the template just loaded.
        DocxContext ctx = text;
        ctx.insert("pdj_photo", doc->inlineImage("pdj.jpg", 179, 38));
        ctx.insert("fj_photo", doc->inlineImage("fj.jpg", 179, 24));
        doc->render(ctx);
        doc->save("reports/bench.docx");
    }
}
BENCHMARK(BM_DocxRenderAndSave)->Unit(benchmark::kMillisecond);

// One run of `state.range(0)` bytes, a placeholder in every 512 (8,192 in the largest, within
// the bound of 10,000): rendering takes time in
// proportion to the run (it took the square of it before), so the time per byte stays flat
// from 64 KiB to 4 MiB. The bound of the text parts (8 MiB) keeps the largest run short.
void BM_DocxRenderLongRun(benchmark::State& state) {
    const auto bytes = static_cast<int>(state.range(0));
    // The placeholder has 6 characters and the filler 506, so each repeat is 512 bytes: 64 KiB
    // holds 128 placeholders and 4 MiB holds 8,192.
    const QByteArray run = ("{{PA}}" + QByteArray(506, 'x')).repeated(bytes / 512);
    const QByteArray document = "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/"
                                "2006/main\"><w:body><w:p><w:r><w:t>" +
                                run + "</w:t></w:r></w:p></w:body></w:document>";
    const QByteArray archive = test::craftZip({{"[Content_Types].xml", "<Types/>", false, {}, {}, {}},
                                               {"word/document.xml", document, false, {}, {}, {}}});
    DocxContext ctx;
    ctx.insert("PA", QStringLiteral("4.7"));
    for (auto _ : state) {
        // Loading is inside the timed loop, so each pass renders a template that still has its
        // placeholders, and the figure includes opening the archive.
        std::optional<DocxTemplate> doc = DocxTemplate::fromBytes(archive);
        QString error;
        if (!doc || !doc->render(ctx, &error)) {
            state.SkipWithError(qPrintable(error));
            break;
        }
    }
    // Counts the run alone, without the XML around it.
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_DocxRenderLongRun)->RangeMultiplier(4)->Range(64 << 10, 4 << 20)->Unit(benchmark::kMillisecond);

void BM_GetReport(benchmark::State& state) {
    WorkDir work;
    const RawData record = standardRecord();
    const PatientDetails info = patient();
    ManualClock clock(QDateTime(QDate(2023, 5, 7), QTime(9, 0, 0)));
    for (auto _ : state) {
        const ReportResult r = getReport(info, record, clock);
        if (!r.ok) {
            state.SkipWithError(r.error.toUtf8().constData());
            break;
        }
        state.PauseTiming();
        QFile::remove(r.path);
        // The clock is moved on by hand, so the next report gets a later time without a real wait.
        clock.sleepMs(1000);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GetReport)->Unit(benchmark::kMillisecond);

// Every report of a large clinic as CSV, written to memory. Goal: 100,000 reports under 2 s.
void BM_ReportCsv(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    QVector<ReportRow> rows;
    rows.reserve(count);
    const ScoreSet scores = scoresOf(standardRecord());
    for (int i = 0; i < count; ++i) {
        // The rows cover the awkward cases: 100 patient ids repeat, every seventh name holds a
        // comma and quotes that CSV must escape, and every tenth row has no scores.
        rows.append({QStringLiteral("2303011015%1").arg(i % 100, 2, 10, QLatin1Char('0')),
                     i % 7 == 0 ? QStringLiteral("Li, \"Anna\"") : QStringLiteral("王小红"),
                     QStringLiteral("202305%1").arg(i, 8, 10, QLatin1Char('0')),
                     QStringLiteral("2023/05/09 09:30:15"), QStringLiteral("标准肌电评估"),
                     i % 10 == 0 ? std::nullopt : std::optional<ScoreSet>(scores)});
    }
    qint64 bytes = 0;
    for (auto _ : state) {
        QByteArray csv;
        QBuffer buffer(&csv);
        buffer.open(QIODevice::WriteOnly);
        // A new writer and an empty buffer for each pass, so the growth of the array is part of
        // the time.
        ReportCsvWriter writer(buffer);
        for (const ReportRow& row : rows) {
            writer.write(row);
        }
        bytes = csv.size();
        benchmark::DoNotOptimize(csv.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ReportCsv)->Arg(100000)->Unit(benchmark::kMillisecond);

// A patient's progress over 100 reports, laid out and painted on a window-sized image (arg 96)
// and on an A4 page at 300 dpi (arg 300). Goal: under 150 ms.
void BM_TrendChart(benchmark::State& state) {
    const int dpi = static_cast<int>(state.range(0));
    QVector<TrendVisit> visits;
    const QDateTime first(QDate(2023, 3, 1), QTime(9, 0, 0));
    RawData record = standardRecord();
    for (int i = 0; i < 100; ++i) {
        record.PS = static_cast<quint64>(20 + i % 60);
        record.TS = 30.0 + 0.6 * i;
        // Visits run from oldest to newest at uneven gaps: 8 days as a rule, 3 where i % 5 falls
        // back to 0. Days 0, 8, 16, 24, 32 and 35 come first.
        visits.append({first.addDays(i * 7 + i % 5), i % 3 == 0, scoresOf(record)});
    }
    const QSize size = dpi == 96 ? QSize(1600, 1000) : QSize(2480, 3508);
    QImage image(size, QImage::Format_RGB32);
    // An inch is 0.0254 m, so 96 dpi becomes 3780 dots per metre and 300 dpi becomes 11811. Qt
    // sizes point-based fonts by this resolution, so it must be set before painting.
    const int dotsPerMeter = static_cast<int>(std::lround(dpi / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    for (auto _ : state) {
        drawTrend(image, visits);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_TrendChart)->Arg(96)->Arg(300)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Must come before the application object, which picks its platform plugin when constructed. A
    // platform chosen in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv); // fonts for the charts
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
