// The store on both engines side by side: the SQLite file and the PostgreSQL server named by
// $TAVLIN_PG_SERVICE (a throw-away cluster: eval "$(scripts/pg-cluster start)"; its rows are
// skipped without one). Each holds 100,000 patients with one report each, and one patient with
// 20 reports. Goals: the whole patient list < 1 s, one save < 20 ms, one patient's report
// list < 10 ms. A report's save on the server carries its document (150 kB here).

#include "base/clock.h"
#include "store/mysqlite.h"
#include "store/numbers.h"
#include "store/records.h"
#include "store/reports.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>

using namespace tavlin;

namespace {

constexpr int kPatients = 100000;
const QString kBusyPatient = QStringLiteral("260301090000");
const QString kDocument = QStringLiteral("./reports/bench.docx");

enum Driver { Sqlite = 0, Server = 1 };

QTemporaryDir& workDir() {
    static QTemporaryDir dir;
    return dir;
}

DatabaseConfig configOf(Driver driver) {
    DatabaseConfig config;
    if (driver == Server) {
        config.driver = DatabaseConfig::Driver::Postgresql;
        config.service = qEnvironmentVariable("TAVLIN_PG_SERVICE");
    } else {
        config.path = workDir().filePath(QStringLiteral("info.sqlite"));
    }
    return config;
}

// Fills one engine once: patients and reports made by the engine itself, plus a report
// document of 150 kB (a typical report) in ./reports.
bool fill(Driver driver) {
    // Both statements make the same rows: i = 7 gives userid 200000000007. The SQLite one counts
    // with a recursive query that adds i + 1 while i is below the bound, so a bound of 3 would
    // yield 1, 2 and 3.
    const QString patients =
        driver == Server
            ? QStringLiteral(
                  "insert into customer(userid, name, sex, age, noteinfo, otherinfo, checkdate, "
                  "deliverdate) select '2' || lpad(i::text, 11, '0'), 'Patient ' || i, ?, '30', 'note', "
                  "'', '2026/01/02', '2025/12/01' from generate_series(1, ?) as i;")
            : QStringLiteral(
                  "insert into customer(userid, name, sex, age, noteinfo, otherinfo, checkdate, "
                  "deliverdate) with recursive n(i) as (select 1 union all select i + 1 from n where "
                  "i < ?) select printf('2%011d', i), 'Patient ' || i, ?, '30', 'note', '', "
                  "'2026/01/02', '2025/12/01' from n;");
    // One report for each patient present when this runs. Its sn is '20' before the userid, so
    // 200000000007 gives 20200000000007, apart from the busy patient's numbers, which start with
    // 20260301.
    const QString reports =
        driver == Server
            ? QStringLiteral("insert into report(userid, sn, reportdate, filepath, project, score) "
                             "select userid, '20' || userid, '2026/03/01 09:00:00', './reports/x.docx', "
                             "'快速肌电评估', '85.0' from customer;")
            : QStringLiteral("insert into report(userid, sn, reportdate, filepath, project, score) "
                             "select userid, '20' || userid, '2026/03/01 09:00:00', './reports/x.docx', "
                             "'快速肌电评估', '85.0' from customer;");
    // A cluster can still hold an earlier run's rows, with the same ids as the generated ones; the
    // SQLite file is new in its temporary directory. The name user is quoted because PostgreSQL
    // reserves it.
    if (driver == Server) {
        for (const char* table : {"customer", "report", "\"user\"", "document", "numberclaim"}) {
            UpdateDB(QStringLiteral("delete from %1;").arg(QLatin1String(table)));
        }
    }
    // Bound in the order of the placeholders of each statement.
    const QVariantList values =
        driver == Server ? QVariantList{patientSex(), kPatients} : QVariantList{kPatients, patientSex()};
    // The order matters: the report statement reads from customer, so it must follow the patients
    // and come before the busy patient, who would otherwise get a 21st report. The chain stops at
    // the first statement that fails.
    bool ok =
        UpdateDB(patients, values) && UpdateDB(reports) &&
        insertPatient({kBusyPatient, QStringLiteral("王芳"), patientSex(), QStringLiteral("31"),
                       QStringLiteral("2026/03/01"), QStringLiteral("2026/01/15"), QString(), QString()});
    // The counter is padded to two digits, so i = 7 gives 20260301090007. Unlike the bulk rows,
    // these twenty go through insertReport.
    for (int i = 0; ok && i < 20; ++i) {
        ok = insertReport({kBusyPatient, QStringLiteral("202603010900%1").arg(i, 2, 10, QLatin1Char('0')),
                           QStringLiteral("2026/03/01 09:00:00"), kDocument, QStringLiteral("标准肌电评估"),
                           QStringLiteral("72.5")});
    }
    // A bulk load leaves PostgreSQL's planner without current statistics until autovacuum gets to
    // the tables; analysing now keeps query plans from changing midway through the benchmarks.
    if (driver == Server) {
        UpdateDB(QStringLiteral("analyze customer;"));
        UpdateDB(QStringLiteral("analyze report;"));
    }
    return ok;
}

// Opens the engine a benchmark needs (one connection at a time), filled on first use.
bool use(Driver driver, benchmark::State& state) {
    // The library may call a benchmark function several times while it settles on an iteration
    // count, so both states outlive a call: which engines hold their rows, and which one is
    // connected.
    static std::map<Driver, bool> filled;
    static std::optional<Driver> open;
    if (driver == Server && qEnvironmentVariableIsEmpty("TAVLIN_PG_SERVICE")) {
        state.SkipWithError("no PostgreSQL cluster: eval \"$(scripts/pg-cluster start)\" first");
        return false;
    }
    // An empty optional differs from either driver, so the first call opens too. Because it is
    // cleared before openStore, a failed open leaves nothing marked as connected and the next call
    // tries again.
    if (open != driver) {
        open.reset();
        if (!openStore(configOf(driver), [] { return std::optional<QString>(); }).ok) {
            state.SkipWithError("store not opened");
            return false;
        }
        open = driver;
    }
    if (!filled[driver]) {
        filled[driver] = fill(driver);
    }
    if (!filled[driver]) {
        state.SkipWithError("store not filled");
    }
    return filled[driver];
}

// Times the query, the stepping and the building of a Patient from each row. The rows counter
// restarts in each iteration, so it shows one pass, and a read that ends early shows as a low
// count.
void BM_PatientList(benchmark::State& state, Driver driver) {
    if (!use(driver, state)) {
        return;
    }
    int rows = 0;
    for (auto _ : state) {
        rows = 0;
        std::optional<ResultSet> result = selectPatients(QString());
        while (result && result->next() == ResultSet::Read::Row) {
            const Patient p = patientFromRow(result->row());
            benchmark::DoNotOptimize(p.userid);
            ++rows;
        }
    }
    state.counters["rows"] = rows;
}

void BM_SavePatient(benchmark::State& state, Driver driver) {
    if (!use(driver, state)) {
        return;
    }
    // As the edit page loads it (an earlier run of this benchmark changed it).
    std::optional<ResultSet> row = selectPatient(kBusyPatient);
    if (!row || row->next() != ResultSet::Read::Row) {
        state.SkipWithError("patient not found");
        return;
    }
    Patient loaded = patientFromRow(row->row());
    row.reset();
    int age = 31;
    for (auto _ : state) {
        Patient edited = loaded;
        // The age differs from one save to the next and stays within 10 to 99: the first is 32 %
        // 90 + 10 = 42, and after 99 comes 10.
        edited.age = QString::number(++age % 90 + 10);
        const PatientSave saved = savePatient(loaded, edited);
        if (saved.outcome != PatientSave::Outcome::Saved) {
            state.SkipWithError("save not stored");
            return;
        }
        // savePatient takes the state last stored along with the edit, so that base must move on
        // after each save.
        loaded = edited;
    }
}

void BM_SaveReport(benchmark::State& state, Driver driver) {
    if (!use(driver, state)) {
        return;
    }
    // A wait made through this clock only advances it and adds no real time to the measurement.
    // The benchmarks that draw numbers start in different years: 2027, 2028 and 2029.
    ManualClock clock(QDateTime(QDate(2027, 1, 1), QTime(8, 0)));
    for (auto _ : state) {
        const std::optional<QString> sn = newReportNumber(clock);
        if (!sn || !insertReport({QStringLiteral("270101080000"), *sn, QStringLiteral("2027/01/01 08:00:00"),
                                  kDocument, QStringLiteral("标准肌电评估"), QStringLiteral("72.5")})) {
            state.SkipWithError("report not stored");
            return;
        }
    }
}

// The row with its 150 kB document alone, the number claimed beforehand.
void BM_InsertReport(benchmark::State& state, Driver driver) {
    if (!use(driver, state)) {
        return;
    }
    ManualClock clock(QDateTime(QDate(2029, 1, 1), QTime(8, 0)));
    for (auto _ : state) {
        // Only the insert is timed here. BM_SaveReport times the number and the insert together,
        // so the difference between them is roughly the cost of claiming a number.
        state.PauseTiming();
        const std::optional<QString> sn = newReportNumber(clock);
        state.ResumeTiming();
        if (!sn || !insertReport({QStringLiteral("290101080000"), *sn, QStringLiteral("2029/01/01 08:00:00"),
                                  kDocument, QStringLiteral("标准肌电评估"), QStringLiteral("72.5")})) {
            state.SkipWithError("report not stored");
            return;
        }
    }
}

void BM_NewPatientId(benchmark::State& state, Driver driver) {
    if (!use(driver, state)) {
        return;
    }
    ManualClock clock(QDateTime(QDate(2028, 1, 1), QTime(8, 0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(newPatientId(clock));
    }
}

// Reads just the first column of each row. The expected count is 20, since only fill adds reports
// for this patient.
void BM_ReportList(benchmark::State& state, Driver driver) {
    if (!use(driver, state)) {
        return;
    }
    int rows = 0;
    for (auto _ : state) {
        rows = 0;
        std::optional<ResultSet> result = selectReports(kBusyPatient);
        while (result && result->next() == ResultSet::Read::Row) {
            benchmark::DoNotOptimize(result->value(0));
            ++rows;
        }
    }
    state.counters["rows"] = rows;
}

// Each benchmark on both engines, one after the other.
BENCHMARK_CAPTURE(BM_PatientList, sqlite, Sqlite)->Unit(benchmark::kMillisecond);
// By default runs follow the order of registration, so the engine changes from line to line and
// use reconnects outside the timed loops. The list benchmarks come before those that add reports.
BENCHMARK_CAPTURE(BM_PatientList, postgresql, Server)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReportList, sqlite, Sqlite)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReportList, postgresql, Server)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SavePatient, sqlite, Sqlite)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SavePatient, postgresql, Server)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SaveReport, sqlite, Sqlite)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SaveReport, postgresql, Server)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InsertReport, sqlite, Sqlite)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_InsertReport, postgresql, Server)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NewPatientId, sqlite, Sqlite)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NewPatientId, postgresql, Server)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Must precede both the writing of the document and the benchmarks, because kDocument is a
    // relative path.
    QDir::setCurrent(workDir().path());
    QDir().mkpath(QStringLiteral("reports"));
    QFile document(kDocument);
    document.open(QIODevice::WriteOnly);
    document.write(QByteArray(150 * 1024, 'd'));
    document.close();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Closed while the temporary directory still exists; that static is destroyed, and the
    // directory removed, only after main returns.
    closeDB();
    return 0;
}
