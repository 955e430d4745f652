// Report page timings in the real main window on a temporary working directory, with the
// resident LibreOffice warmed as at login:
//  - from the worker's result to the stored row (charts, document, row, history reload);
//  - from the "saved" message of a new report to its first page on the screen, previewed at once
//    (its PDF is being made in the background meanwhile);
//  - from pressing "预览报告" to the first page on the screen, with the PDF cached beside the
//    document and without it (an older report: converted by the warm office).
// The modal boxes are answered as soon as they show.

#include "mainwindowfixture.h"
#include "report/pdfconvert.h"
#include "shell/documentview.h"

#include <QApplication>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>

using namespace tavlin;
using namespace tavlin::test;

namespace {

// Presses OK on every message box the moment it is shown; notes when "saved" was shown.
class InstantAnswer : public QObject {
public:
    QElapsedTimer savedShown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(watched)) {
                if (box->text() == _("新报告保存成功!")) {
                    savedShown.start();
                }
                QMetaObject::invokeMethod(
                    box, [box] { box->done(QMessageBox::Ok); }, Qt::QueuedConnection);
            }
        }
        return false;
    }
};

InstantAnswer* answer = nullptr;

RawData record(int samples) {
    RawData r;
    r.TS = 54.2;
    r.PA = 4.7;
    r.EMGP.resize(samples);
    r.EMGF.resize(samples);
    for (int k = 0; k < samples; ++k) {
        r.EMGP[k] = 30 + 25 * std::sin(k / 6.0);
        r.EMGF[k] = 8 + 6 * std::sin(k / 11.0);
    }
    return r;
}

// A download that brings nothing: the bench hands the page its result itself.
class IdleWorker final : public ComThread {
public:
    explicit IdleWorker(QObject* parent) : ComThread(parent) {}

protected:
    void run() override {}
};

ShellParts benchParts() {
    ShellParts parts;
    parts.makeDownloadWorker = [](QObject* parent) { return new IdleWorker(parent); };
    return parts;
}

struct Bench {
    std::unique_ptr<WorkingDir> dir = reportWorkingDir();
    std::unique_ptr<m_window> window = openMainWindow(benchParts());

    Bench() {
        insertPatient(samplePatient(QStringLiteral("230301101530"), QStringLiteral("Alice Li")));
        window->patientPages().current().set(QStringLiteral("230301101530"));
        window->btnReportWin();
        // As at login: the office starts while the operator is busy elsewhere.
        window->reportPage().converter().warmUp();
        while (!window->reportPage().converter().warm()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
    }

    void storeOne(int samples) {
        if (ComThread* last = window->device_thread()) {
            last->wait(); // one download at a time
        }
        window->btnReadNewReport(); // the page takes the patient's details for the result
        window->sglReadFinished(0, record(samples));
    }

    // Seconds from the press (or from `since`) to the first page drawn.
    double previewNewest(bool cached, const QElapsedTimer* since = nullptr) {
        window->btnReportWin();
        window->clkHistoryTableClieked(0, 1);
        const QString docx = reportRows().last()[3];
        if (!cached) {
            removeCachedPdf(docx);
        }
        bool done = false;
        const auto shown = QObject::connect(&window->reportPage().view(), &DocumentView::documentShown,
                                            [&done] { done = true; });
        const auto failed = QObject::connect(&window->reportPage().view(), &DocumentView::documentFailed,
                                             [&done] { done = true; });
        QElapsedTimer clock;
        clock.start();
        window->btnPreviewReport();
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        }
        const double seconds = static_cast<double>((since ? since : &clock)->nsecsElapsed()) / 1e9;
        QObject::disconnect(shown);
        QObject::disconnect(failed);
        return seconds;
    }
};

// Made at first use, and ended by main while the application still exists: a window left to the
// exit handlers would be destroyed after it.
std::unique_ptr<Bench>& benchSlot() {
    static std::unique_ptr<Bench> slot;
    return slot;
}

Bench& bench() {
    std::unique_ptr<Bench>& slot = benchSlot();
    if (!slot) {
        slot = std::make_unique<Bench>();
    }
    return *slot;
}

void waitForConversions() {
    while (bench().window->reportPage().converter().busy()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
}

void BM_ResultToStoredRow(benchmark::State& state) {
    const int samples = static_cast<int>(state.range(0));
    bench(); // the window and the office's warm-up are no part of the figure
    for (auto _ : state) {
        bench().storeOne(samples);
        state.PauseTiming();
        waitForConversions(); // the background PDF is not part of this figure
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ResultToStoredRow)->Arg(700)->Arg(1500)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PreviewFirstPage(benchmark::State& state) {
    const bool cached = state.range(0) != 0;
    bench().storeOne(700);
    waitForConversions();
    for (auto _ : state) {
        state.SetIterationTime(bench().previewNewest(cached));
    }
}
// A report saved a moment ago, previewed at once: its PDF is still being made.
void BM_PreviewJustSaved(benchmark::State& state) {
    bench();
    for (auto _ : state) {
        bench().storeOne(700);
        state.SetIterationTime(bench().previewNewest(true, &answer->savedShown));
        state.PauseTiming();
        waitForConversions();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PreviewJustSaved)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK(BM_PreviewFirstPage)
    ->ArgName("cached")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// For comparison: an older report without a PDF when the office was not warmed at login (it
// starts with the preview).
void BM_PreviewWithoutWarmUp(benchmark::State& state) {
    PdfConverter& converter = bench().window->reportPage().converter();
    for (auto _ : state) {
        state.PauseTiming();
        converter.setOfficeProgram(QString()); // ends the resident office
        converter.setOfficeProgram(defaultOfficeProgram());
        state.ResumeTiming();
        state.SetIterationTime(bench().previewNewest(false));
    }
}
BENCHMARK(BM_PreviewWithoutWarmUp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstantAnswer instant;
    answer = &instant;
    app.installEventFilter(&instant);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    benchSlot().reset();
    return 0;
}
