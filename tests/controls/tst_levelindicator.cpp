/*
 * Checks a level bar by rendering it off screen and reading the pixels back. The tests configure a
 * fresh ZubLevelIndicator through its setters, and those that look at pixels pass it to grabbed(),
 * which fixes the size so that expected columns are plain numbers. Qt Test runs a method with a
 * _data partner once per row of that partner's table. One test paints through the static paintBar
 * instead and demands the same image as the widget gives.
 */
#include "controls/LevelIndicator.h"
#include "controls/ZubLevelIndicator.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

#include <cmath>

using namespace Qt::StringLiterals;

class TestLevelIndicator : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void barSplitsAtValue_data();
    void barSplitsAtValue();
    void outline_data();
    void outline();
    void delegatePaintMatchesWidget();
    void fillColorNeverAbsent();
    void squelchLineStaysAtZero();
};

namespace {

// With 200 columns, one percent of a range is two columns, so the splits in the table fall on
// whole pixels.
constexpr int width = 200;
constexpr int height = 20;

// grab() renders a widget that was never shown, so no window has to appear. The conversion gives
// every image one format, which comparing whole images relies on. Column numbers match widget
// coordinates at a device pixel ratio of 1.
QImage grabbed(ZubLevelIndicator &indicator)
{
    indicator.resize(width, height);
    return indicator.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

}

void TestLevelIndicator::defaults()
{
    ZubLevelIndicator indicator;
    QCOMPARE(indicator.bgColor(), QColor(Qt::transparent));
    QCOMPARE(indicator.bgColor().alpha(), 0);
    QCOMPARE(indicator.borderWidth(), 1.0);
    QCOMPARE(indicator.borderColor(), QColor(207, 207, 207));
    QCOMPARE(indicator.borderColor().alpha(), 255);
    QCOMPARE(indicator.squelchValue(), 0.0);
    // QCOMPARE takes 0.0 and -0.0 as equal, so the sign bit is tested by itself: the default is
    // negative zero.
    QVERIFY(std::signbit(indicator.squelchValue()));
    QCOMPARE(indicator.squelchLocation(), 0.0);
    QVERIFY(indicator.fillColor().isValid());
}

// The split column is (value - minValue) / (maxValue - minValue) * width, held within 0 and width.
void TestLevelIndicator::barSplitsAtValue_data()
{
    QTest::addColumn<double>("minValue");
    QTest::addColumn<double>("maxValue");
    QTest::addColumn<double>("value");
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<int>("split"); // first column in the background colour
    QTest::addColumn<QColor>("expectedFill");
    QTest::addColumn<QColor>("expectedBackground");

    const QColor blue(0, 0, 255);
    const QColor white(255, 255, 255);
    QTest::newRow("at the minimum: all background") << 0.0 << 100.0 << 0.0 << blue << white << 0 << blue << white;
    QTest::newRow("at the maximum: all fill") << 0.0 << 100.0 << 100.0 << blue << white << width << blue << white;
    QTest::newRow("half way: split at 100") << 0.0 << 100.0 << 50.0 << blue << white << 100 << blue << white;
    // (125 - 100) / (200 - 100) is 0.25, and 0.25 * 200 puts the split at column 50.
    QTest::newRow("quarter of a shifted range") << 100.0 << 200.0 << 125.0 << blue << white << 50 << blue << white;
    QTest::newRow("range around zero: split at the value")
        << -100.0 << 100.0 << 0.0 << blue << white << 100 << blue << white;
    // Qt::transparent is black with alpha 0, so dropping the alpha leaves opaque black.
    QTest::newRow("clear background is drawn opaque black")
        << 0.0 << 100.0 << 25.0 << blue << QColor(Qt::transparent) << 50 << blue << QColor(0, 0, 0);
    QTest::newRow("semi-transparent colours are drawn opaque")
        << 0.0 << 100.0 << 75.0 << QColor(0, 0, 255, 50) << QColor(255, 0, 0, 100) << 150 << blue << QColor(255, 0, 0);
    QTest::newRow("above the range: all fill") << 0.0 << 100.0 << 150.0 << blue << white << width << blue << white;
    QTest::newRow("below the range: all background") << 0.0 << 100.0 << -10.0 << blue << white << 0 << blue << white;
    // The range spans 0 here, so the split formula would divide by zero; the bar must stay empty.
    QTest::newRow("empty range: all background") << 5.0 << 5.0 << 5.0 << blue << white << 0 << blue << white;
    // A NaN fails every ordered comparison, so clamping by comparison alone may let it through.
    QTest::newRow("not a number: all background")
        << 0.0 << 100.0 << std::nan("") << blue << white << 0 << blue << white;
}

void TestLevelIndicator::barSplitsAtValue()
{
    QFETCH(double, minValue);
    QFETCH(double, maxValue);
    QFETCH(double, value);
    QFETCH(QColor, fill);
    QFETCH(QColor, background);
    QFETCH(int, split);
    QFETCH(QColor, expectedFill);
    QFETCH(QColor, expectedBackground);

    ZubLevelIndicator indicator;
    indicator.setMinValue(minValue);
    indicator.setMaxValue(maxValue);
    indicator.setFillColor(fill);
    indicator.setBgColor(background);
    // An outline would cover the first and last rows and columns, which are sampled below.
    indicator.setBorderWidth(0);
    indicator.setDoubleValue(value);
    const QImage image = grabbed(indicator);

    // Since x < split is strict, a split of 0 expects no fill column and a split of 200 expects
    // nothing else.
    for (int x = 0; x < width; ++x) {
        const QColor expected = x < split ? expectedFill : expectedBackground;
        for (int y : {0, height / 2, height - 1}) {
            if (image.pixelColor(x, y) != expected) {
                QFAIL(qPrintable(u"pixel (%1,%2) is %3, expected %4"_s.arg(x).arg(y).arg(
                    image.pixelColor(x, y).name(QColor::HexArgb), expected.name(QColor::HexArgb))));
            }
        }
    }
}

void TestLevelIndicator::outline_data()
{
    QTest::addColumn<qreal>("borderWidth");
    QTest::addColumn<QColor>("borderColor");
    QTest::addColumn<int>("expectedWidth");

    QTest::newRow("default grey, 1 wide") << 1.0 << QColor(207, 207, 207) << 1;
    QTest::newRow("red, 3 wide") << 3.0 << QColor(255, 0, 0) << 3;
    // A visible colour with width 0 shows that the width alone turns the outline off.
    QTest::newRow("no outline") << 0.0 << QColor(255, 0, 0) << 0;
}

void TestLevelIndicator::outline()
{
    QFETCH(qreal, borderWidth);
    QFETCH(QColor, borderColor);
    QFETCH(int, expectedWidth);

    ZubLevelIndicator indicator;
    indicator.setFillColor(QColor(0, 0, 255));
    indicator.setBgColor(Qt::white);
    indicator.setBorderWidth(borderWidth);
    indicator.setBorderColor(borderColor);
    indicator.setDoubleValue(50);
    const QImage image = grabbed(indicator);

    // For a width of 3 this reads columns 0 to 2 on the left and 199 down to 197 on the right. For
    // a width of 0 it reads nothing, and the checks after it then look at the outermost columns.
    for (int i = 0; i < expectedWidth; ++i) {
        QCOMPARE(image.pixelColor(i, height / 2), borderColor);                 // left
        QCOMPARE(image.pixelColor(width - 1 - i, height / 2), borderColor);     // right
        QCOMPARE(image.pixelColor(width / 4, i), borderColor);                  // top, over the fill
        QCOMPARE(image.pixelColor(3 * width / 4, height - 1 - i), borderColor); // bottom
    }
    // The first pixel inside the outline must be fill on the left and background on the right, so
    // the outline is no wider than asked.
    QCOMPARE(image.pixelColor(expectedWidth, height / 2), QColor(0, 0, 255));
    QCOMPARE(image.pixelColor(width - 1 - expectedWidth, height / 2), QColor(Qt::white));
}

void TestLevelIndicator::delegatePaintMatchesWidget()
{
    ZubLevelIndicator indicator;
    indicator.setFillColor(QColor(10, 200, 30));
    indicator.setBgColor(QColor(240, 240, 240));
    indicator.setDoubleValue(37);
    const QImage fromWidget = grabbed(indicator);

    QImage painted(width, height, QImage::Format_ARGB32);
    // Any pixel that paintBar left untouched would stay magenta and break the comparison.
    painted.fill(Qt::magenta);
    QPainter painter(&painted);
    ZubLevelIndicator::paintBar(painter, QRectF(0, 0, width, height), indicator.bar());
    painter.end();
    QCOMPARE(painted, fromWidget);
}

// A default-constructed QColor is invalid; the setter must replace it, and the pixel check shows
// that the replacement is also what gets painted.
void TestLevelIndicator::fillColorNeverAbsent()
{
    ZubLevelIndicator indicator;
    indicator.setFillColor(QColor());
    QCOMPARE(indicator.fillColor(), LevelIndicator::defaultFillColor());
    indicator.setBgColor(Qt::white);
    indicator.setBorderWidth(0);
    indicator.setDoubleValue(100);
    QCOMPARE(grabbed(indicator).pixelColor(width / 2, height / 2), LevelIndicator::defaultFillColor());
}

void TestLevelIndicator::squelchLineStaysAtZero()
{
    ZubLevelIndicator indicator;
    indicator.setMinValue(-100);
    indicator.setMaxValue(100);
    indicator.setDoubleValue(0);
    // The image is dropped: the call is made for its resize and paint. Zero in -100 to 100 is half
    // way, so the location is expected at 100 of 200 pixels.
    grabbed(indicator);
    QCOMPARE(indicator.squelchLocation(), qreal(width / 2));
    QCOMPARE(indicator.squelchValue(), 0.0);
}

QTEST_MAIN(TestLevelIndicator)
#include "tst_levelindicator.moc"
