/*
 * Checks the look and repaint behaviour of ZubButton, which holds colours, a corner radius and an
 * outline on top of a push button. The look is tested twice: as the values appearance() returns,
 * and as pixels of a Stage, rendered to an image and sampled at fixed points. The repaint tests
 * need a shown window instead; showCountingPaints() must run before the change under test, and
 * settle() before the count is read. Every test function builds its own button, so no state passes
 * between them.
 */
#include "controls/WindowPalette.h"
#include "controls/ZubButton.h"

#include <QImage>
#include <QVBoxLayout>
#include <QtTest>

using namespace Qt::StringLiterals;

// Qt Test runs the private slots as tests. One with a _data partner runs once per row that the
// partner adds, and QFETCH reads the columns by name, so names and types must agree in both.
class TestZubButton : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void appearanceByState_data();
    void appearanceByState();
    void backgroundPixelsByState_data();
    void backgroundPixelsByState();
    void roundedCornersAndOutline();
    void titleInForegroundColour_data();
    void titleInForegroundColour();
    void disabledGreysTitleAndIcon();
    void keepsButtonBehaviour();
    void paintingNeverSchedulesAnotherPaint();
    void unchangedLookSchedulesNoPaint_data();
    void unchangedLookSchedulesNoPaint();
};

namespace {

// None of the colours given to the button in these tests equals this one, so finding it at a point
// means nothing opaque was painted there.
const QColor backdrop(255, 0, 255);

// The button on an opaque magenta backdrop, so that what the button leaves unpainted shows.
struct Stage
{
    QWidget parent;
    // Owned by parent, which deletes it along with the stage.
    ZubButton *button = nullptr;

    explicit Stage(const QString &title = {})
    {
        parent.resize(140, 40);
        QPalette palette = parent.palette();
        palette.setColor(QPalette::Window, backdrop);
        parent.setPalette(palette);
        parent.setAutoFillBackground(true);
        button = new ZubButton(title, &parent);
        // The button covers x 10 to 129 and y 4 to 35. Sample points are written as this offset
        // plus a position inside the button: 10 + 6, 4 + 16 is pixel (16, 20).
        button->setGeometry(10, 4, 120, 32);
    }

    // grab() renders the parent with its child even when the window was never shown. Each call
    // paints afresh, so an image taken earlier does not follow later changes to the button.
    QImage image() { return parent.grab().toImage().convertToFormat(QImage::Format_ARGB32); }
    // A point inside the button, clear of its corners, outline and centred title.
    QColor background() { return image().pixelColor(10 + 6, 4 + 16); }
};

// One matching pixel is enough. The tolerance applies to each channel separately and leaves room
// for smoothed glyph edges: yellow (255, 220, 0) with 40 accepts red from 215, green from 180 and
// blue up to 40.
bool hasPixelNear(const QImage &image, const QRect &area, const QColor &colour, int tolerance)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) <= tolerance && qAbs(c.green() - colour.green()) <= tolerance
                && qAbs(c.blue() - colour.blue()) <= tolerance)
                return true;
        }
    }
    return false;
}

class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // False lets the event go on to the button, which still paints itself.
        return false;
    }
};

// Lets posted events (and the paints they ask for) run.
void settle(int passes = 10)
{
    // Several passes, because handling one event can post another. A button that asked for a new
    // paint while painting would raise the count here.
    for (int i = 0; i < passes; ++i)
        QCoreApplication::processEvents();
}

// Shows the stage, lets its first paints pass and counts the button's paints from then on.
bool showCountingPaints(Stage &stage, PaintCounter &counter)
{
    stage.parent.show();
    if (!QTest::qWaitForWindowExposed(&stage.parent))
        return false;
    stage.button->installEventFilter(&counter);
    settle(5);
    // Paints caused by showing the window must not count, so the reset comes after the exposure
    // and the settling.
    counter.paints = 0;
    return true;
}

}

void TestZubButton::defaults()
{
    ZubButton button;
    QCOMPARE(button.bgColor(), QColor(85, 85, 85));
    QCOMPARE(button.fgColor(), QColor(Qt::white));
    // Only alpha matters here: at 0 the colour is invisible whatever its other channels hold.
    QCOMPARE(button.highlightColor().alpha(), 0);
    QCOMPARE(button.cornerRadius(), 4.0);
    QCOMPARE(button.borderWidth(), 1.0);
    QCOMPARE(button.borderColor().alpha(), 0);
}

void TestZubButton::appearanceByState_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("down");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("title");

    const QColor fg(7, 8, 9);
    // Read from the same palette that appearanceByState() sets on its button; otherwise the greyed
    // rows would compare unrelated colours.
    const QColor greyed = WindowPalette::palette().color(QPalette::Disabled, QPalette::ButtonText);
    QTest::newRow("enabled, up: bgColor") << true << false << QColor(1, 2, 3) << fg;
    QTest::newRow("enabled, pressed: highlightColor") << true << true << QColor(4, 5, 6) << fg;
    QTest::newRow("disabled, up: white, greyed title") << false << false << QColor(Qt::white) << greyed;
    QTest::newRow("disabled, pressed: white, greyed title") << false << true << QColor(Qt::white) << greyed;
}

void TestZubButton::appearanceByState()
{
    QFETCH(bool, enabled);
    QFETCH(bool, down);
    QFETCH(QColor, background);
    QFETCH(QColor, title);

    ZubButton button(u"x"_s);
    button.setPalette(WindowPalette::palette());
    button.setBgColor(QColor(1, 2, 3));
    button.setHighlightColor(QColor(4, 5, 6));
    button.setFgColor(QColor(7, 8, 9));
    button.setCornerRadius(6);
    button.setBorderWidth(2);
    button.setBorderColor(QColor(10, 11, 12));
    // Enabled comes before down: QAbstractButton releases a pressed button when it gets disabled,
    // so the reverse order would turn the "disabled, pressed" row into "disabled, up".
    button.setEnabled(enabled);
    button.setDown(down);

    const ZubButton::Appearance look = button.appearance();
    QCOMPARE(look.background, background);
    QCOMPARE(look.title, title);
    QCOMPARE(look.cornerRadius, 6.0);
    QCOMPARE(look.borderWidth, 2.0);
    QCOMPARE(look.borderColor, QColor(10, 11, 12));
}

void TestZubButton::backgroundPixelsByState_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("down");
    QTest::addColumn<QColor>("expected");

    QTest::newRow("defaults, enabled: dark grey") << true << false << QColor(85, 85, 85);
    QTest::newRow("defaults, pressed: transparent, backdrop shows") << true << true << backdrop;
    QTest::newRow("disabled: opaque white") << false << false << QColor(Qt::white);
}

void TestZubButton::backgroundPixelsByState()
{
    QFETCH(bool, enabled);
    QFETCH(bool, down);
    QFETCH(QColor, expected);

    Stage stage;
    stage.button->setEnabled(enabled);
    stage.button->setDown(down);
    QCOMPARE(stage.background(), expected);
}

void TestZubButton::roundedCornersAndOutline()
{
    Stage stage;
    stage.button->setCornerRadius(8);
    stage.button->setBorderWidth(2);
    stage.button->setBorderColor(QColor(255, 0, 0));
    const QImage image = stage.image();
    // The corner lies outside the rounded shape.
    QCOMPARE(image.pixelColor(10, 4), backdrop);
    // The opposite corner, the button's last pixel. With radius 8 its centre lies about 10.6 from
    // the centre of the arc, so not even a smoothed edge reaches it.
    QCOMPARE(image.pixelColor(10 + 119, 4 + 31), backdrop);
    // The outline lies inside the bounds, along the straight edges.
    QCOMPARE(image.pixelColor(10, 4 + 16), QColor(255, 0, 0));
    QCOMPARE(image.pixelColor(11, 4 + 16), QColor(255, 0, 0));
    QCOMPARE(image.pixelColor(10 + 60, 4), QColor(255, 0, 0));
    // The outline, 2 wide, takes columns 10 and 11; column 14 is well past it and shows bgColor.
    QCOMPARE(image.pixelColor(12 + 2, 4 + 16), QColor(85, 85, 85));
    // The default outline is transparent: the edge shows the background.
    Stage plain;
    QCOMPARE(plain.image().pixelColor(10, 4 + 16), QColor(85, 85, 85));
}

void TestZubButton::titleInForegroundColour_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QColor>("background");
    QTest::newRow("enabled") << true << QColor(0, 0, 0);
}

void TestZubButton::titleInForegroundColour()
{
    QFETCH(bool, enabled);
    QFETCH(QColor, background);

    const QColor yellow(255, 220, 0);
    Stage stage(u"WWWW"_s);
    stage.button->setBgColor(Qt::black);
    stage.button->setFgColor(yellow);
    stage.button->setEnabled(enabled);
    // Covers x 40 to 99 and y 10 to 29, which leaves out the point background() samples.
    const QRect titleArea(10 + 30, 4 + 6, 60, 20);
    QImage image = stage.image();
    QVERIFY(hasPixelNear(image, titleArea, yellow, 40));
    QCOMPARE(stage.background(), background);

    // A new title is drawn in fgColor as well.
    stage.button->setText(u"MMMM"_s);
    stage.button->setFgColor(QColor(0, 200, 255));
    image = stage.image();
    QVERIFY(hasPixelNear(image, titleArea, QColor(0, 200, 255), 40));
    QVERIFY(!hasPixelNear(image, titleArea, yellow, 10));
}

void TestZubButton::disabledGreysTitleAndIcon()
{
    const QColor yellow(255, 220, 0);
    const QColor red(255, 0, 0);
    Stage stage(u"WWWW"_s);
    stage.button->setPalette(WindowPalette::palette());
    const QColor greyed = WindowPalette::palette().color(QPalette::Disabled, QPalette::ButtonText);
    QPixmap square(16, 16);
    square.fill(red);
    stage.button->setIcon(QIcon(square));
    stage.button->setIconSize(QSize(16, 16));
    stage.button->setFgColor(yellow);
    // The button's area less 4 pixels on each side, wide enough for the icon and the title
    // together.
    const QRect content(10 + 4, 4 + 4, 112, 24);

    QImage image = stage.image();
    // Both colours must be found while enabled, or their absence after disabling would prove
    // nothing.
    QVERIFY(hasPixelNear(image, content, yellow, 40));
    QVERIFY(hasPixelNear(image, content, red, 10));

    stage.button->setEnabled(false);
    image = stage.image();
    QCOMPARE(stage.background(), QColor(Qt::white));
    QVERIFY(hasPixelNear(image, content, greyed, 30));
    // fgColor is still yellow, so the disabled state has to override it. The wider tolerance also
    // rules out a slightly faded yellow.
    QVERIFY(!hasPixelNear(image, content, yellow, 60));
    QVERIFY2(!hasPixelNear(image, content, red, 60), "the icon is drawn greyed");
}

void TestZubButton::keepsButtonBehaviour()
{
    Stage stage(u"go"_s);
    stage.parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&stage.parent));
    QSignalSpy clicked(stage.button, &QPushButton::clicked);
    QTest::mouseClick(stage.button, Qt::LeftButton);
    QCOMPARE(clicked.size(), 1);
    stage.button->setEnabled(false);
    QTest::mouseClick(stage.button, Qt::LeftButton);
    // The spy keeps its total, so still 1 means the disabled button emitted nothing.
    QCOMPARE(clicked.size(), 1);
}

void TestZubButton::paintingNeverSchedulesAnotherPaint()
{
    Stage stage(u"start"_s);
    PaintCounter counter;
    QVERIFY(showCountingPaints(stage, counter));

    // repaint() paints before it returns, so the count is checked once without settle() and again
    // after it to catch a follow-up paint.
    stage.button->repaint();
    QCOMPARE(counter.paints, 1);
    settle();
    QCOMPARE(counter.paints, 1);

    // A property change asks for one paint, and that paint asks for none.
    stage.button->setBgColor(Qt::blue);
    settle();
    QCOMPARE(counter.paints, 2);
}

// Each value differs from the button's default, for example 9 against a radius of 4, so setting it
// is a real change.
void TestZubButton::unchangedLookSchedulesNoPaint_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("other");
    QTest::newRow("bgColor") << u"bgColor"_s << QVariant(QColor(Qt::blue));
    QTest::newRow("fgColor") << u"fgColor"_s << QVariant(QColor(Qt::blue));
    QTest::newRow("highlightColor") << u"highlightColor"_s << QVariant(QColor(Qt::blue));
    QTest::newRow("cornerRadius") << u"cornerRadius"_s << QVariant(qreal(9));
    QTest::newRow("borderWidth") << u"borderWidth"_s << QVariant(qreal(3));
    QTest::newRow("borderColor") << u"borderColor"_s << QVariant(QColor(Qt::blue));
}

// Properties are set by name. setProperty() returns false for a name the class does not declare,
// so a misspelt row fails instead of passing with no paints.
void TestZubButton::unchangedLookSchedulesNoPaint()
{
    QFETCH(QString, property);
    QFETCH(QVariant, other);
    // Kept in a variable because constData() points into it.
    const QByteArray name = property.toLatin1();
    Stage stage(u"start"_s);
    PaintCounter counter;
    QVERIFY(showCountingPaints(stage, counter));

    // The same value again: nothing to paint.
    QVERIFY(stage.button->setProperty(name.constData(), stage.button->property(name.constData())));
    settle();
    QCOMPARE(counter.paints, 0);

    // Another value: one paint, which shows it.
    QVERIFY(stage.button->setProperty(name.constData(), other));
    QCOMPARE(stage.button->property(name.constData()), other);
    settle();
    // The highlightColor row expects a paint too, although the button is not pressed here.
    QCOMPARE(counter.paints, 1);
}

QTEST_MAIN(TestZubButton)
#include "tst_zubbutton.moc"
