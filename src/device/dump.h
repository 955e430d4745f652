#pragma once
// The device's data dump: seventeen hex score lines, one "EMG" line per sample, "END".
// The parse works on views into the gathered bytes, so a dump of any size costs one pass
// and no copy per line.

#include "device/rawdata.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavlin {

// The dump text split at every CR LF, including the empty piece after a final CR LF.
using DumpPieces = std::vector<std::string_view>;
DumpPieces splitDump(std::string_view text);

// A value that cannot be decoded: the download fails, nothing of the dump is used.
class MalformedValue : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The hex digits of the same bytes in reverse order, lower case; nothing for an odd number
// of digits or a character that is not a hex digit.
std::optional<std::string> big_small_end_convert(std::string_view hex);

// A little-endian hex value as a number: nothing when empty, odd, not hex, or wider than
// 8 bytes (which no whole number here can hold).
std::optional<quint64> decodeLittleEndian(std::string_view hex);

// True when a piece starts with one of the seventeen score codes or "EMG": the text is
// (part of) an assessment, not just noise or an empty reply.
bool holdsRecordLines(const DumpPieces& pieces);

// Fills one record from the pieces of one dump.
class DumpParser {
public:
    // `console` receives the diagnostic lines ("Data Size = ", skipped pieces); may be null.
    explicit DumpParser(RawData& record, std::FILE* console = stdout)
        : m_record(record), m_console(console) {}

    // 2 (no data, `msg` set) or 0. Throws MalformedValue; the record is then partly filled.
    int ProcessData(const DumpPieces& seglist);
    // Decodes one line's value and stores it by its code. Throws MalformedValue.
    void GetData(std::string_view opt, std::string_view data);
    // Low 16 bits to the pelvic-floor channel, high 16 bits to the abdominal one.
    void addEMGxy(quint32 value);

private:
    void note(std::size_t index, std::string_view piece) const;

    RawData& m_record;
    std::FILE* m_console;
};

// What the worker does with gathered bytes once the port is closed.
struct DumpResult {
    int code = 1;  // 0 read, 1 failed, 2 no data
    QString error; // for the log when code is 1
};
// Validates, splits and parses `gathered`. `sawEnd` tells whether the gathering met "END":
// text that holds score or EMG lines without it is a cut-off dump and fails.
DumpResult parseDump(const QByteArray& gathered, bool sawEnd, RawData& record, std::FILE* console = stdout);

} // namespace tavlin
