// The window as a person meets it, offscreen: the start button's colours, a dark desktop palette,
// the empty queue's hint, the keyboard's path through the controls, resizing from an edge, the
// message boxes and what a screen reader finds.
#include "WindowTestKit.h"

#include "alerts/MessageBoxAlertPresenter.h"
#include "alerts/MessageBoxLook.h"
#include "app/QtTranslations.h"
#include "controls/ElidedPathLabel.h"
#include "controls/WindowPalette.h"
#include "controls/ZubButton.h"
#include "controls/ZubLevelIndicator.h"
#include "controls/ZubWebview.h"
#include "display/Alerts.h"
#include "platform/UserDefaults.h"
#include "queue/DownloadQueue.h"
#include "window/FileTableModel.h"
#include "window/FolderDateModel.h"
#include "window/ViewController.h"

#include "DesktopUrlRecorder.h"
#include "ui_ViewController.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QListView>
#include <QLabel>
#include <QMessageBox>
#include <QTableView>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// Near-black grounds with near-white text, set for every colour group so that active, inactive and
// disabled widgets get the same colours.
QPalette darkPalette()
{
    QPalette dark;
    // Only the first element is spelled out as a std::pair: it fixes the list's type, and the
    // braced ones after it convert to that, Qt::white becoming a QColor.
    for (auto [role, color] : {std::pair{QPalette::Window, QColor(35, 35, 38)},
                               {QPalette::WindowText, QColor(230, 230, 230)},
                               {QPalette::Base, QColor(25, 25, 28)},
                               {QPalette::AlternateBase, QColor(45, 45, 48)},
                               {QPalette::Text, QColor(235, 235, 235)},
                               {QPalette::Button, QColor(50, 50, 54)},
                               {QPalette::ButtonText, QColor(230, 230, 230)},
                               {QPalette::Highlight, QColor(40, 80, 140)},
                               {QPalette::HighlightedText, Qt::white}})
        dark.setColor(QPalette::All, role, color);
    return dark;
}

// HSL lightness from 0 to 255, the mean of the strongest and the weakest channel and not perceived
// brightness: the button green 0, 199, 60 comes out at about 99.
int lightness(QRgb pixel)
{
    return QColor(pixel).lightness();
}

// The darkest and the lightest pixel of an image, as lightness.
QPair<int, int> lightnessRange(const QImage &image)
{
    // Both start at the far end, so the first pixel replaces them. An empty image returns {255,
    // 0}, which fails the callers' "dark" and "light" checks alike.
    int darkest = 255;
    int lightest = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int value = lightness(image.pixel(x, y));
            darkest = std::min(darkest, value);
            lightest = std::max(lightest, value);
        }
    }
    return {darkest, lightest};
}

// One matching pixel is enough. Each channel is compared by itself and the tolerance is inclusive:
// white with a tolerance of 8 accepts 247, 247, 247 and rejects 246, 247, 247.
bool hasColour(const QImage &image, const QColor &colour, int tolerance = 24)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel(image.pixel(x, y));
            if (std::abs(pixel.red() - colour.red()) <= tolerance
                && std::abs(pixel.green() - colour.green()) <= tolerance
                && std::abs(pixel.blue() - colour.blue()) <= tolerance)
                return true;
        }
    }
    return false;
}

// One node of the accessibility tree as walk() met it. Role and names are copies that do not
// follow later changes; `interface` is borrowed from Qt, so it is to be used only while the window
// exists.
struct AccessibleNode
{
    QAccessible::Role role;
    QString name;
    QString objectName;
    QAccessibleInterface *interface;
};

// Appends a node before its children, so the list runs from the root downwards. A node without a
// QObject behind it is kept with an empty object name.
void walk(QAccessibleInterface *node, QList<AccessibleNode> &out, int depth = 0)
{
    // A null child ends its branch, and the depth limit bounds the recursion: the root is depth 0
    // and nodes down to depth 12 are listed.
    if (!node || depth > 12)
        return;
    out.append(
        {node->role(), node->text(QAccessible::Name), node->object() ? node->object()->objectName() : QString(), node});
    for (int i = 0; i < node->childCount(); ++i)
        walk(node->child(i), out, depth + 1);
}

} // namespace

// Each test slot runs between init() and cleanup(), which share the window, the alert recorder and
// the application's palette through the members. init() prepares the environment and the recorder
// but builds no window. A slot that needs one calls makeWindow() itself, after setting whatever
// the window has to start with, such as a palette, a locale or a saved path. Most checks then find
// widgets by object name and read either their properties or the pixels of a grab.
class TestWindowLook : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startButtonIdleAndPressed();
    void darkDesktopPaletteLeavesWindowLight();
    void emptyQueueShowsHint();
    void tabOrderAndFocusRing();
    void openFolderTellsWithoutFileManager();
    void folderChooserDatesAndSideBar();
    void edgeResizeStopsAtMinimum();
    void messageBoxesFitAndCentre();
    void alertIsParentedToWindow();
    void longSavePathIsElided();
    void qtTextsAreKorean();
    void accessibleTree();

private:
    void makeWindow();

    QByteArray m_closedHost;
    // Declared before m_window, so that even without cleanup() the window would be destroyed
    // first.
    std::unique_ptr<RecordingAlertPresenter> m_alerts;
    std::unique_ptr<ViewController> m_window;
    // The palette from before the first test, which cleanup() puts back after each one.
    QPalette m_appPalette;
};

void TestWindowLook::initTestCase()
{
    // The update check at load goes to a port nobody listens on.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    m_closedHost = "127.0.0.1:" + QByteArray::number(probe.serverPort());
    // listen() without a port lets the system pick a free one. Closing the server gives it up
    // again while its number stays known, so a connection finds no listener.
    probe.close();
    m_appPalette = QApplication::palette();
}

// Runs before each test slot, so the host and the recorder are in place before any window can be
// built.
void TestWindowLook::init()
{
    qputenv("TORVANE_API_HOST", m_closedHost);
    WindowTestKit::cleanState();
    m_alerts = std::make_unique<RecordingAlertPresenter>();
}

// Gives the tests a common starting size; longSavePathIsElided() relies on the width of 900. The
// events are processed so that the layout has settled before anything is measured or grabbed.
void TestWindowLook::makeWindow()
{
    m_window = WindowTestKit::window();
    m_window->resize(900, 680);
    QCoreApplication::processEvents();
}

// Also runs after a failed check, which leaves its slot early. The window goes first and the
// events still queued are handled while the recorder is alive; restoring the palette last keeps
// the dark one from reaching the next test.
void TestWindowLook::cleanup()
{
    m_window.reset();
    QCoreApplication::processEvents();
    m_alerts.reset();
    QApplication::setPalette(m_appPalette);
}

void TestWindowLook::startButtonIdleAndPressed()
{
    makeWindow();
    auto *start = m_window->findChild<ZubButton *>(u"startButton"_s);
    QVERIFY(start);
    // From the load on, before any transfer: the idle green with a white title.
    const QPoint background(start->width() - 6, start->height() / 2);
    // The point is in widget coordinates but indexes the image's device pixels; the two agree at a
    // scale of 1. The fill has to match exactly, while the title gets a tolerance because glyph
    // edges are blended.
    QImage image = start->grab().toImage();
    QCOMPARE(QColor(image.pixel(background)).rgb(), QColor(0, 199, 60).rgb());
    QVERIFY(hasColour(image, Qt::white, 8));
    // setDown() changes only the look: it emits no signals, so no click follows and no transfer
    // starts.
    start->setDown(true);
    image = start->grab().toImage();
    QCOMPARE(QColor(image.pixel(background)).rgb(), QColor(0, 159, 48).rgb());
    QVERIFY(hasColour(image, Qt::white, 8));
    start->setDown(false);
}

void TestWindowLook::darkDesktopPaletteLeavesWindowLight()
{
    // Set before the window is built, so that its construction already meets the dark colours.
    QApplication::setPalette(darkPalette());
    makeWindow();
    WindowTestKit::setQueue(*m_window, {WindowTestKit::entry(u"a.bin"_s, 1048576.0 * 20, {}, u"자료 파일"_s)});
    m_window->tableModel()->flushRepaints();
    // A theme change while the window is open leaves it as it is too.
    QApplication::setPalette(darkPalette());
    QCoreApplication::processEvents();

    auto *count = m_window->findChild<QLabel *>(u"statusFilecount"_s);
    // Both ends of the range matter. A label that took the desktop's colours would have a ground
    // of about 36 and text of 230: it would pass the check for dark pixels and fail the one for
    // light pixels.
    const auto [labelDark, labelLight] = lightnessRange(count->grab().toImage());
    QVERIFY2(labelDark < 90, "label text is dark");
    QVERIFY2(labelLight > 235, "label background is light");

    auto *table = m_window->findChild<QTableView *>(u"tableView"_s);
    const QImage rows = table->viewport()->grab().toImage();
    // visualRect() answers in the viewport's coordinates, and the image is a grab of that same
    // viewport, so the cell can be cut out without mapping.
    const QRect nameCell = table->visualRect(table->model()->index(0, 0));
    const auto [cellDark, cellLight] = lightnessRange(rows.copy(nameCell));
    QVERIFY2(cellDark < 90, "row text is dark");
    QVERIFY2(cellLight > 235, "row background is light");
    // Below the rows: the table's white.
    QVERIFY(lightness(rows.pixel(rows.width() / 2, rows.height() - 4)) > 245);
    // Focus coming and going repaints the table's frame, never its colours.
    table->setFocus();
    m_window->setFocus();
    QCoreApplication::processEvents();
    QVERIFY(lightness(table->viewport()->grab().toImage().pixel(rows.width() / 2, rows.height() - 4)) > 245);
    auto *path = m_window->findChild<QLabel *>(u"savePathLabel"_s);
    // Transparent over the window: grabbed as part of it.
    const QRect pathArea(path->mapTo(m_window.get(), QPoint(0, 0)), path->size());
    const auto [pathDark, pathLight] = lightnessRange(m_window->grab(pathArea).toImage());
    QVERIFY2(pathDark < 90, "path text is dark");
    QVERIFY2(pathLight > 235, "path background is light");

    // A Qt-drawn box of the window takes its colours too.
    QMessageBox box(m_window.get());
    box.setText(u"확인"_s);
    MessageBoxLook::fit(&box);
    // The application's palette is still the dark one here, with a Window colour of about 36, so a
    // light value shows that the box does not take its colours from there. The box is never shown;
    // its palette is read directly.
    QVERIFY(box.palette().color(QPalette::Window).lightness() > 235);
    QVERIFY(box.palette().color(QPalette::WindowText).lightness() < 90);
}

void TestWindowLook::emptyQueueShowsHint()
{
    makeWindow();
    auto *hint = m_window->findChild<QLabel *>(u"emptyQueueHint"_s);
    QVERIFY(hint);
    QVERIFY(hint->isVisible());
    QVERIFY(hint->text().contains(u"저장 위치"_s));
    auto *table = m_window->findChild<QTableView *>(u"tableView"_s);
    // The hint lies over the rows and is painted there, inside the table's area.
    QVERIFY(table->viewport()->rect().contains(hint->geometry()));
    const auto [dark, light] = lightnessRange(table->viewport()->grab().toImage());
    // The bound is looser than the 90 asked of labels, which leaves room for a grey hint. With
    // nothing painted, a plain white viewport would give 255 at both ends and fail here.
    QVERIFY(dark < 160);
    QVERIFY(light > 245);

    // Filled and then emptied again: the hint has to follow the queue in both directions, not just
    // be right at load.
    WindowTestKit::setQueue(*m_window, {WindowTestKit::entry(u"a.bin"_s, 10)});
    QVERIFY(!hint->isVisible());
    WindowTestKit::setQueue(*m_window, {});
    QVERIFY(hint->isVisible());
}

void TestWindowLook::tabOrderAndFocusRing()
{
    makeWindow();
    WindowTestKit::setQueue(*m_window, {WindowTestKit::entry(u"a.bin"_s, 10)});
    m_window->activateWindow();
    // Without an active window QApplication::focusWidget() is null, and the key clicks below would
    // have no target.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    // Nothing shows a ring before the first Tab.
    QCOMPARE(QApplication::focusWidget(), m_window.get());

    // A page in the banner: the engine's own widgets are made for it. The banner shows no focus
    // ring, so Tab passes it by: from the last button the ring starts again.
    QWebEngineView *banner = m_window->form()->bannerView->webView();
    // The spy is attached before setHtml(), because the page loads asynchronously and its signal
    // must not be missed.
    QSignalSpy loaded(banner, &QWebEngineView::loadFinished);
    banner->setHtml(u"<a href='#'>banner link</a>"_s);
    QTRY_VERIFY(!loaded.isEmpty());
    // Fifteen stops for fourteen controls: savePathButton stands at both ends, which proves that
    // the ring closes.
    const QStringList expected{u"savePathButton"_s,     u"openSavePathButton"_s, u"tableView"_s,
                               u"changeTopButton"_s,    u"changeUpButton"_s,     u"changeDownButton"_s,
                               u"changeBottomButton"_s, u"selectallButton"_s,    u"deletecompleteButton"_s,
                               u"deleteButton"_s,       u"startButton"_s,        u"minimizeButton"_s,
                               u"fullscreenButton"_s,   u"terminateButton"_s,    u"savePathButton"_s};
    QStringList visited;
    for (int i = 0; i < expected.size(); ++i) {
        // Each Tab goes to the widget that has the focus, the window itself at first, so every
        // step starts where the last one ended. The rings are checked inside the loop because they
        // show only during their own stop.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString());
        if (visited.last() == u"tableView") {
            // The table's ring shows while it has focus, and only then.
            auto *frame = m_window->findChild<QWidget *>(u"scrollView"_s);
            QVERIFY(hasColour(frame->grab().toImage(), WindowPalette::focusColor(), 10));
        }
        if (visited.last() == u"startButton") {
            auto *start = m_window->findChild<ZubButton *>(u"startButton"_s);
            QVERIFY(hasColour(start->grab().toImage(), WindowPalette::focusColor(), 10));
        }
    }
    QCOMPARE(visited, expected);
    auto *frame = m_window->findChild<QWidget *>(u"scrollView"_s);
    // The focus is back on savePathButton by now, so the rings seen during the loop must be gone
    // from both the table and the start button.
    QVERIFY(!hasColour(frame->grab().toImage(), WindowPalette::focusColor(), 10));
    auto *start = m_window->findChild<ZubButton *>(u"startButton"_s);
    QVERIFY(!hasColour(start->grab().toImage(), WindowPalette::focusColor(), 10));

    // F11 and back; Ctrl+O opens the chooser.
    QTest::keyClick(m_window.get(), Qt::Key_F11);
    QVERIFY(m_window->windowState() & Qt::WindowFullScreen);
    QTest::keyClick(m_window.get(), Qt::Key_F11);
    QTRY_VERIFY(!(m_window->windowState() & Qt::WindowFullScreen));
    QTest::keyClick(m_window.get(), Qt::Key_O, Qt::ControlModifier);
    QFileDialog *chooser = nullptr;
    QTRY_VERIFY((chooser = m_window->findChild<QFileDialog *>()));
    chooser->reject();
}

void TestWindowLook::openFolderTellsWithoutFileManager()
{
    // A desktop whose MIME database names no application for folders.
    QTemporaryDir desktop;
    QVERIFY(desktop.isValid());
    // Kept to be put back below. An unset variable reads as empty, which the XDG rules treat like
    // an unset one.
    const QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
    const QByteArray configDirs = qgetenv("XDG_CONFIG_DIRS");
    // Neither folder exists yet, so a lookup there finds no application; the data folder is filled
    // in the second half of the test.
    qputenv("XDG_DATA_DIRS", QFile::encodeName(desktop.filePath(u"data"_s)));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(desktop.filePath(u"config"_s)));
    makeWindow();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    DesktopUrlRecorder recorder;
    // The handler receives file URLs in place of the desktop, so nothing is launched and the
    // recorder shows what would have been opened.
    QDesktopServices::setUrlHandler(u"file"_s, &recorder, "open");

    QTest::keyClick(m_window.get(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::mouseClick(m_window->form()->openSavePathButton, Qt::LeftButton);
    // One alert for the shortcut and one for the button: both ways have to tell the user.
    QTRY_COMPARE(m_alerts->alerts.size(), 2);
    for (const auto &[message, informative] : std::as_const(m_alerts->alerts)) {
        QCOMPARE(message, u"폴더를 열 수 없습니다."_s);
        QVERIFY2(informative.contains(DownloadQueue::downloadFolder()), qPrintable(informative));
    }
    QVERIFY(recorder.opened.isEmpty());

    // With a file manager named for folders the folder opens, and nothing is told.
    const QString applications = desktop.filePath(u"data/applications"_s);
    QVERIFY(QDir().mkpath(applications));
    QVERIFY(WindowTestKit::writeFile(applications + u"/files.desktop"_s,
                                     "[Desktop Entry]\nType=Application\nName=Files\nExec=true %U\n"
                                     "MimeType=inode/directory;\n"));
    QVERIFY(WindowTestKit::writeFile(applications + u"/mimeapps.list"_s,
                                     "[Default Applications]\ninode/directory=files.desktop\n"));
    // The two alerts from above would otherwise make the last check fail.
    m_alerts->alerts.clear();
    QTest::keyClick(m_window.get(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    // The handler and the variables are put back before the comparison, since a failed one leaves
    // the method at once. This also means that the folder must have been opened by the time
    // keyClick() returns.
    QDesktopServices::unsetUrlHandler(u"file"_s);
    qputenv("XDG_DATA_DIRS", dataDirs);
    qputenv("XDG_CONFIG_DIRS", configDirs);
    QCOMPARE(recorder.opened, QList<QUrl>{QUrl::fromLocalFile(DownloadQueue::downloadFolder())});
    // One more round of events, so that an alert raised late would still be seen.
    QCoreApplication::processEvents();
    QVERIFY(m_alerts->alerts.isEmpty());
}

void TestWindowLook::folderChooserDatesAndSideBar()
{
    // A default-constructed QLocale is a copy of the current default, kept here for the restore at
    // the end.
    const QLocale before;
    const QLocale korean(QLocale::Korean, QLocale::SouthKorea);
    QLocale::setDefault(korean);
    // The name is appended without a separator, so downloadFolder() has to end in a slash for this
    // to lie inside it.
    const QString folder = DownloadQueue::downloadFolder() + u"하위 폴더"_s;
    QVERIFY(QDir().mkpath(folder));
    makeWindow();
    // A home whose name is long, as the side bar shows it.
    const QByteArray home = qgetenv("HOME");
    const QString longHome = QDir::homePath() + u"/김철수의 아주 긴 사용자 이름 폴더"_s;
    QVERIFY(QDir().mkpath(longHome));
    // HOME is changed only around the call that opens the chooser, so paths looked up afterwards
    // use the test's own home again.
    qputenv("HOME", QFile::encodeName(longHome));
    m_window->chooseDownloadFolder();
    qputenv("HOME", home);
    QFileDialog *chooser = nullptr;
    QTRY_VERIFY((chooser = m_window->findChild<QFileDialog *>()) && chooser->isVisible());

    auto *files = chooser->findChild<QFileSystemModel *>();
    QVERIFY(files);
    const QModelIndex source = files->index(folder, FolderDateModel::dateColumn);
    // QFileSystemModel gathers file details in the background, so the date may be invalid at first
    // and is waited for.
    QTRY_VERIFY(files->lastModified(source).isValid());
    // Read through the chooser's proxy model, because the text the user sees comes from there and
    // not from the file system model.
    const QString shown = chooser->proxyModel()->mapFromSource(source).data().toString();
    QCOMPARE(shown, korean.toString(files->lastModified(source), QLocale::ShortFormat));
    // The Korean short format carries a morning or afternoon mark; finding one shows that the date
    // was not written in another locale's form.
    QVERIFY2(shown.contains(u"오전"_s) || shown.contains(u"오후"_s), qPrintable(shown));

    auto *sideBar = chooser->findChild<QListView *>(u"sidebar"_s);
    QVERIFY(sideBar && sideBar->model()->rowCount() > 0);
    // The size hint is the width the entries ask for, so a viewport at least that wide shows the
    // long name uncut.
    QVERIFY2(sideBar->viewport()->width() >= sideBar->sizeHintForColumn(0),
             qPrintable(u"%1 < %2"_s.arg(sideBar->viewport()->width()).arg(sideBar->sizeHintForColumn(0))));
    chooser->reject();
    QLocale::setDefault(before);
}

void TestWindowLook::edgeResizeStopsAtMinimum()
{
    makeWindow();
    ViewController &w = *m_window;
    w.setGeometry(100, 100, 900, 680);
    QCoreApplication::processEvents();
    // Two pixels inside the bottom right corner, close enough to the edge for a press to start a
    // resize of both sides.
    const QPoint corner(w.width() - 2, w.height() - 2);
    QTest::mousePress(&w, Qt::LeftButton, {}, corner);
    QTest::mouseMove(&w, corner + QPoint(40, 30));
    QTest::mouseRelease(&w, Qt::LeftButton, {}, corner + QPoint(40, 30));
    // The drag of 40 by 30 is added to the starting size: 900 + 40 = 940 and 680 + 30 = 710. The
    // top left corner must not move.
    QTRY_COMPARE(w.size(), QSize(940, 710));
    QCOMPARE(w.pos(), QPoint(100, 100));

    // The left edge, far to the right: the right edge stays, the width stops at the minimum.
    const QPoint left(1, w.height() / 2);
    const QRect before = w.geometry();
    QTest::mousePress(&w, Qt::LeftButton, {}, left);
    QTest::mouseMove(&w, left + QPoint(600, 0));
    QTest::mouseRelease(&w, Qt::LeftButton, {}, left + QPoint(600, 0));
    // The window is 940 wide here, so following the pointer for 600 pixels would leave 340. It
    // stops at 760 instead, and with the right edge held at 1039 the left edge ends at 280.
    QTRY_COMPARE(w.width(), 760);
    QCOMPARE(w.geometry().right(), before.right());
    QCOMPARE(w.height(), before.height());
}

void TestWindowLook::messageBoxesFitAndCentre()
{
    makeWindow();
    ViewController &w = *m_window;
    w.setGeometry(150, 120, 900, 680);
    QCoreApplication::processEvents();
    w.confirmQuit();
    QMessageBox *sheet = nullptr;
    QTRY_VERIFY((sheet = w.findChild<QMessageBox *>(u"confirmQuitSheet"_s)) && sheet->isVisible());
    QCOMPARE(sheet->parentWidget(), &w);
    QVERIFY2(sheet->width() >= MessageBoxLook::minimumWidth, qPrintable(QString::number(sheet->width())));
    auto *informative = sheet->findChild<QLabel *>(u"qt_msgbox_informativelabel"_s);
    QVERIFY(informative);
    // Whole lines by integer division: with a line spacing of 17, a height of 34 or 50 counts as
    // two lines and 51 as three, which is too many.
    const int lines = informative->height() / informative->fontMetrics().lineSpacing();
    QVERIFY2(lines >= 1 && lines <= 2, qPrintable(QString::number(lines)));
    // Horizontal and vertical distance are added up: 30 and 29 make 59 and pass, 30 and 30 do not.
    const QPoint offset = sheet->frameGeometry().center() - w.frameGeometry().center();
    QVERIFY2(offset.manhattanLength() < 60, qPrintable(u"%1,%2"_s.arg(offset.x()).arg(offset.y())));
    QCOMPARE(sheet->icon(), QMessageBox::Warning);
    QVERIFY(sheet->palette().color(QPalette::Window).lightness() > 235);
    sheet->reject();
}

void TestWindowLook::alertIsParentedToWindow()
{
    makeWindow();
    MessageBoxAlertPresenter presenter;
    presenter.setParentWindow(m_window.get());
    QWidget *parent = nullptr;
    int width = 0;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // present() returns only after the box is closed, so the box has to be examined from within.
    // The timer is queued first and fires in the box's event loop, copies out what is checked
    // later and accepts the box. If no box is found, `parent` stays null and the comparison after
    // present() fails.
    QTimer::singleShot(0, this, [&] {
        const QList<QMessageBox *> boxes = m_window->findChildren<QMessageBox *>(u"alert"_s);
        if (boxes.isEmpty())
            return;
        QMessageBox *box = boxes.first();
        QTRY_VERIFY(box->isVisible());
        parent = box->parentWidget();
        width = box->width();
        icon = box->icon();
        box->accept();
    });
    presenter.present(u"연결 오류"_s, u"서버에 연결할 수 없습니다. 잠시 후 다시 시도해 주세요."_s);
    QCOMPARE(parent, m_window.get());
    QVERIFY(width >= MessageBoxLook::minimumWidth);
    QCOMPARE(icon, QMessageBox::Warning);
}

void TestWindowLook::longSavePathIsElided()
{
    QString deep = QDir::homePath() + u"/받은 자료"_s;
    for (int i = 0; i < 12; ++i)
        deep += u"/아주 긴 폴더 이름 %1"_s.arg(i);
    deep += u'/';
    // Stored before makeWindow(), so that the window finds the path when it loads.
    UserDefaults::standard().setValue(u"downloadPath"_s, deep);
    makeWindow();
    auto *label = m_window->findChild<ElidedPathLabel *>(u"savePathLabel"_s);
    QVERIFY(label);
    // The label keeps the full path as its text and tool tip; only shownText() is shortened.
    QCOMPARE(label->text(), deep);
    QCOMPARE(label->toolTip(), deep);
    const QString shown = label->shownText();
    QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
    QVERIFY(shown.startsWith(QDir::homePath().left(4)));
    // The folders are numbered 0 to 11 and a slash is added last, so this ending shows that the
    // innermost folder stays readable. With the start of the home path also kept, the cut lies in
    // between.
    QVERIFY(shown.endsWith(u"11/"_s));
    // The path never widens the window.
    QCOMPARE(m_window->width(), 900);
}

void TestWindowLook::qtTextsAreKorean()
{
    // The translations go onto the application, so a box and a chooser built afterwards show them
    // without any window of ours. cleanup() does not take them off again.
    QVERIFY(QtTranslations::install(*QCoreApplication::instance(), UiLanguage::Language::Korean) >= 1);
    // Qt looks up its standard button texts in this context. Without a translation the lookup
    // returns the source text, hence the check against "Cancel".
    const QString cancel = QCoreApplication::translate("QPlatformTheme", "Cancel");
    QVERIFY2(cancel != u"Cancel" && !cancel.isEmpty(), qPrintable(cancel));
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Cancel);
    QCOMPARE(box.button(QMessageBox::Cancel)->text(), cancel);
    // The chooser Qt draws where the desktop has none of its own.
    QFileDialog chooser;
    // Without this option the platform's dialog may be used, and then the label looked for below
    // need not exist.
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    auto *lookIn = chooser.findChild<QLabel *>(u"lookInLabel"_s);
    QVERIFY(lookIn);
    QVERIFY2(!lookIn->text().contains(u"Look in"_s), qPrintable(lookIn->text()));
}

void TestWindowLook::accessibleTree()
{
    makeWindow();
    // A value other than 0, so that the two progress bars can be told apart in the checks below.
    m_window->findChild<ZubLevelIndicator *>(u"progressAll"_s)->setDoubleValue(42.0);
    QList<AccessibleNode> nodes;
    QAccessibleInterface *root = QAccessible::queryAccessibleInterface(m_window.get());
    QCOMPARE(root->role(), QAccessible::Window);
    QCOMPARE(root->text(QAccessible::Name), m_window->windowTitle());
    walk(root, nodes);
    QHash<QString, AccessibleNode> byObject;
    for (const AccessibleNode &node : std::as_const(nodes)) {
        // Nodes without an object name cannot be looked up later; of several with the same name
        // the last one stays.
        if (!node.objectName.isEmpty())
            byObject.insert(node.objectName, node);
        if (node.role == QAccessible::Button || node.role == QAccessible::ProgressBar
            || node.role == QAccessible::Table) {
            QVERIFY2(!node.name.isEmpty(), qPrintable(node.objectName));
            // simplified() trims the ends and joins runs of spaces. The start button's visible
            // title begins with a space, which a screen reader's name must not carry over.
            QVERIFY2(node.name == node.name.simplified(), qPrintable(node.objectName + u'"' + node.name + u'"'));
        }
    }
    for (const char *name : {"savePathButton", "openSavePathButton", "changeTopButton", "changeUpButton",
                             "changeDownButton", "changeBottomButton", "selectallButton", "deletecompleteButton",
                             "deleteButton", "startButton", "minimizeButton", "fullscreenButton", "terminateButton"}) {
        // Checked first, so that a missing button is reported by its name; value() would return a
        // default node instead.
        QVERIFY2(byObject.contains(QLatin1String(name)), name);
        QCOMPARE(byObject.value(QLatin1String(name)).role, QAccessible::Button);
    }
    QCOMPARE(byObject.value(u"startButton"_s).name, u"다운로드"_s);
    QCOMPARE(byObject.value(u"minimizeButton"_s).name, u"최소화"_s);
    QCOMPARE(byObject.value(u"terminateButton"_s).name, u"닫기"_s);
    QCOMPARE(byObject.value(u"tableView"_s).role, QAccessible::Table);

    for (const auto &[name, value] : {std::pair{"progressCurrent", 0.0}, {"progressAll", 42.0}}) {
        const AccessibleNode bar = byObject.value(QLatin1String(name));
        QCOMPARE(bar.role, QAccessible::ProgressBar);
        QAccessibleValueInterface *values = bar.interface->valueInterface();
        // A node that offers no value has a null interface here, which must be ruled out before it
        // is read.
        QVERIFY2(values, name);
        QCOMPARE(values->currentValue().toDouble(), value);
        QCOMPARE(values->minimumValue().toDouble(), 0.0);
        QCOMPARE(values->maximumValue().toDouble(), 100.0);
    }
    QCOMPARE(byObject.value(u"progressAll"_s).interface->text(QAccessible::Value), u"42%"_s);

    // The start button's press action presses it.
    QAccessibleInterface *start = byObject.value(u"startButton"_s).interface;
    QVERIFY(start->actionInterface());
    // The action is only looked up by name and not carried out, so the test starts no transfer.
    QVERIFY(start->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
}

QTEST_MAIN(TestWindowLook)
#include "tst_windowlook.moc"
