/*
 * Turns numbers into text with the same digits under any locale; formatNumber() sends a score to
 * the whole or the real form by the type it holds, so an integer 4 gives "4" and a double 4.0
 * gives "4.0".
 */
#include "report/numbertext.h"

#include <array>
#include <charconv>
#include <cmath>

namespace tavlin {

QString formatReal(double value) {
    if (std::isnan(value)) {
        return QStringLiteral("nan");
    }
    if (std::isinf(value)) {
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    }
    if (value == 0.0) {
        return QStringLiteral("0.0"); // also for -0.0
    }
    // Fixed notation of DBL_MAX has 309 digits before the point.
    std::array<char, 400> buf{};
    const auto [end, ec] =
        std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed);
    if (ec != std::errc{}) {
        return QString::number(value, 'f', 1);
    }
    QString text = QString::fromLatin1(buf.data(), static_cast<int>(end - buf.data()));
    // Without a precision, to_chars writes the shortest digits and no point for a whole value: 4.0
    // arrives as "4".
    if (!text.contains(QLatin1Char('.'))) {
        text += QStringLiteral(".0");
    }
    return text;
}

QString formatWhole(qint64 value) {
    return QString::number(value);
}

QString formatNumber(const Score& score) {
    if (const auto* whole = std::get_if<quint64>(&score)) {
        return QString::number(*whole);
    }
    return formatReal(std::get<double>(score));
}

} // namespace tavlin
