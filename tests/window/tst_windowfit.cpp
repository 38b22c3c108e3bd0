// The window on small screens at twice the scale, offscreen: its first size and its minimum stay
// inside the screen's available area, the start button and the queue stay in sight, and full
// screen shows the whole banner where the screen has room for it.
#include "WindowTestKit.h"
#include "ui_ViewController.h"

#include "controls/ZubButton.h"
#include "controls/ZubWebview.h"
#include "window/ViewController.h"

#include <QApplication>
#include <QFile>
#include <QLayout>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Physical pixels: 1920×1000 is a 1080p screen less a panel; both are halved by the scale.
constexpr auto screens = R"JSON({"screens": [
  {"name": "panelled1080p", "x": 0, "y": 0, "width": 1920, "height": 1000, "logicalDpi": 96},
  {"name": "720p", "x": 1920, "y": 0, "width": 1280, "height": 720, "logicalDpi": 96}
]})JSON";

QScreen *screenNamed(const QString &name)
{
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen->name() == name)
            return screen;
    }
    return nullptr;
}

// `part`'s rectangle in the window's coordinates.
QRect inWindow(const QWidget *part, const QWidget *window)
{
    return QRect(part->mapTo(window, QPoint(0, 0)), part->size());
}

} // namespace

class TestWindowFit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fitsTheScreen_data();
    void fitsTheScreen();

private:
    QByteArray m_closedHost;
};

void TestWindowFit::initTestCase()
{
    QCOMPARE(QGuiApplication::screens().size(), 2);
    QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    m_closedHost = "127.0.0.1:" + QByteArray::number(probe.serverPort());
    probe.close();
    qputenv("TORVANE_API_HOST", m_closedHost);
}

void TestWindowFit::fitsTheScreen_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<bool>("wholeBannerInFullScreen");
    QTest::newRow("1080p less a panel: 960x500") << u"panelled1080p"_s << true;
    QTest::newRow("720p: 640x360") << u"720p"_s << false;
}

void TestWindowFit::fitsTheScreen()
{
    QFETCH(QString, screen);
    QFETCH(bool, wholeBannerInFullScreen);

    WindowTestKit::cleanState();
    RecordingAlertPresenter alerts;
    QScreen *target = screenNamed(screen);
    QVERIFY(target);
    const QRect area = target->availableGeometry();

    ViewController::Options options;
    options.loadBanner = false;
    ViewController window(options);
    // Where the window manager would put it: at the area's corner, before it is sized to fit.
    window.setScreen(target);
    window.move(area.topLeft());
    WindowTestKit::setQueue(window, {WindowTestKit::entry(u"a.bin"_s, 1000)});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();

    QVERIFY2(area.contains(window.frameGeometry()),
             qPrintable(u"%1,%2 %3x%4"_s.arg(window.x()).arg(window.y()).arg(window.width()).arg(window.height())));
    // The form's own minimum too: nothing is laid out beyond the window's edge.
    QVERIFY(window.layout()->minimumSize().width() <= area.width());
    QVERIFY(window.layout()->minimumSize().height() <= area.height());
    QVERIFY(window.minimumWidth() <= area.width());
    QVERIFY(window.minimumHeight() <= area.height());

    // Everything the user acts on lies inside the window, with room to be seen.
    const Ui::ViewController *form = window.form();
    const QRect bounds = window.rect();
    for (QWidget *part : std::initializer_list<QWidget *>{
             form->startButton, form->deleteButton, form->changeTopButton, form->scrollView, form->savePathButton,
             form->terminateButton, form->bannerView}) {
        QVERIFY2(bounds.contains(inWindow(part, &window)), qPrintable(part->objectName()));
        QVERIFY2(part->width() > 16, qPrintable(part->objectName()));
    }
    QVERIFY(form->scrollView->height() >= 60);
    QVERIFY(form->startButton->height() >= 30);
    QVERIFY(!form->startButton->showsIconOnly());
    const QRect row = form->tableView->visualRect(form->tableView->model()->index(0, 0));
    QVERIFY(form->tableView->viewport()->rect().contains(row));

    window.toggleFullScreenMode();
    QTRY_COMPARE(window.geometry(), target->geometry());
    QCoreApplication::processEvents();
    QVERIFY(bounds.isValid());
    QVERIFY(window.rect().contains(inWindow(form->bannerView, &window)));
    QVERIFY(window.rect().contains(inWindow(form->startButton, &window)));
    if (wholeBannerInFullScreen)
        QCOMPARE(form->bannerView->height(), 90);
    window.toggleFullScreenMode();
}

int main(int argc, char *argv[])
{
    // The screens and the scale are the platform's: set before the application exists.
    QTemporaryDir folder;
    const QString config = folder.filePath(u"screens.json"_s);
    QFile file(config);
    if (!folder.isValid() || !file.open(QIODevice::WriteOnly) || file.write(screens) < 0)
        return 1;
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestWindowFit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowfit.moc"
