// The report path a download waits for: both charts of a standard record, the DOCX render and
// save, and the whole getReport. Run from a Release build.
#include "report/chart.h"
#include "report/docxtemplate.h"
#include "report/myreport.h"
#include "workingdir.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace tavlin;

namespace {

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

QStringList patient() {
    return {QStringLiteral("王小红"),
            QStringLiteral("女"),
            "29",
            "2023/05/07",
            "2023/03/01",
            "",
            "",
            "230301101530"};
}

// A working directory with the template, ./reports and both charts.
struct WorkDir : tavlin::test::WorkingDir {
    WorkDir() : WorkingDir({QStringLiteral("TAVLINTemplate.docx")}, {QStringLiteral("reports")}) {
        createpdjPhoto("pdj.jpg", standardTrace(60));
        createfjPhoto("fj.jpg", standardTrace(18));
    }
};

void BM_PelvicChartPaint(benchmark::State& state) {
    const QVector<double> samples = standardTrace(60);
    for (auto _ : state) {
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
        DocxContext ctx = text;
        ctx.insert("pdj_photo", doc->inlineImage("pdj.jpg", 179, 38));
        ctx.insert("fj_photo", doc->inlineImage("fj.jpg", 179, 24));
        doc->render(ctx);
        doc->save("reports/bench.docx");
    }
}
BENCHMARK(BM_DocxRenderAndSave)->Unit(benchmark::kMillisecond);

void BM_GetReport(benchmark::State& state) {
    WorkDir work;
    const RawData record = standardRecord();
    const QStringList info = patient();
    ManualClock clock(QDateTime(QDate(2023, 5, 7), QTime(9, 0, 0)));
    for (auto _ : state) {
        const ReportResult r = getReport(info, record, clock);
        if (!r.ok) {
            state.SkipWithError(r.error.toUtf8().constData());
            break;
        }
        state.PauseTiming();
        QFile::remove(r.path);
        clock.sleepMs(1000);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GetReport)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv); // fonts for the charts
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
