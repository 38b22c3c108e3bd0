/*
 * Reads decimal texts through the records' own conversion and computes percentages that are always
 * finite.
 */
#include "DecimalNumber.h"

#include "records/NumericConvertible.h"

#include <cmath>

std::optional<double> DecimalNumber::toDouble(const QString &text)
{
    return NumericConvertible<double>::fromText(text);
}

std::optional<float> DecimalNumber::toFloat(const QString &text)
{
    return NumericConvertible<float>::fromText(text);
}

double DecimalNumber::percent(double part, double whole)
{
    // Negated so that a NaN whole is caught too.
    if (!(whole > 0.0) || !std::isfinite(part) || !std::isfinite(whole))
        return 0.0;
    const double value = part * 100.0 / whole;
    // Finite operands can still overflow: a part of 1e307 times 100 is infinite.
    return std::isfinite(value) ? value : 0.0;
}
