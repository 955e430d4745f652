// The patient list refresh (btnQuery) of the real main window with 100,000 patients stored:
// until the first rows show, until the list is complete (with the longest time the window
// did not answer), and a quick search by name on the same list.

#include "shell/mainwindow.h"
#include "shell/patientpages.h"
#include "store/mysqlite.h"
#include "store/records.h"
#include "workingdir.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableWidget>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

using namespace tavlin;

namespace {

constexpr int kPatients = 100000;

struct Window {
    test::WorkingDir dir{test::kProgramFiles};
    std::unique_ptr<m_window> window;

    Window() {
        if (!dir.ready()) {
            return;
        }
        test::useProgramCatalogs(); // every cell of the list is looked up, as in the program
        window = std::make_unique<m_window>();
        window->timer()->stop();
        UpdateDB(QStringLiteral(
                     "insert into customer(userid, name, sex, age, noteinfo, otherinfo, checkdate, "
                     "deliverdate) with recursive n(i) as (select 1 union all select i + 1 from n "
                     "where i < ?) select printf('2%011d', i), case when i % 100 = 0 then 'Wang Li ' "
                     "|| i else 'Patient ' || i end, ?, '30', '', '', '2026/01/02', '2025/12/01' from n;"),
                 {kPatients, patientSex()});
    }
};

Window& bench() {
    static Window w;
    return w;
}

bool filling(m_window& w) {
    for (const QObject* child : w.patientPages().children()) {
        if (child->objectName() == QLatin1String("patientListFiller")) {
            return true;
        }
    }
    return false;
}

// Runs the event loop until the list is complete; the longest single step in milliseconds,
// that is the longest time the window did not answer.
double finish(m_window& w) {
    double longest = 0;
    QElapsedTimer step;
    while (filling(w)) {
        step.start();
        QApplication::processEvents();
        longest = std::max(longest, step.nsecsElapsed() / 1e6);
    }
    QApplication::processEvents(); // the header sizes itself and the list is drawn
    return longest;
}

m_window* windowOrSkip(benchmark::State& state, const QString& search) {
    m_window* w = bench().window.get();
    if (w == nullptr) {
        state.SkipWithError("main window not built");
        return nullptr;
    }
    w->form().lineEdit_Query_Param->setText(search);
    return w;
}

// From the press to the complete list, with the event loop running in between.
void BM_ListRefreshComplete(benchmark::State& state) {
    m_window* w = windowOrSkip(state, QString());
    if (w == nullptr) {
        return;
    }
    double longest = 0;
    for (auto _ : state) {
        w->btnQuery();
        longest = std::max(longest, finish(*w));
    }
    state.counters["rows"] = w->form().tableWidget->rowCount();
    state.counters["longest_step_ms"] = longest;
}
BENCHMARK(BM_ListRefreshComplete)->Unit(benchmark::kMillisecond);

// From the press to the first rows on the screen (btnQuery returns, the window answers again).
void BM_ListRefreshFirstRows(benchmark::State& state) {
    m_window* w = windowOrSkip(state, QString());
    if (w == nullptr) {
        return;
    }
    for (auto _ : state) {
        w->btnQuery();
        state.PauseTiming();
        finish(*w);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ListRefreshFirstRows)->Unit(benchmark::kMillisecond);

void BM_ListSearchByName(benchmark::State& state) {
    m_window* w = windowOrSkip(state, QStringLiteral("wang"));
    if (w == nullptr) {
        return;
    }
    for (auto _ : state) {
        w->btnQuery();
        finish(*w);
    }
    state.counters["rows"] = w->form().tableWidget->rowCount();
}
BENCHMARK(BM_ListSearchByName)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench().window.reset();
    closeDB();
    return 0;
}
