// Backup of the file store with 10,000 patients and 30,000 reports, each with its document
// (incompressible bytes of the size given as the argument, in KiB): the time of one backup
// (online copy, archive, check) and the archive's size.

#include "store/backup.h"
#include "store/mysqlite.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace tavlin;

namespace {

// Fills a store in a temporary directory and times makeBackup on it. The rows come from SQL and
// the documents from a loop, and both use the same numbering, so each report row has its file.
// Paths are relative, so the benchmark enters the directory before it creates anything and returns
// to the old one at the end.
constexpr int kPatients = 10000;
constexpr int kReports = 30000;

// Needs an open database and an existing reports folder. Each patient gets three reports, because
// i % 10000 + 1 takes each value from 1 to 10000 three times while i runs to 30000. Returns false
// at the first statement or file that fails.
bool fill(int documentKiB) {
    if (!UpdateDB(
            QStringLiteral("insert into customer(userid, name, sex, age, noteinfo, otherinfo, checkdate, "
                           "deliverdate) with recursive n(i) as (select 1 union all select i + 1 from n "
                           "where i < ?) select printf('2%011d', i), 'Patient ' || i, 'F', '30', 'note', "
                           "'', '2026/01/02', '2025/12/01' from n;"),
            {kPatients}) ||
        !UpdateDB(
            QStringLiteral("insert into report(userid, sn, reportdate, filepath, project, score) "
                           "with recursive n(i) as (select 1 union all select i + 1 from n where i < ?) "
                           "select printf('2%011d', i % ? + 1), printf('2024%010d', i), '2024/01/01 "
                           "00:00:00', printf('./reports/2024%010d-Patient.docx', i), 'standard', '61.5' "
                           "from n;"),
            {kReports, kPatients})) {
        return false;
    }
    QByteArray bytes(documentKiB * 1024, Qt::Uninitialized);
    for (int i = 1; i <= kReports; ++i) {
        // Fresh random words for each file keep the documents from repeating one another. The size
        // is a multiple of 1024, so 4-byte words fill it exactly.
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        QFile file(QStringLiteral("reports/2024%1-Patient.docx").arg(i, 10, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            return false;
        }
    }
    return true;
}

void BM_Backup(benchmark::State& state) {
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    if (!dir.isValid() || !QDir::setCurrent(dir.path()) || !QDir().mkpath(QStringLiteral("reports")) ||
        !initDB([] { return std::optional<QString>(QStringLiteral("bench-password-1")); }) ||
        !fill(static_cast<int>(state.range(0)))) {
        state.SkipWithError("store not filled");
        QDir::setCurrent(previous);
        return;
    }
    qint64 archiveBytes = 0;
    int run = 0;
    for (auto _ : state) {
        const QString folder = QStringLiteral("out%1").arg(run++);
        const BackupResult made = makeBackup(folder, QDateTime::currentDateTime());
        // A backup that reports success but counts fewer documents also ends the run.
        if (!made.ok || made.documents != kReports) {
            state.SkipWithError("backup failed");
            break;
        }
        archiveBytes = QFileInfo(made.archive).size();
        state.PauseTiming();
        // Deleting is not timed, and archives do not pile up between runs.
        QDir(folder).removeRecursively();
        state.ResumeTiming();
    }
    state.counters["archive_MiB"] = static_cast<double>(archiveBytes) / (1024.0 * 1024.0);
    state.counters["reports"] = kReports;
    // Closing comes before dir, the first local, is destroyed and deletes the tree.
    closeDB();
    QDir::setCurrent(previous);
}
BENCHMARK(BM_Backup)->Arg(16)->Unit(benchmark::kSecond)->Iterations(2);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
