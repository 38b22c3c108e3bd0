#pragma once
#include <QString>

#include <optional>

// Texts from the service and the settings read as decimal numbers with a fraction (sizes come
// as "1048576.0"), the way the records read them: the whole text must be one finite number in
// the C notation (no blanks, no units, no locale's decimal comma), so a "nan" or "inf" never
// poisons a sum or a percentage. Whole numbers without a fraction: PlainInteger.
class DecimalNumber
{
public:
    static std::optional<double> toDouble(const QString &text);
    static std::optional<float> toFloat(const QString &text);
    // toDouble, or 0 when the text is not such a number.
    static double toDoubleOrZero(const QString &text) { return toDouble(text).value_or(0.0); }
    // part / whole * 100; 0 when whole is 0, negative, or the result is not finite.
    static double percent(double part, double whole);
};
