/*
 * Turns the gathered bytes of one download into a record. `parseDump` checks the text and its
 * completeness, `splitDump` cuts it into lines, and `ProcessData` sorts the lines by their first
 * characters, handing values to `GetData` or straight to `addEMGxy`. The pieces are views into the
 * gathered bytes, so those bytes must stay alive and unchanged until the parse ends. A value that
 * does not decode travels up as `MalformedValue` and becomes code 1 in `parseDump`.
 */
#include "device/dump.h"

#include "base/i18n.h"
#include "base/log.h"
#include "base/text.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tavlin {
namespace {

// The width of a `quint64`; it also keeps the shift in `decodeLittleEndian` below 64.
constexpr std::size_t kMaxValueBytes = 8;
// Four bytes: two 16-bit samples, one for each channel.
constexpr std::size_t kEmgDigits = 8;

// -1 for anything that is not a hex digit (a strict table: no skipping, no signs, no spaces).
constexpr std::array<signed char, 256> makeHexTable() {
    std::array<signed char, 256> t{};
    for (auto& v : t) {
        v = -1;
    }
    for (int c = '0'; c <= '9'; ++c) {
        t[c] = static_cast<signed char>(c - '0');
    }
    for (int c = 'a'; c <= 'f'; ++c) {
        t[c] = static_cast<signed char>(c - 'a' + 10);
        t[c - 'a' + 'A'] = static_cast<signed char>(c - 'a' + 10);
    }
    return t;
}
constexpr auto kHex = makeHexTable();

int hexDigit(char c) {
    // `char` may be signed, so without the cast a byte from 0x80 up would index before the table.
    return kHex[static_cast<unsigned char>(c)];
}

// The score field that `piece` starts with (case matters), or null.
const ScoreField* scoreFieldOf(std::string_view piece) {
    return piece.size() < 2 ? nullptr : scoreField(piece.substr(0, 2));
}

bool startsWith(std::string_view piece, std::string_view prefix) {
    return piece.size() >= prefix.size() && piece.substr(0, prefix.size()) == prefix;
}

// No early exit: the loop vectorises, which matters for a whole dump.
bool isAscii(std::string_view s) {
    // ORing all bytes together leaves the top bit set if at least one byte had it.
    unsigned char any = 0;
    for (const char c : s) {
        any |= static_cast<unsigned char>(c);
    }
    return any < 0x80;
}

// Characters (code points) in valid UTF-8 text: every byte that does not continue a sequence.
std::size_t countChars(std::string_view s) {
    return static_cast<std::size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Byte length of the UTF-8 sequence that starts with `lead`.
std::size_t sequenceLength(unsigned char lead) {
    // Holds only for the lead byte of valid UTF-8, which `parseDump` has checked; everything not
    // matched below counts as four bytes.
    if (lead < 0x80) {
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        return 2;
    }
    if ((lead & 0xF0) == 0xE0) {
        return 3;
    }
    return 4;
}

// A line's code or value as it may be logged: outside bytes escaped, no quotes around it.
QString printable(std::string_view s) {
    // Drops the literal's two opening characters and its closing quote.
    const QString literal = bytesLiteral(QByteArray(s.data(), static_cast<int>(s.size())));
    return literal.mid(2, literal.size() - 3);
}

QString quoted(std::string_view s) {
    return bytesLiteral(QByteArray(s.data(), static_cast<int>(s.size())));
}

} // namespace

DumpPieces splitDump(std::string_view text) {
    DumpPieces pieces;
    pieces.reserve(text.size() / 13 + 2); // an EMG line is 13 bytes
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* start = begin;
    // memchr for the CR, then a look at the byte after it.
    for (const char* p = start; p < end;) {
        const auto* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(end - p)));
        if (cr == nullptr) {
            break;
        }
        if (cr + 1 < end && cr[1] == '\n') {
            pieces.emplace_back(start, static_cast<std::size_t>(cr - start));
            start = cr + 2;
            p = start;
        } else {
            // A CR without LF belongs to the line: the search moves on, but `start` stays where it
            // is.
            p = cr + 1;
        }
    }
    // The rest is added even when empty, so the result has at least one piece: "END\r\n" gives
    // "END" and "".
    pieces.emplace_back(start, static_cast<std::size_t>(end - start));
    return pieces;
}

std::optional<std::string> big_small_end_convert(std::string_view hex) {
    if (hex.size() % 2 != 0) {
        return std::nullopt;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(hex.size(), '0');
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = hexDigit(hex[i]);
        const int lo = hexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        // Digit pairs swap places but keep their inner order: for "3412", "34" goes to index 2 and
        // "12" to index 0, giving "1234".
        const std::size_t to = hex.size() - 2 - i;
        out[to] = kDigits[hi];
        out[to + 1] = kDigits[lo];
    }
    return out;
}

std::optional<quint64> decodeLittleEndian(std::string_view hex) {
    if (hex.empty() || hex.size() % 2 != 0 || hex.size() / 2 > kMaxValueBytes) {
        return std::nullopt;
    }
    quint64 value = 0;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = hexDigit(hex[i]);
        const int lo = hexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        // `i` counts digits, four bits each, so the first byte is the lowest: "3412" gives 0x34 |
        // 0x12 << 8 = 0x1234.
        value |= static_cast<quint64>((hi << 4) | lo) << (4 * i);
    }
    return value;
}

bool holdsRecordLines(const DumpPieces& pieces) {
    return std::any_of(pieces.begin(), pieces.end(),
                       [](std::string_view p) { return scoreFieldOf(p) != nullptr || startsWith(p, "EMG"); });
}

void DumpParser::addEMGxy(quint32 value) {
    // Values arrive in tenths: "64002C01" decodes to 0x012C0064, so the low half 100 becomes 10.0
    // and the high half 300 becomes 30.0. Both channels grow together and stay equally long.
    m_record.EMGP.append(static_cast<double>(value & 0xFFFFu) / 10.0);
    m_record.EMGF.append(static_cast<double>(value >> 16) / 10.0);
}

void DumpParser::GetData(std::string_view opt, std::string_view data) {
    // Decoding comes before the code is looked at, so a bad value fails the dump even under an
    // unknown code.
    const std::optional<quint64> value = decodeLittleEndian(data);
    if (!value) {
        throw MalformedValue(
            fmt("Malformed value {0} for {1}", quoted(data.substr(0, 40)), printable(opt)).toStdString());
    }
    if (opt == "EMG") {
        addEMGxy(static_cast<quint32>(*value)); // exactly 8 digits reach here
        return;
    }
    if (const ScoreField* field = opt.size() == 2 ? scoreField(opt) : nullptr) {
        storeScore(m_record, *field, *value);
        return;
    }
    // An unknown code, such as "EMX" with eight hex digits, is only logged, and the parse goes on.
    const std::string reversed = big_small_end_convert(data).value_or(std::string());
    TLOG_WARNING(fmt("unknown opt {0} data {1}", printable(opt), quoted(reversed)));
}

void DumpParser::note(std::size_t index, std::string_view piece) const {
    if (m_console) {
        // A view has no terminating null, so the length must be passed along.
        std::fprintf(m_console, "%zu Error : %.*s\n", index, static_cast<int>(piece.size()), piece.data());
    }
}

int DumpParser::ProcessData(const DumpPieces& seglist) {
    m_record.EMGP.clear();
    m_record.EMGF.clear();
    // An empty text splits into one piece and a lone "END\r\n" into two, so neither holds a record
    // line.
    if (seglist.size() <= 2) {
        m_record.msg = _("设备无数据");
        return 2;
    }
    if (m_console) {
        std::fprintf(m_console, "Data Size = %zu\n", seglist.size());
    }
    m_record.EMGP.reserve(static_cast<int>(seglist.size()));
    m_record.EMGF.reserve(static_cast<int>(seglist.size()));
    for (std::size_t i = 0; i < seglist.size(); ++i) {
        const std::string_view piece = seglist[i];
        // The common line first: "EMG" and eight hex digits.
        if (piece.size() == 3 + kEmgDigits && startsWith(piece, "EMG")) {
            // When decoding fails, the line falls through to the "EM" branch below, where
            // `GetData` decodes it again and throws.
            if (const auto value = decodeLittleEndian(piece.substr(3))) {
                addEMGxy(static_cast<quint32>(*value));
                continue;
            }
        }
        if (startsWith(piece, "EM")) {
            // Code and value are counted in characters; the bytes differ only for non-ASCII text.
            std::size_t codeBytes = std::min<std::size_t>(piece.size(), 3);
            if (piece.size() > 2 && !isAscii(piece)) {
                // The code is two letters plus one whole character: if the third is a two-byte
                // character, the value starts at byte 4, not in the middle of that character.
                codeBytes = std::min(piece.size(), 2 + sequenceLength(static_cast<unsigned char>(piece[2])));
            }
            const std::string_view value = piece.substr(codeBytes);
            // An "EM" line with another value length is passed over without a note, whereas eight
            // characters that are not hex fail the dump.
            if (countChars(value) == kEmgDigits) {
                GetData(piece.substr(0, codeBytes), value);
            }
        } else if (startsWith(piece, "SE")) {
            continue;
        } else if (scoreFieldOf(piece) != nullptr) {
            // A score code with nothing after it also throws, because an empty value does not
            // decode.
            GetData(piece.substr(0, 2), piece.substr(2));
        } else {
            // Not a failure: the empty piece after a final CR LF ends up here too.
            note(i, piece);
        }
    }
    return 0;
}

DumpResult parseDump(const QByteArray& gathered, bool sawEnd, RawData& record, std::FILE* console) {
    const std::string_view bytes(gathered.constData(), static_cast<std::size_t>(gathered.size()));
    // Plain ASCII is already valid UTF-8, so the usual dump skips the full check.
    if (!isAscii(bytes) && !isValidUtf8(gathered)) {
        return {1, QStringLiteral("Received data is not valid UTF-8")};
    }
    const DumpPieces pieces = splitDump(bytes);
    // Tested before the parser runs, so a cut-off dump leaves `record` untouched.
    if (!sawEnd && holdsRecordLines(pieces)) {
        return {1, fmt("Incomplete data: no END in {0} bytes", QString::number(gathered.size()))};
    }
    try {
        DumpParser parser(record, console);
        return {parser.ProcessData(pieces), {}};
    } catch (const MalformedValue& e) {
        return {1, QString::fromStdString(e.what())};
    }
}

} // namespace tavlin
