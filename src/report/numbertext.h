#pragma once
// The written form of numbers in report documents and in the stored `score` column.

#include "device/rawdata.h"

#include <QString>

namespace tavlin {

// Shortest decimal that reads back as the same double, always with a point and at least one
// digit after it, never in exponent form and never through the locale: 4.7, 1007.53, 4.0, 0.0.
QString formatReal(double value);

// Plain decimal with a leading "-" when negative.
QString formatWhole(qint64 value);

// A score as the record holds it: whole numbers without a point, reals by `formatReal`.
QString formatNumber(const Score& score);

} // namespace tavlin
