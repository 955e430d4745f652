// Progress figures in the real main window on a temporary working directory:
//  - the progress page of a patient with 100 reports, from the press to the chart painted;
//  - every patient's scores as CSV, 100,000 reports read from the store row by row;
//  - the stored size of one download's recording (counter "recording_bytes").

#include "device/recording.h"
#include "mainwindowfixture.h"
#include "shell/trendpage.h"
#include "store/scores.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

using namespace tavlin;
using namespace tavlin::test;

namespace {

const QString kPatient = QStringLiteral("230301101530");

// Seventeen texts as the report writes them (no trailing zero after the point).
QStringList sampleTexts(int n) {
    return {QString::number(4 + n % 5) + QStringLiteral(".7"),
            QStringLiteral("0.31"),
            QString::number(n % 20),
            QStringLiteral("40.2"),
            QStringLiteral("0.2"),
            QStringLiteral("0.11"),
            QString::number(n % 90),
            QStringLiteral("25.5"),
            QStringLiteral("0.15"),
            QString::number(n % 70),
            QStringLiteral("20.1"),
            QStringLiteral("0.18"),
            QString::number(n % 60),
            QStringLiteral("3.9"),
            QStringLiteral("0.42"),
            QString::number(n % 80),
            QString::number(40 + n % 50) + QStringLiteral(".5")};
}

// `count` reports of `patients` patients with their scores, in two statements.
void storeReports(int count, int patients, int firstPatient) {
    QList<QVariantList> reports;
    QList<QVariantList> scores;
    const QDateTime start(QDate(2020, 1, 1), QTime(9, 0));
    for (int n = 0; n < count; ++n) {
        const QString userid = QString::number(230000000000LL + firstPatient + n % patients);
        const QDateTime made = start.addSecs(3600LL * n);
        const QString sn = made.toString(QStringLiteral("yyyyMMddHHmmss"));
        reports << QVariantList{userid,
                                sn,
                                timeStamp(made),
                                QStringLiteral("./reports/%1-x.docx").arg(sn),
                                n % 3 == 0 ? QStringLiteral("快速肌电评估") : QStringLiteral("标准肌电评估"),
                                QStringLiteral("60.5")};
        QVariantList row{sn, userid};
        for (const QString& text : sampleTexts(n)) {
            row << text;
        }
        scores << row;
    }
    UpdateDBMany(
        QStringLiteral("INSERT INTO report (userid, sn, reportdate, filepath, project, score) VALUES (?, ?, "
                       "?, ?, ?, ?)"),
        reports);
    UpdateDBMany(QStringLiteral("INSERT INTO report_score (sn, userid, %1) VALUES (?, ?%2)")
                     .arg(scoreColumns().join(QStringLiteral(", ")), QStringLiteral(", ?").repeated(17)),
                 scores);
}

struct Bench {
    std::unique_ptr<WorkingDir> dir = reportWorkingDir();
    std::unique_ptr<m_window> window = openMainWindow();

    Bench() {
        window->resize(1280, 1024);
        insertPatient(samplePatient(kPatient, QStringLiteral("Alice Li")));
        storeReports(100, 1, 301101530);
        window->patientPages().current().set(kPatient);
        window->btnReportWin();
    }
};

std::unique_ptr<Bench>& benchSlot() {
    static std::unique_ptr<Bench> made;
    return made;
}

Bench& bench() {
    if (!benchSlot()) {
        benchSlot() = std::make_unique<Bench>();
    }
    return *benchSlot();
}

// Press on "评估进展" to the chart painted with the 100 visits.
void BM_TrendPageOpen(benchmark::State& state) {
    Bench& b = bench();
    TrendPage& trend = b.window->trendPage();
    for (auto _ : state) {
        b.window->btnReportWin();
        QCoreApplication::processEvents();
        QEventLoop painted;
        const auto connection =
            QObject::connect(&trend.chart(), &TrendChartView::painted, &painted, &QEventLoop::quit);
        QElapsedTimer timer;
        timer.start();
        trend.trendButton()->click();
        QTimer::singleShot(5000, &painted, &QEventLoop::quit);
        painted.exec();
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        QObject::disconnect(connection);
    }
    state.counters["visits"] = static_cast<double>(trend.rows().size());
}
BENCHMARK(BM_TrendPageOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Every patient's scores, 100,000 reports of 1,000 patients (named, so that the names are
// joined), into memory.
void BM_AllScoresCsv(benchmark::State& state) {
    Bench& b = bench();
    static const bool stored = [] {
        for (int p = 0; p < 1000; ++p) {
            insertPatient(samplePatient(QString::number(230010000000LL + p),
                                        QStringLiteral("Patient ") + QString::number(p)));
        }
        storeReports(100000, 1000, 10000000);
        return true;
    }();
    Q_UNUSED(stored);
    Q_UNUSED(b);
    qint64 bytes = 0;
    for (auto _ : state) {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        if (!writeAllScoresCsv(out)) {
            state.SkipWithError("export failed");
        }
        bytes = out.size();
    }
    state.counters["csv_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_AllScoresCsv)->Unit(benchmark::kMillisecond)->Iterations(3);

// Encoding the recording of a real dump; its stored size per report as a counter.
void BM_RecordingSize(benchmark::State& state) {
    QFile file(QStringLiteral(TAVLIN_TEST_DATA "/device/fast-717.dump"));
    file.open(QIODevice::ReadOnly);
    const QByteArray gathered = file.readAll();
    QByteArray recording;
    for (auto _ : state) {
        recording = encodeRecording(gathered);
    }
    state.counters["gathered_bytes"] = static_cast<double>(gathered.size());
    state.counters["recording_bytes"] = static_cast<double>(recording.size());
}
BENCHMARK(BM_RecordingSize)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    benchSlot().reset();
    return 0;
}
