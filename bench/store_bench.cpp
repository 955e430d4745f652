// Store timings on a real file with 100,000 patients: the list query read to its end, a find
// by a name pattern, and one checkUser (argon2id is slow on purpose).

#include "store/mysqlite.h"
#include "store/records.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace tavlin;

namespace {

constexpr int kPatients = 100000;
// initDB receives this through its callback and BM_CheckUser passes it again, so both must use the
// one constant.
const QString kPassword = QStringLiteral("bench-password-1");

// One temporary database for the whole program, filled once.
struct Database {
    QTemporaryDir dir;
    bool ready = false;

    // The insert runs only if initDB succeeds, and ready stays false when either fails. Values
    // bind in placeholder order: the row limit in the recursive part, then the sex. Every
    // hundredth name differs, so 100 becomes 'Wang Li 100' and 101 'Patient 101', which gives the
    // name searches 1,000 of the 100,000 patients to look for.
    Database() {
        ready =
            initDB([] { return std::optional<QString>(kPassword); },
                   dir.filePath(QStringLiteral("info.sqlite"))) &&
            UpdateDB(
                QStringLiteral(
                    "insert into customer(userid, name, sex, age, noteinfo, otherinfo, checkdate, "
                    "deliverdate) "
                    "with recursive n(i) as (select 1 union all select i + 1 from n where i < ?) "
                    "select printf('2%011d', i), case when i % 100 = 0 then 'Wang Li ' || i else 'Patient ' "
                    "|| i end, ?, '30', 'note', '', '2026/01/02', '2025/12/01' from n;"),
                {kPatients, patientSex()});
    }
};

// Built by the first benchmark that asks, before its timed loop, so the filling is in no
// measurement.
Database& database() {
    static Database db;
    return db;
}

// Owns the result, so it is released before the next iteration queries again. An empty optional
// counts as 0 rows, and a read that ends early shows as a low count.
int readAll(std::optional<ResultSet> result) {
    int rows = 0;
    while (result && result->next() == ResultSet::Read::Row) {
        const Patient p = patientFromRow(result->row());
        benchmark::DoNotOptimize(p.userid);
        ++rows;
    }
    return rows;
}

void BM_PatientListQuery(benchmark::State& state) {
    if (!database().ready) {
        state.SkipWithError("database not ready");
        return;
    }
    int rows = 0;
    for (auto _ : state) {
        rows = readAll(selectPatients(QString()));
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_PatientListQuery)->Unit(benchmark::kMillisecond);

void BM_PatientSearchByName(benchmark::State& state) {
    if (!database().ready) {
        state.SkipWithError("database not ready");
        return;
    }
    int rows = 0;
    for (auto _ : state) {
        rows = readAll(selectPatients(QStringLiteral("wang")));
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_PatientSearchByName)->Unit(benchmark::kMillisecond);

// Uses the same pattern as BM_PatientSearchByName, but through findPatients with its other two
// arguments empty, so the two calls can be compared.
void BM_FindRunByName(benchmark::State& state) {
    if (!database().ready) {
        state.SkipWithError("database not ready");
        return;
    }
    int rows = 0;
    for (auto _ : state) {
        rows = readAll(findPatients(QString(), QStringLiteral("wang"), QString()));
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_FindRunByName)->Unit(benchmark::kMillisecond);

void BM_CheckUser(benchmark::State& state) {
    if (!database().ready) {
        state.SkipWithError("database not ready");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(checkUser(QStringLiteral("admin"), kPassword));
    }
}
BENCHMARK(BM_CheckUser)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Must come before main returns, after which the static Database removes its directory.
    closeDB();
    return 0;
}
