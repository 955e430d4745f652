// Reading a large configuration: 1,000 lines with comments, continuations and references.
#include "config/ini.h"

#include <benchmark/benchmark.h>

using namespace tavlin;

namespace {

// Generates a configuration text in memory, then times parsing it and looking up its values. A
// full section takes 28 lines: 3 for the blank line, header and comment, and 25 for 20 keys, since
// every fourth key has a continuation line. For 1,000 lines that gives 35 full sections and a last
// one, Section35, that ends after key 11. The lookup benchmark rebuilds the key names by the same
// key % 4 rule, so the two must change together.
QByteArray makeIni(int lines) {
    QByteArray text = "\xEF\xBB\xBF[DEFAULT]\nroot = /opt/tavlin\n";
    int written = 2;
    for (int section = 0; written < lines; ++section) {
        text += "\n[Section" + QByteArray::number(section) + "]\n# settings of this part\n";
        written += 3;
        for (int key = 0; key < 20 && written < lines; ++key, ++written) {
            switch (key % 4) {
            case 0:
                text +=
                    "Path" + QByteArray::number(key) + " = %(root)s/data/" + QByteArray::number(key) + "\n";
                break;
            case 1:
                text += "说明" + QByteArray::number(key) + " : 盆底肌评估 ; 标准方案\n";
                break;
            case 2:
                text += "list" + QByteArray::number(key) + " = first\n    second\n";
                // The continuation is a line of its own; the loop header counts only the first.
                ++written;
                break;
            default:
                text += "rate" + QByteArray::number(key) + " = 100%%\n";
                break;
            }
        }
    }
    return text;
}

void BM_ParseThousandLines(benchmark::State& state) {
    const QByteArray text = makeIni(1000);
    for (auto _ : state) {
        auto ini = IniFile::parse(text, nullptr);
        benchmark::DoNotOptimize(ini);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
    state.counters["lines"] = double(text.count('\n'));
}
BENCHMARK(BM_ParseThousandLines)->Unit(benchmark::kMicrosecond);

void BM_ReadEveryValue(benchmark::State& state) {
    // Parsed once outside the loop, so only lookups are timed.
    const auto ini = IniFile::parse(makeIni(1000), nullptr);
    const QStringList sections = ini->sections();
    for (auto _ : state) {
        for (const QString& section : sections) {
            // Section35 has keys 0 to 11 only, so its last 8 lookups ask for names that were not
            // written there.
            for (int key = 0; key < 20; ++key) {
                const QString name = (key % 4 == 0   ? QStringLiteral("path")
                                      : key % 4 == 1 ? QStringLiteral("说明")
                                      : key % 4 == 2 ? QStringLiteral("list")
                                                     : QStringLiteral("rate")) +
                                     QString::number(key);
                benchmark::DoNotOptimize(ini->value(section, name));
            }
        }
    }
}
BENCHMARK(BM_ReadEveryValue)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
