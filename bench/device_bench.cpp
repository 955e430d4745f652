// Parsing speed of device dumps: a fast (700-sample), a standard (1500-sample) and a
// 100,000-sample assessment. Goal: a standard dump in well under 50 us, cost linear in size.

#include "device/dump.h"
#include "device/recording.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// Times parsing, splitting, encoding and replaying on generated dumps, which are built before each
// timed loop. A dump is a fixed block of header lines, one line per sample and an END line. A
// sample packs two 16-bit values, the first below 4000 and the second below 900, and writes the
// four bytes lowest first: k = 1 gives 37 and 11, so the line is EMG25000B00. With its line end
// that is 13 bytes, which the reserve call counts on, plus 5 for END.
QByteArray makeDump(int samples) {
    QByteArray dump = "PA2F00\r\nPD91890100\r\nPS0E\r\nFM0500\r\nFU0000\r\nFR0000\r\nFS3C\r\nSA0400\r\n"
                      "SD00000000\r\nSS32\r\nEA0400\r\nED00000000\r\nES32\r\nAA0400\r\nAD00000000\r\nAS64\r\n"
                      "TS1E02\r\n";
    dump.reserve(dump.size() + qsizetype(samples) * 13 + 5);
    static const char digits[] = "0123456789ABCDEF";
    for (int k = 0; k < samples; ++k) {
        const quint32 v =
            static_cast<quint32>((k * 37) % 4000) | (static_cast<quint32>((k * 11) % 900) << 16);
        dump += "EMG";
        for (int b = 0; b < 4; ++b) {
            const unsigned byte = (v >> (8 * b)) & 0xFF;
            dump += digits[byte >> 4];
            dump += digits[byte & 0xF];
        }
        dump += "\r\n";
    }
    dump += "END\r\n";
    return dump;
}

// The worker's whole step after the port is closed: validate, split, parse.
void parseDumpOf(benchmark::State& state) {
    const QByteArray dump = makeDump(static_cast<int>(state.range(0)));
    // What parseDump prints goes to the null device, so terminal speed does not enter the figure.
    std::FILE* console = std::fopen("/dev/null", "w");
    for (auto _ : state) {
        // A new record for each pass, so no pass starts with the samples of the one before.
        tavlin::RawData record;
        const tavlin::DumpResult result = tavlin::parseDump(dump, true, record, console);
        benchmark::DoNotOptimize(result.code);
        benchmark::DoNotOptimize(record.EMGP.data());
    }
    std::fclose(console);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * dump.size());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    // The sample count is the N of the linear fit that Complexity(oN) makes over the three sizes.
    state.SetComplexityN(state.range(0));
}
BENCHMARK(parseDumpOf)
    ->Arg(700)
    ->Arg(1500)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);

void splitOnly(benchmark::State& state) {
    const QByteArray dump = makeDump(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const auto pieces = tavlin::splitDump(std::string_view(dump.constData(), dump.size()));
        benchmark::DoNotOptimize(pieces.data());
    }
}
BENCHMARK(splitOnly)->Arg(1500)->Unit(benchmark::kMicrosecond);

// Keeping a download with its report, and reading it back to make the report again.
void encodeRecordingOf(benchmark::State& state) {
    const QByteArray dump = makeDump(static_cast<int>(state.range(0)));
    // Declared outside the loop because the counter below reads it after the last pass.
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray recording = tavlin::encodeRecording(dump);
        size = recording.size();
        benchmark::DoNotOptimize(recording.constData());
    }
    state.counters["dump_bytes"] = static_cast<double>(dump.size());
    state.counters["recorded_bytes"] = static_cast<double>(size);
}
BENCHMARK(encodeRecordingOf)->Arg(700)->Arg(1500)->Unit(benchmark::kMicrosecond);

void replayRecordingOf(benchmark::State& state) {
    // Encoding happens once, before the clock starts, so only the replay is measured.
    const QByteArray recording = tavlin::encodeRecording(makeDump(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        const std::optional<tavlin::RawData> record = tavlin::replayRecording(recording);
        benchmark::DoNotOptimize(record->EMGP.constData());
    }
}
BENCHMARK(replayRecordingOf)->Arg(700)->Arg(1500)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
