/*
 * Turns text into floating-point numbers through NumericConvertible and computes a percentage that
 * stays finite for whatever it is given.
 */
#include "WholeNumber.h"

#include "records/NumericConvertible.h"

#include <cmath>

std::optional<double> WholeNumber::toDouble(const QString &text)
{
    return NumericConvertible<double>::fromText(text);
}

std::optional<float> WholeNumber::toFloat(const QString &text)
{
    return NumericConvertible<float>::fromText(text);
}

double WholeNumber::percent(double part, double whole)
{
    // The negated comparison also catches a NaN whole, which whole <= 0.0 would let through.
    if (!(whole > 0.0) || !std::isfinite(part) || !std::isfinite(whole))
        return 0.0;
    // part * 100.0 can overflow to infinity even for a finite part, so the result is checked
    // again.
    const double value = part * 100.0 / whole;
    return std::isfinite(value) ? value : 0.0;
}
