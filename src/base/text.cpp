/*
 * Fills message patterns, escapes bytes, checks UTF-8, converts dates, and prepares text for CSV
 * cells and log lines. The functions keep no changing state: each works on its arguments alone,
 * and the static regular expressions are only read after they are built. fmt() reaches this code
 * through fillPlaceholders(), and csvCell() relies on the two helpers above it.
 */
#include "base/text.h"

#include <QRegularExpression>

#include <algorithm>

namespace tavlin {

// Copies the pattern character by character and swaps in arguments as it meets them. "{0} of {1}"
// with "{1}" and "5" gives "{1} of 5", since inserted text goes straight to the output.
QString fillPlaceholders(const QString& pattern, const QStringList& args) {
    QString out;
    out.reserve(pattern.size());
    const qsizetype n = pattern.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('{')) {
            qsizetype j = i + 1;
            // isDigit() also accepts digits of other scripts, so the second test keeps this to
            // 0-9.
            while (j < n && pattern.at(j).isDigit() && pattern.at(j).unicode() < 128) {
                ++j;
            }
            if (j > i + 1 && j < n && pattern.at(j) == QLatin1Char('}')) {
                bool ok = false;
                const int index = pattern.mid(i + 1, j - i - 1).toInt(&ok);
                // A number too large for int fails the conversion; like an index past the
                // arguments, it leaves the placeholder in the text.
                if (ok && index < args.size()) {
                    out += args.at(index);
                    // Stops on the closing brace; the loop's own increment steps past it.
                    i = j;
                    continue;
                }
            }
        }
        out += c;
    }
    return out;
}

QString bytesLiteral(const QByteArray& bytes) {
    static const char hex[] = "0123456789abcdef";
    QString out = QStringLiteral("b'");
    for (const char ch : bytes) {
        // Unsigned, so that 0xff shifts to 15 below; a negative char would index outside the digit
        // table.
        const auto b = static_cast<unsigned char>(ch);
        switch (b) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\'':
            out += QStringLiteral("\\'");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        default:
            if (b >= 0x20 && b < 0x7f) {
                out += QLatin1Char(static_cast<char>(b));
            } else {
                out += QStringLiteral("\\x");
                out += QLatin1Char(hex[b >> 4]);
                out += QLatin1Char(hex[b & 0xf]);
            }
        }
    }
    out += QLatin1Char('\'');
    return out;
}

bool isValidUtf8(const QByteArray& bytes) {
    // Strict: no overlong forms, no encoded surrogates, nothing above U+10FFFF, no cut-off tail.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char lead = p[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int tail = 0;
        unsigned char low = 0x80; // bounds of the first continuation byte
        unsigned char high = 0xBF;
        // C0 and C1 could only start overlong forms, so two-byte sequences begin at C2.
        if (lead >= 0xC2 && lead <= 0xDF) {
            tail = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            tail = 2;
            // After E0 a second byte below A0 would be overlong; after ED one above 9F would
            // encode a surrogate (ED A0 80 is U+D800).
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            tail = 3;
            // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
            // U+10FFFF.
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        // The sequence needs tail + 1 bytes. With two bytes left and a tail of 2 it is cut off,
        // and this test keeps the reads below inside the array.
        if (n - i <= tail) {
            return false;
        }
        if (p[i + 1] < low || p[i + 1] > high) {
            return false;
        }
        for (int k = 2; k <= tail; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) {
                return false;
            }
        }
        i += tail + 1;
    }
    return true;
}

std::optional<QDate> parseStoredDate(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^(\\d{4})/(\\d{1,2})/(\\d{1,2})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    // The pattern checks only the shape: "2024/2/30" matches it and is refused here, while
    // "2024/2/9" is accepted.
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    if (!date.isValid()) {
        return std::nullopt;
    }
    return date;
}

QString dateText(const QDate& date) {
    return date.toString(QStringLiteral("yyyy/MM/dd"));
}

namespace {

bool startsLikeFormula(const QString& text) {
    if (text.isEmpty()) {
        return false;
    }
    const char16_t first = text.front().unicode();
    if (first != u'=' && first != u'+' && first != u'-' && first != u'@' && first != u'\t' &&
        first != u'\r') {
        return false;
    }
    // Signed plain numbers are exempt: "-1.5" is left alone, while "+1+1", "-" and "=1" count as
    // formulas.
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+(\\.[0-9]+)?$"));
    return !number.match(text).hasMatch();
}

bool needsQuotes(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u',' || u == u'"' || u == u'\r' || u == u'\n') {
            return true;
        }
    }
    return false;
}

} // namespace

QString csvCell(const QString& text) {
    // The apostrophe goes in before the quoting test, so it ends up inside the quotes: =A1,B1
    // becomes "'=A1,B1".
    QString cell = startsLikeFormula(text) ? QLatin1Char('\'') + text : text;
    if (!needsQuotes(cell)) {
        return cell;
    }
    QString quoted = cell;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Splits the name into a prefix (leading dots, then digits), a middle part and a known ending, and
// replaces the middle with an ellipsis. In "20230507093015-Name.docx.1" the prefix is 14
// characters, the ending starts at ".docx", and "-Name" becomes "-…". Without a known ending,
// everything after the prefix is replaced.
QString fileForLog(const QString& path) {
    QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    qsizetype prefix = 0;
    while (prefix < name.size() && name.at(prefix) == QLatin1Char('.')) {
        ++prefix;
    }
    while (prefix < name.size() && name.at(prefix).isDigit() && name.at(prefix).unicode() < 0x80) {
        ++prefix;
    }
    qsizetype ending = name.size();
    for (const QLatin1String known :
         {QLatin1String(".docx"), QLatin1String(".pdf"), QLatin1String(".deleting")}) {
        const qsizetype at = name.lastIndexOf(known);
        if (at >= prefix) {
            // The earliest known ending counts, so "x.docx.deleting" keeps ".docx.deleting".
            ending = std::min(ending, at);
        }
    }
    if (ending == prefix) {
        return name;
    }
    const QString between = name.mid(prefix, ending - prefix);
    // "-1" of a second document set aside for one report is a count, not a name.
    static const QRegularExpression count(QStringLiteral("^-[0-9]+$"));
    if (count.match(between).hasMatch()) {
        return name;
    }
    // The dash is kept only behind a prefix: "Name.docx" gives "….docx".
    const QString dash = between.startsWith(QLatin1Char('-')) && prefix > 0 ? QStringLiteral("-") : QString();
    return name.left(prefix) + dash + QChar(0x2026) + name.mid(ending);
}

} // namespace tavlin
