#pragma once
#include <QJsonValue>
#include <QString>
#include <QtGlobal>

#include <concepts>
#include <optional>

// The capability to be made from a text (the whole text, or refused) and from a JSON number.
// Provided for the signed integer, the unsigned 16-bit integer, float and double.
template <typename T> struct NumericConvertible;

template <> struct NumericConvertible<qint64>
{
    // Optional sign, then decimal digits only; no blanks, no overflow.
    static std::optional<qint64> fromText(const QString &text);
    // A whole number in range; 1.5 is refused.
    static std::optional<qint64> fromJsonNumber(const QJsonValue &value);
    static QJsonValue toJson(qint64 value) { return QJsonValue(value); }
};

template <> struct NumericConvertible<quint16>
{
    static std::optional<quint16> fromText(const QString &text);
    static std::optional<quint16> fromJsonNumber(const QJsonValue &value);
    static QJsonValue toJson(quint16 value) { return QJsonValue(int(value)); }
};

template <> struct NumericConvertible<float>
{
    // A complete, finite C-locale floating-point text: digits, optional fraction and exponent.
    static std::optional<float> fromText(const QString &text);
    static std::optional<float> fromJsonNumber(const QJsonValue &value);
    static QJsonValue toJson(float value) { return QJsonValue(double(value)); }
};

template <> struct NumericConvertible<double>
{
    static std::optional<double> fromText(const QString &text);
    static std::optional<double> fromJsonNumber(const QJsonValue &value);
    static QJsonValue toJson(double value) { return QJsonValue(value); }
};

template <typename T>
concept NumericConvertibleType = requires(const QString &text, const QJsonValue &value, T t)
{
    {
        NumericConvertible<T>::fromText(text)
        } -> std::same_as<std::optional<T>>;
    {
        NumericConvertible<T>::fromJsonNumber(value)
        } -> std::same_as<std::optional<T>>;
    {
        NumericConvertible<T>::toJson(t)
        } -> std::same_as<QJsonValue>;
};
