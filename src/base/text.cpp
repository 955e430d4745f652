#include "base/text.h"

#include <QTextCodec>

namespace tavlin {

QString fillPlaceholders(const QString& pattern, const QStringList& args) {
    QString out;
    out.reserve(pattern.size());
    const int n = pattern.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('{')) {
            int j = i + 1;
            while (j < n && pattern.at(j).isDigit() && pattern.at(j).unicode() < 128) {
                ++j;
            }
            if (j > i + 1 && j < n && pattern.at(j) == QLatin1Char('}')) {
                bool ok = false;
                const int index = pattern.mid(i + 1, j - i - 1).toInt(&ok);
                if (ok && index < args.size()) {
                    out += args.at(index);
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
    QTextCodec* codec = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state;
    codec->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

} // namespace tavlin
