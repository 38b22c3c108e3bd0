/*
 * Pins down the exact texts that DisplayFormats makes from sizes, rates, remaining times and
 * progress. Each format has a table of named rows and a test function that fetches one row, calls
 * the formatter and compares the result with the "expected" column. The rows concentrate on unit
 * thresholds, rounding against truncation, and inputs such as NaN, infinity and negative counts. A
 * last test repeats some of the values under a German default locale.
 */
#include "display/DisplayFormats.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

class tst_display_formats : public QObject
{
    Q_OBJECT
private slots:
    void sizeText_data();
    void sizeText();
    void speedText_data();
    void speedText();
    void remainingTimeText_data();
    void remainingTimeText();
    void progressText_data();
    void progressText();
    void formatsIgnoreLocale();
};

void tst_display_formats::sizeText_data()
{
    QTest::addColumn<float>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zero") << 0.0f << u"0.00MB"_s;
    QTest::newRow("1 MiB") << 1048576.0f << u"1.00MB"_s;
    QTest::newRow("350 MiB") << 367001600.0f << u"350.00MB"_s;
    // The GB unit starts only above 2^30 bytes: exactly 1073741824 / 1048576 still prints as
    // 1024.00MB.
    QTest::newRow("1024 MiB stays MB") << 1073741824.0f << u"1024.00MB"_s;
    // 2^30 + 1 is not a float: it rounds to 2^30 and stays at the threshold.
    QTest::newRow("2^30 + 1") << float(1073741825.0) << u"1024.00MB"_s;
    QTest::newRow("1.5 GiB") << 1610612736.0f << u"1.50GB"_s;
    QTest::newRow("2 GiB") << 2147483648.0f << u"2.00GB"_s;
    QTest::newRow("1.2 GiB") << float(1.2 * 1073741824.0) << u"1.20GB"_s;
    // 5300 / 1048576 is about 0.00505, which rounds up to 0.01; truncation would give 0.00.
    QTest::newRow("rounding") << 5300.0f << u"0.01MB"_s;
}

void tst_display_formats::sizeText()
{
    QFETCH(float, bytes);
    QTEST(DisplayFormats::sizeText(bytes), "expected");
}

void tst_display_formats::speedText_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zero") << 0.0 << u"0.00 KB/S"_s;
    QTest::newRow("512 KiB/s") << 524288.0 << u"512.00 KB/S"_s;
    QTest::newRow("5 MiB/s stays KB") << 5242880.0 << u"5120.00 KB/S"_s;
    // The switch to MB also lies above 2^30, so this rate prints as 1073741824 / 1024 = 1048576.00
    // KB. The next row is past it: 2147483648 / 1048576 = 2048.00.
    QTest::newRow("1024 MiB/s stays KB") << 1073741824.0 << u"1048576.00 KB/S"_s;
    QTest::newRow("2 GiB/s") << 2147483648.0 << u"2048.00 MB/S"_s;
}

void tst_display_formats::speedText()
{
    QFETCH(double, rate);
    QTEST(DisplayFormats::speedText(rate), "expected");
}

void tst_display_formats::remainingTimeText_data()
{
    QTest::addColumn<qint64>("rate");
    QTest::addColumn<qint64>("remaining");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no rate") << qint64(0) << qint64(1000) << u"측정불가"_s;
    QTest::newRow("negative rate") << qint64(-5) << qint64(1000) << u"측정불가"_s;
    QTest::newRow("01:02:05") << qint64(1000) << qint64(3725000) << u"01:02:05"_s;
    // 3725999 / 1000 is 3725.999 s; the fraction is dropped, leaving 3725 s = 1 h 2 min 5 s.
    QTest::newRow("truncates") << qint64(1000) << qint64(3725999) << u"01:02:05"_s;
    QTest::newRow("nothing left") << qint64(1) << qint64(0) << u"00:00:00"_s;
    QTest::newRow("100 hours") << qint64(1) << qint64(360000) << u"100:00:00"_s;
    // A negative remainder counts as nothing left and must not put minus signs into the fields.
    QTest::newRow("more done than announced") << qint64(10) << qint64(-3725) << u"00:00:00"_s;
    // The hours field has no upper width: 9223372036854775807 s is 2562047788015215 h with 1807 s
    // left over, which is 30 min 7 s.
    QTest::newRow("huge") << qint64(1) << std::numeric_limits<qint64>::max() << u"2562047788015215:30:07"_s;
}

void tst_display_formats::remainingTimeText()
{
    QFETCH(qint64, rate);
    QFETCH(qint64, remaining);
    QTEST(DisplayFormats::remainingTimeText(rate, remaining), "expected");
}

void tst_display_formats::progressText_data()
{
    QTest::addColumn<double>("done");
    QTest::addColumn<double>("total");
    QTest::addColumn<double>("percent");
    QTest::addColumn<QString>("expected");
    QTest::newRow("25%") << 52428800.0 << 209715200.0 << 25.0 << u"50.00MB / 200.00MB (25%)"_s;
    QTest::newRow("truncated") << 367001600.0 << 1288490188.8 << 28.48 << u"350.00MB / 1.20GB (28%)"_s;
    QTest::newRow("99.99 is 99") << 1.0 << 1.0 << 99.99 << u"0.00MB / 0.00MB (99%)"_s;
    QTest::newRow("toward zero") << 0.0 << 0.0 << -0.7 << u"0.00MB / 0.00MB (0%)"_s;
    // NaN and infinity have no int value, so both print as 0%. A finite percentage that is too
    // large is held at the largest int, 2147483647, instead.
    QTest::newRow("0 of 0") << 0.0 << 0.0 << std::nan("") << u"0.00MB / 0.00MB (0%)"_s;
    QTest::newRow("x of 0") << 5.0 << 0.0 << std::numeric_limits<double>::infinity() << u"0.00MB / 0.00MB (0%)"_s;
    QTest::newRow("beyond int") << 1.0 << 1.0 << 1e12 << u"0.00MB / 0.00MB (2147483647%)"_s;
    QTest::newRow("100%") << 1048576.0 << 1048576.0 << 100.0 << u"1.00MB / 1.00MB (100%)"_s;
}

void tst_display_formats::progressText()
{
    QFETCH(double, done);
    QFETCH(double, total);
    QFETCH(double, percent);
    QTEST(DisplayFormats::progressText(done, total, percent), "expected");
}

void tst_display_formats::formatsIgnoreLocale()
{
    const QLocale saved;
    // German writes a decimal comma, so a formatter that followed the default locale would give
    // "1,50GB" and fail here.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(DisplayFormats::sizeText(1610612736.0f), u"1.50GB"_s);
    QCOMPARE(DisplayFormats::speedText(524288.0), u"512.00 KB/S"_s);
    QCOMPARE(DisplayFormats::progressText(52428800.0, 209715200.0, 25.0), u"50.00MB / 200.00MB (25%)"_s);
    QLocale::setDefault(saved);
}

QTEST_GUILESS_MAIN(tst_display_formats)
#include "tst_display_formats.moc"
