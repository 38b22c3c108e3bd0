/*
 * Checks how loosely typed JSON values become typed optionals and how typed values are written
 * back as JSON. Each pair of functions works together: the one ending in `_data` fills a table,
 * and Qt Test then runs its partner once per row, which fetches the columns by name. A value the
 * transform must refuse is expected to give an empty optional, not a default such as 0 or false.
 * The last test goes the other way with fixed values. Rows share no state, so their order does not
 * matter.
 */
#include "records/List.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <limits>

using namespace Qt::StringLiterals;

namespace {
// The gap between 1 and 5 is needed by the tests: 3 lies inside the range without being a case.
enum class Level : qint64 {
    low = 1,
    high = 5
};
using LevelTransform = StringEnumTransform<Level, qint64, Level::low, Level::high>;

// QJsonObject::value returns Undefined for a key that is absent, which is a different type from
// JSON null; the tables therefore hold a row for each.
QJsonValue undefined()
{
    return QJsonValue(QJsonValue::Undefined);
}
}

// The test tables store and fetch their cells by meta type, so each optional used as a column type
// is declared here.
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<bool>)

class tst_transforms : public QObject
{
    Q_OBJECT
private slots:
    void intTransform_data();
    void intTransform();
    void uint16Transform_data();
    void uint16Transform();
    void floatingTransforms_data();
    void floatingTransforms();
    void stringTransform_data();
    void stringTransform();
    void boolTransform_data();
    void boolTransform();
    void enumTransform_data();
    void enumTransform();
    void toJson();
};

void tst_transforms::intTransform_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<std::optional<qint64>>("expected");
    QTest::newRow("number") << QJsonValue(42) << std::optional<qint64>(42);
    QTest::newRow("negative") << QJsonValue(-42) << std::optional<qint64>(-42);
    // JSON has one number type, so 3.0 counts as the integer 3, while 3.5 must give nothing
    // instead of being cut to 3.
    QTest::newRow("whole double") << QJsonValue(3.0) << std::optional<qint64>(3);
    QTest::newRow("fraction") << QJsonValue(3.5) << std::optional<qint64>();
    // 1e30 lies far beyond the qint64 limit of about 9.2e18. Converting such a double to an
    // integer is undefined in C++, so the range has to be checked before the conversion.
    QTest::newRow("huge") << QJsonValue(1e30) << std::optional<qint64>();
    QTest::newRow("text") << QJsonValue(u"123"_s) << std::optional<qint64>(123);
    QTest::newRow("signed text") << QJsonValue(u"-123"_s) << std::optional<qint64>(-123);
    QTest::newRow("plus text") << QJsonValue(u"+123"_s) << std::optional<qint64>(123);
    // This is 2^63 - 1, which a double cannot hold exactly: it would round up to
    // 9223372036854775808. Text must therefore be parsed as an integer. The next row is one higher
    // and must be refused, not wrapped or clamped.
    QTest::newRow("max") << QJsonValue(u"9223372036854775807"_s)
                         << std::optional<qint64>(std::numeric_limits<qint64>::max());
    QTest::newRow("overflow") << QJsonValue(u"9223372036854775808"_s) << std::optional<qint64>();
    // A text may carry one sign, and digits must follow it. Blanks are not trimmed, and a decimal
    // point is refused even where the fraction is zero.
    QTest::newRow("double sign") << QJsonValue(u"+-1"_s) << std::optional<qint64>();
    QTest::newRow("blank") << QJsonValue(u" 1"_s) << std::optional<qint64>();
    QTest::newRow("fraction text") << QJsonValue(u"1.0"_s) << std::optional<qint64>();
    QTest::newRow("empty text") << QJsonValue(u""_s) << std::optional<qint64>();
    QTest::newRow("lone sign") << QJsonValue(u"-"_s) << std::optional<qint64>();
    // These are digits by Unicode rules, so a check such as QChar::isDigit would let them in; the
    // transform takes ASCII digits alone.
    QTest::newRow("Arabic-Indic digits") << QJsonValue(u"١٢"_s) << std::optional<qint64>();
    QTest::newRow("bool") << QJsonValue(true) << std::optional<qint64>();
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << std::optional<qint64>();
    QTest::newRow("none") << undefined() << std::optional<qint64>();
    QTest::newRow("array") << QJsonValue(QJsonArray{1}) << std::optional<qint64>();
}

void tst_transforms::intTransform()
{
    QFETCH(QJsonValue, value);
    QFETCH(std::optional<qint64>, expected);
    // Comparing the optionals checks presence and value in one step, since an empty one equals
    // just another empty one.
    QCOMPARE(IntTransform::fromJson(value), expected);
}

void tst_transforms::uint16Transform_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<int>("expected"); // -1: no value
    QTest::newRow("zero") << QJsonValue(0) << 0;
    QTest::newRow("max") << QJsonValue(65535) << 65535;
    // Narrowed without a check, 65536 would become 0 and -1 would become 65535, both of which look
    // valid. The range must be tested on the wider value.
    QTest::newRow("above") << QJsonValue(65536) << -1;
    QTest::newRow("negative") << QJsonValue(-1) << -1;
    QTest::newRow("text max") << QJsonValue(u"65535"_s) << 65535;
    QTest::newRow("text above") << QJsonValue(u"65536"_s) << -1;
    // The minus sign alone is no reason to refuse a text: "-0" is 0 and in range, while "-1" is
    // not.
    QTest::newRow("text negative zero") << QJsonValue(u"-0"_s) << 0;
    QTest::newRow("text negative") << QJsonValue(u"-1"_s) << -1;
}

void tst_transforms::uint16Transform()
{
    QFETCH(QJsonValue, value);
    QFETCH(int, expected);
    const std::optional<quint16> got = UInt16Transform::fromJson(value);
    // A quint16 cannot be negative, so -1 is free to stand for an empty result in the int column.
    QCOMPARE(got.has_value(), expected >= 0);
    if (got)
        QCOMPARE(int(*got), expected);
}

void tst_transforms::floatingTransforms_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<std::optional<double>>("expected");
    QTest::newRow("number") << QJsonValue(2.5) << std::optional<double>(2.5);
    QTest::newRow("integer") << QJsonValue(7) << std::optional<double>(7);
    QTest::newRow("text") << QJsonValue(u"2.5"_s) << std::optional<double>(2.5);
    QTest::newRow("text exponent") << QJsonValue(u"25e-1"_s) << std::optional<double>(2.5);
    QTest::newRow("text point first") << QJsonValue(u".5"_s) << std::optional<double>(0.5);
    QTest::newRow("text negative") << QJsonValue(u"-0.5"_s) << std::optional<double>(-0.5);
    // The whole text has to be a number: "2.5kb" must not be read as 2.5 with the rest ignored,
    // and a comma is no decimal point.
    QTest::newRow("text unit") << QJsonValue(u"2.5kb"_s) << std::optional<double>();
    QTest::newRow("text comma") << QJsonValue(u"2,5"_s) << std::optional<double>();
    // The C function strtod would accept this text and the next two, reading 0x1p3 as 8. JSON has
    // no such numbers, so the transforms refuse them.
    QTest::newRow("text infinity") << QJsonValue(u"infinity"_s) << std::optional<double>();
    QTest::newRow("text nan") << QJsonValue(u"NaN"_s) << std::optional<double>();
    QTest::newRow("text hex float") << QJsonValue(u"0x1p3"_s) << std::optional<double>();
    QTest::newRow("bool") << QJsonValue(false) << std::optional<double>();
    QTest::newRow("object") << QJsonValue(QJsonObject()) << std::optional<double>();
}

void tst_transforms::floatingTransforms()
{
    QFETCH(QJsonValue, value);
    QFETCH(std::optional<double>, expected);
    QCOMPARE(DoubleTransform::fromJson(value), expected);
    // The same table serves the float transform: it must accept and refuse the same inputs, and
    // its value must equal the expected double rounded to float.
    const std::optional<float> f = FloatTransform::fromJson(value);
    QCOMPARE(f.has_value(), expected.has_value());
    if (f)
        QCOMPARE(*f, float(*expected));
}

void tst_transforms::stringTransform_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<std::optional<QString>>("expected");
    QTest::newRow("text") << QJsonValue(u"abc"_s) << std::optional<QString>(u"abc"_s);
    QTest::newRow("whole") << QJsonValue(123) << std::optional<QString>(u"123"_s);
    QTest::newRow("whole double") << QJsonValue(123.0) << std::optional<QString>(u"123"_s);
    // Ordinary formatting of this double would give "-0"; as a text it has to be the same "0" as
    // for plain zero.
    QTest::newRow("negative zero") << QJsonValue(-0.0) << std::optional<QString>(u"0"_s);
    QTest::newRow("fraction") << QJsonValue(1.5) << std::optional<QString>(u"1.5"_s);
    // The text holds the fewest digits that read back as the same double, not the longer expansion
    // 0.1000000000000000055...
    QTest::newRow("shortest") << QJsonValue(0.1) << std::optional<QString>(u"0.1"_s);
    // 1e20 is whole but too large for a qint64, so the digits cannot come from an integer cast,
    // and they must not switch to exponent form either.
    QTest::newRow("big whole") << QJsonValue(1e20) << std::optional<QString>(u"100000000000000000000"_s);
    QTest::newRow("bool") << QJsonValue(true) << std::optional<QString>();
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << std::optional<QString>();
}

void tst_transforms::stringTransform()
{
    QFETCH(QJsonValue, value);
    QFETCH(std::optional<QString>, expected);
    QCOMPARE(StringTransform::fromJson(value), expected);
}

void tst_transforms::boolTransform_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<std::optional<bool>>("expected");
    QTest::newRow("true") << QJsonValue(true) << std::optional<bool>(true);
    QTest::newRow("false") << QJsonValue(false) << std::optional<bool>(false);
    // Numbers other than 1 can mean true, as 2 does here, but 1.5 is not whole and gives nothing.
    QTest::newRow("2") << QJsonValue(2) << std::optional<bool>(true);
    QTest::newRow("0") << QJsonValue(0) << std::optional<bool>(false);
    QTest::newRow("1.5") << QJsonValue(1.5) << std::optional<bool>();
    // Case is ignored for this word and a single letter is enough for no. Unknown or empty text
    // gives nothing, which callers can tell from false.
    QTest::newRow("YES") << QJsonValue(u"YES"_s) << std::optional<bool>(true);
    QTest::newRow("n") << QJsonValue(u"n"_s) << std::optional<bool>(false);
    QTest::newRow("empty") << QJsonValue(u""_s) << std::optional<bool>();
    QTest::newRow("other text") << QJsonValue(u"maybe"_s) << std::optional<bool>();
    QTest::newRow("none") << undefined() << std::optional<bool>();
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << std::optional<bool>();
}

void tst_transforms::boolTransform()
{
    QFETCH(QJsonValue, value);
    QFETCH(std::optional<bool>, expected);
    QCOMPARE(BoolTransform::fromJson(value), expected);
}

void tst_transforms::enumTransform_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<int>("expected"); // 0: no value
    QTest::newRow("number") << QJsonValue(5) << 5;
    QTest::newRow("text") << QJsonValue(u"1"_s) << 1;
    // 3 lies between Level::low and Level::high, so a check of the bounds would let it through;
    // the value must equal one of the listed cases.
    QTest::newRow("no such case") << QJsonValue(3) << 0;
    // Text is read as a number, as "1" is above; the name of a case is not understood.
    QTest::newRow("bad text") << QJsonValue(u"high"_s) << 0;
    QTest::newRow("fraction") << QJsonValue(1.5) << 0;
}

void tst_transforms::enumTransform()
{
    QFETCH(QJsonValue, value);
    QFETCH(int, expected);
    const std::optional<Level> got = LevelTransform::fromJson(value);
    QCOMPARE(got.has_value(), expected != 0);
    if (got)
        QCOMPARE(int(*got), expected);
}

void tst_transforms::toJson()
{
    // Booleans are written as the numbers 1 and 0. The comparison would fail for JSON true,
    // because QJsonValue compares types as well.
    QCOMPARE(BoolTransform::toJson(true), QJsonValue(1));
    QCOMPARE(BoolTransform::toJson(false), QJsonValue(0));
    // Inserting an undefined value into a QJsonObject removes the key, so an empty optional leaves
    // no entry, not even a null.
    QVERIFY(BoolTransform::toJson(std::nullopt).isUndefined());
    QCOMPARE(IntTransform::toJson(qint64(-3)), QJsonValue(qint64(-3)));
    QCOMPARE(UInt16Transform::toJson(quint16(65535)), QJsonValue(65535));
    QCOMPARE(DoubleTransform::toJson(2.5), QJsonValue(2.5));
    // 2.5 is exact in binary, so float and double agree. With 0.1f the widened value would differ
    // from 0.1 and the comparison would fail.
    QCOMPARE(FloatTransform::toJson(2.5f), QJsonValue(2.5));
    QCOMPARE(StringTransform::toJson(u"x"_s), QJsonValue(u"x"_s));
    QCOMPARE(LevelTransform::toJson(Level::high), QJsonValue(qint64(5)));
    QVERIFY(LevelTransform::toJson(std::nullopt).isUndefined());
}

QTEST_GUILESS_MAIN(tst_transforms)
#include "tst_transforms.moc"
