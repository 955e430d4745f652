// Catalog loading and lookup: a screen of the program looks up a few hundred texts, a filled
// patient list thousands of cells, so 10,000 lookups must stay cheap.
#include "base/i18n.h"
#include "base/mocatalog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <benchmark/benchmark.h>

using namespace tavlin;

namespace {

constexpr int kEntries = 300;

QByteArray sourceText(int i) {
    return QStringLiteral("报告页面的提示文本第%1条：请确认").arg(i).toUtf8();
}

// A little-endian catalog of `count` entries in the layout msgfmt writes (header entry first).
QByteArray makeCatalog(int count) {
    QList<QPair<QByteArray, QByteArray>> entries{{"", "Content-Type: text/plain; charset=UTF-8\n"}};
    for (int i = 0; i < count; ++i) {
        entries.append(
            {sourceText(i), "Prompt text number " + QByteArray::number(i) + " of the report page"});
    }
    std::sort(entries.begin(), entries.end());
    const int n = int(entries.size());
    QByteArray out(28 + n * 16, '\0');
    auto put = [&out](int offset, quint32 value) { qToLittleEndian(value, out.data() + offset); };
    put(0, 0x950412deU);
    put(8, quint32(n));
    put(12, 28);
    put(16, quint32(28 + n * 8));
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < n; ++i) {
            const QByteArray& text = pass == 0 ? entries[i].first : entries[i].second;
            put(28 + pass * n * 8 + i * 8, quint32(text.size()));
            put(28 + pass * n * 8 + i * 8 + 4, quint32(out.size()));
            out.append(text).append('\0');
        }
    }
    return out;
}

const QByteArray& catalogBytes() {
    static const QByteArray bytes = makeCatalog(kEntries);
    return bytes;
}

void BM_ParseCatalog(benchmark::State& state) {
    for (auto _ : state) {
        auto mo = MoFile::parse(catalogBytes(), nullptr);
        benchmark::DoNotOptimize(mo);
    }
}
BENCHMARK(BM_ParseCatalog);

// The start-up path: find, read and chain en_US and zh_CN.
void BM_LoadCatalogs(benchmark::State& state) {
    QTemporaryDir dir;
    for (const char* language : {"en_US", "zh_CN"}) {
        const QString path = dir.path() + QLatin1Char('/') + QLatin1String(language) + "/LC_MESSAGES";
        QDir().mkpath(path);
        QFile file(path + "/tavlin.mo");
        file.open(QIODevice::WriteOnly);
        file.write(catalogBytes());
    }
    for (auto _ : state) {
        auto load = loadCatalogs(dir.path(), QStringLiteral("tavlin"));
        benchmark::DoNotOptimize(load);
    }
}
BENCHMARK(BM_LoadCatalogs);

// 10,000 lookups through `_`, a tenth of them texts no catalog holds (names, dates).
void BM_TenThousandLookups(benchmark::State& state) {
    auto mo = MoFile::parse(catalogBytes(), nullptr);
    std::vector<MoFile> files{*mo, *mo};
    setCatalog(std::make_shared<const CatalogChain>(std::move(files)));
    QStringList keys;
    for (int i = 0; i < 10000; ++i) {
        keys << (i % 10 == 9 ? QStringLiteral("2024/01/%1").arg(i)
                             : QString::fromUtf8(sourceText(i % kEntries)));
    }
    for (auto _ : state) {
        for (const QString& key : keys) {
            benchmark::DoNotOptimize(tavlin::_(key));
        }
    }
    setCatalog(nullptr);
}
BENCHMARK(BM_TenThousandLookups)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
