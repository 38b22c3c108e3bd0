// The update check on the real window, offscreen, against the simulated service: the answer's
// reading, the version comparison, the sheet and what accepting it does.
#include "DesktopUrlRecorder.h"
#include "download/ResumeStore.h"
#include "DevService.h"

#include "window/ViewController.h"
#include "ui_ViewController.h"

#include "controls/ZubWebview.h"
#include "display/AlertPresenter.h"
#include "display/Alerts.h"
#include "download/ZubDownloader.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "service/ZubApiRoute.h"
#include "service/ZubNetwork.h"
#include "service/ZubNetworkConfig.h"
#include "shell/AppShell.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QMessageBox>
#include <QSignalSpy>
#include "JoinedAlertRecorder.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

using RecordingPresenter = JoinedAlertRecorder;

// The one file carries a throttle fault and 8388608 bytes, so its transfer is still running when
// acceptingWhileATransferRuns accepts the sheet. That test posts the same vm_idx 1001 and vv_idx
// 7001, and both have to change together.
constexpr auto catalogue = R"JSON({
  "purchases": [
    {"vm_idx": "1001", "vv_idx": "7001", "vv_title": "업데이트 자료",
     "files": [
       {"vf_idx": "8001", "name": "long.bin", "vf_title": "긴 파일.bin", "size": 8388608, "seed": 81,
        "faults": ["throttle 524288"]}
     ]}
  ],
  "appver": {"macdownload_ver": "105", "macdownload_url": "{base}/clients/update.html"}
})JSON";

// A well-formed answer offering the version at an address; the version is JSON text, so that a
// row can give it as a number as well.
QByteArray offering(const char *version)
{
    // The version goes in as it stands, quotes included: R"("106")" gives "macdownload_ver":"106",
    // while 999 without quotes gives a JSON number.
    return R"({"code":"000","msg":"","data":{"macdownload_ver":)" + QByteArray(version)
        + R"(,"macdownload_url":"https://example.invalid/u"}})";
}

} // namespace

// All tests share one simulated service, one alert recorder and one recorder of opened addresses,
// while each builds its own window through makeWindow(). init() empties the recorders before a
// test and cleanup() destroys the window and what it left on disk, so the tests hold in any order.
class tst_UpdateCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void answers_data();
    void answers();
    void versionsFromTheService_data();
    void versionsFromTheService();
    void checkRunsWhenTheWindowIsStyled();
    void sheetLooksAsItShould();
    void declining();
    void acceptingOpensTheAddressAndQuits();
    void addressThatCannotBeOpened_data();
    void addressThatCannotBeOpened();
    void acceptingWhileATransferRuns();

private:
    ViewController *makeWindow();
    QMessageBox *sheet() const;
    void answerSheet(const QString &title);

    // Runs for the whole test program. An appver command stays in force until the next one, which
    // is why init() sends 105 again before each test.
    DevService m_service;
    RecordingPresenter m_presenter;
    DesktopUrlRecorder m_desktop; // what the window hands to the desktop
    std::unique_ptr<ViewController> m_window;
    // Counted up by the window's terminate handler in place of a real quit; 0 means that the
    // client would still be running.
    int m_terminations = 0;
};

// Runs once, before any window exists. From here on alerts and opened addresses land in the
// recorders, so the tests can compare them and no dialog or browser comes up.
void tst_UpdateCheck::initTestCase()
{
    QVERIFY(m_service.startWithCatalog(catalogue));
    m_service.applyToEnvironment();
    // What the launch steps put into every request (without the credential store).
    ZubNetworkConfig::shared().setCommonParameters(
        AppShell::commonParameters(u"test-device"_s, AppShell::clientVersionNumber()));
    // The presenter is handed over by address and is a member of this object, so cleanupTestCase()
    // has to take it back before the object goes.
    Alerts::setPresenter(&m_presenter);
    // Qt calls the handler by its name, "open", so renaming that slot in the recorder would break
    // this without a compile error.
    QDesktopServices::setUrlHandler(u"https"_s, &m_desktop, "open");
    QDesktopServices::setUrlHandler(u"http"_s, &m_desktop, "open");
    // Registered although no file address may be opened: if the "local file" row did get through,
    // it would show up in m_desktop.opened.
    QDesktopServices::setUrlHandler(u"file"_s, &m_desktop, "open");
}

// Qt and Alerts hold pointers to members of this object; they are withdrawn here, while those
// members still exist.
void tst_UpdateCheck::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(u"https"_s);
    QDesktopServices::unsetUrlHandler(u"http"_s);
    QDesktopServices::unsetUrlHandler(u"file"_s);
    Alerts::setPresenter(nullptr);
}

void tst_UpdateCheck::init()
{
    m_presenter.alerts.clear();
    m_desktop.opened.clear();
    m_terminations = 0;
    // The check at the window's start sees no newer version unless a test asks for one.
    QVERIFY(m_service.command(u"appver 105 {base}/clients/update.html"_s));
}

// Removes what a transfer may have left, so that no later test finds a partial or a saved size and
// takes the same file up as paused.
void tst_UpdateCheck::cleanup()
{
    // Partials sit in the download folder's hidden folder.
    const QString partials = ZubDownloader::partialFolderPath(DownloadQueue::downloadFolder());
    // The window goes first, and its queue with it; folders removed under a running transfer could
    // be written to again.
    m_window.reset();
    QDir(partials).removeRecursively();
    QDir(ResumeStore::folderPath()).removeRecursively();
    UserDefaults::standard().remove(u"savedResumeFileSizes"_s);
    UserDefaults::standard().sync();
}

// Replaces any earlier window. m_window keeps the ownership, so the returned pointer is good until
// cleanup() or the next call. Null means that the window was not exposed in time, and each caller
// checks for it.
ViewController *tst_UpdateCheck::makeWindow()
{
    ViewController::Options options;
    options.loadBanner = false;
    m_window = std::make_unique<ViewController>(options);
    // Set before the window is shown, because the update check starts with the window and
    // accepting its sheet would otherwise end the test program.
    m_window->setTerminateHandler([this] { ++m_terminations; });
    m_window->resize(900, 620);
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window.get()))
        return nullptr;
    return m_window.get();
}

// Finds the sheet among the window's children, at any depth. Only a visible box counts, since an
// answered one may stay a child for a while after it has closed. Null stands for "no sheet", also
// when there is no window.
QMessageBox *tst_UpdateCheck::sheet() const
{
    if (!m_window)
        return nullptr;
    const QList<QMessageBox *> boxes = m_window->findChildren<QMessageBox *>();
    for (QMessageBox *box : boxes) {
        if (box->isVisible())
            return box;
    }
    return nullptr;
}

// Clicks the button whose text equals the title. A failure in here returns from this helper only:
// the test is marked as failed, but the caller goes on with its next line.
void tst_UpdateCheck::answerSheet(const QString &title)
{
    QMessageBox *box = sheet();
    QVERIFY(box);
    const QList<QAbstractButton *> buttons = box->buttons();
    for (QAbstractButton *button : buttons) {
        if (button->text() == title) {
            QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
    }
    QFAIL(qPrintable(u"no button "_s + title));
}

// Each row gives an answer and what must follow from it. Rows with a local version run only when
// the client has that number, the others with any. An expected alert is written "message |
// informative", so " | " means an alert with both parts empty, while an empty text means no alert
// at all.
void tst_UpdateCheck::answers_data()
{
    QTest::addColumn<QString>("local"); // the local version number the row is meant for
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("sheetShown");
    QTest::addColumn<QString>("alert");

    const QString any;
    QTest::newRow("105: 106 offered") << u"105"_s << offering(R"("106")") << true << QString();
    QTest::newRow("105: 105 not offered") << u"105"_s << offering(R"("105")") << false << QString();
    QTest::newRow("105: 104 not offered") << u"105"_s << offering(R"("104")") << false << QString();
    QTest::newRow("110: 109 not offered") << u"110"_s << offering(R"("109")") << false << QString();
    QTest::newRow("110: 111 offered") << u"110"_s << offering(R"("111")") << true << QString();
    QTest::newRow("dotted server version") << any << offering(R"("1.0.6")") << false << QString();
    QTest::newRow("address missing") << any << QByteArray(R"({"code":"000","msg":"","data":{"macdownload_ver":"999"}})")
                                     << false << QString();
    QTest::newRow("address not a text")
        << any << QByteArray(R"({"code":"000","msg":"","data":{"macdownload_ver":"999","macdownload_url":5}})") << false
        << QString();
    // Without quotes the version is the number 999. It is newer than the local one, yet only a
    // text is accepted.
    QTest::newRow("version a number") << any << offering("999") << false << QString();
    QTest::newRow("version empty") << any << offering(R"("")") << false << QString();
    QTest::newRow("version with blank") << any << offering(R"(" 999")") << false << QString();
    QTest::newRow("data missing") << any << QByteArray(R"({"code":"000","msg":""})") << false << QString();
    QTest::newRow("data an array") << any << QByteArray(R"({"code":"000","msg":"","data":[{"macdownload_ver":"999"}]})")
                                   << false << QString();
    QTest::newRow("refused with msg") << any
                                      << QByteArray(R"({"code":"901","msg":"서명이 올바르지 않습니다.","data":[]})")
                                      << false << u"서명이 올바르지 않습니다. | "_s;
    QTest::newRow("refused with empty msg") << any << QByteArray(R"({"code":"500","msg":""})") << false << u" | "_s;
    // Holds a newer version and a good address, but the code is not "000", so no sheet may come.
    // Without a msg there is nothing to show either.
    QTest::newRow("refused without msg")
        << any
        << QByteArray(
               R"({"code":"901","data":{"macdownload_ver":"999","macdownload_url":"https://example.invalid/u"}})")
        << false << QString();
    QTest::newRow("refused, msg a number") << any << QByteArray(R"({"code":"901","msg":7})") << false << QString();
    // The number 0 is not the text "000": the answer counts as refused and its msg is shown, in
    // spite of the newer version in its data.
    QTest::newRow("code a number")
        << any
        << QByteArray(
               R"({"code":0,"msg":"숫자 코드","data":{"macdownload_ver":"999","macdownload_url":"https://example.invalid/u"}})")
        << false << u"숫자 코드 | "_s;
}

// Feeds the row's JSON straight into the window's handler, past the network, so that malformed
// answers can be tried as well.
void tst_UpdateCheck::answers()
{
    QFETCH(QString, local);
    QFETCH(QByteArray, json);
    QFETCH(bool, sheetShown);
    QFETCH(QString, alert);
    if (!local.isEmpty() && local != AppShell::clientVersionNumber())
        QSKIP("for another local version");

    ViewController *window = makeWindow();
    QVERIFY(window);
    // The window's own check has to be over first; its answer could otherwise arrive in the middle
    // of the checks below. The short wait after the request leaves time for that answer to be
    // handled.
    QTRY_VERIFY(m_service.waitForRequest(u"appver.php"_s));
    QTest::qWait(100);
    m_presenter.alerts.clear();

    const std::optional<ZubNetworkResult> result = ZubNetworkResult::decode(QJsonDocument::fromJson(json).object());
    QVERIFY(result);
    window->handleUpdateCheckResult(result);
    QCoreApplication::processEvents();
    QCOMPARE(sheet() != nullptr, sheetShown);
    if (alert.isEmpty()) {
        // The absence of an alert can't be waited for, so a late one gets 50 ms to appear before
        // the list is compared.
        QTest::qWait(50);
        QCOMPARE(m_presenter.alerts, QStringList());
    } else {
        QTRY_COMPARE(m_presenter.alerts, QStringList{alert});
    }
    // No answer at all: silence.
    window->handleUpdateCheckResult(std::nullopt);
    QTest::qWait(20);
    // The count is the same as before the empty result: still the row's one alert, or still none.
    QCOMPARE(m_presenter.alerts.size(), alert.isEmpty() ? 0 : 1);
    QCOMPARE(m_desktop.opened, QList<QUrl>());
    QCOMPARE(m_terminations, 0);
}

void tst_UpdateCheck::versionsFromTheService_data()
{
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("serverVersion");
    QTest::addColumn<bool>("sheetShown");

    QTest::newRow("105 vs 106") << u"105"_s << u"106"_s << true;
    QTest::newRow("105 vs 105") << u"105"_s << u"105"_s << false;
    QTest::newRow("105 vs 104") << u"105"_s << u"104"_s << false;
    QTest::newRow("110 vs 109") << u"110"_s << u"109"_s << false;
    QTest::newRow("110 vs 111") << u"110"_s << u"111"_s << true;
    QTest::newRow("dotted") << QString() << u"1.0.6"_s << false;
}

// Unlike answers(), this takes the whole way: the service is told a version, the request goes
// through ZubNetwork, and the decoded result reaches the window's handler.
void tst_UpdateCheck::versionsFromTheService()
{
    QFETCH(QString, local);
    QFETCH(QString, serverVersion);
    QFETCH(bool, sheetShown);
    if (!local.isEmpty() && local != AppShell::clientVersionNumber())
        QSKIP("for another local version");

    ViewController *window = makeWindow();
    QVERIFY(window);
    QVERIFY(m_service.command(u"appver "_s + serverVersion + u" {base}/clients/update.html"_s));
    // The service's real answer, read by the window.
    bool answered = false;
    ZubNetwork::request(ZubApiRoutes::url(ZubApiRoute::appver), std::nullopt, window,
                        [&](const std::optional<ZubNetworkResult> &result) {
                            // In the callback QVERIFY returns from the lambda only. `answered`
                            // then stays false, and the wait below runs into its time-out.
                            QVERIFY(result);
                            answered = true;
                            window->handleUpdateCheckResult(result);
                        });
    QTRY_VERIFY_WITH_TIMEOUT(answered, 10000);
    QCOMPARE(sheet() != nullptr, sheetShown);
}

void tst_UpdateCheck::checkRunsWhenTheWindowIsStyled()
{
    // Has to come before makeWindow(), as the window asks by itself when it starts. 999 is meant
    // to be above the client's own number, so a sheet must follow without any call from the test.
    QVERIFY(m_service.command(u"appver 999 {base}/clients/update.html"_s));
    // Drops what earlier tests asked for; otherwise the count of exactly one check below would not
    // hold.
    m_service.clearRequests();
    ViewController *window = makeWindow();
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(sheet() != nullptr, 10000);
    // One request, signed, with the common parameters only.
    const QStringList requests = m_service.requests();
    const QStringList checks = requests.filter(u"/qelmo/native/appver.php"_s);
    QCOMPARE(checks.size(), 1);
    QVERIFY2(checks.first().contains(u"vMd="_s), qPrintable(checks.first()));
    QVERIFY2(checks.first().contains(u"version="_s + AppShell::clientVersionNumber()), qPrintable(checks.first()));
    QVERIFY2(checks.first().contains(u"device_id=test-device"_s), qPrintable(checks.first()));
    QVERIFY2(checks.first().contains(u"status=200"_s), qPrintable(checks.first()));
}

// Calls promptUpdate() directly, so the look of the sheet is checked without depending on the
// service or on the version comparison.
void tst_UpdateCheck::sheetLooksAsItShould()
{
    ViewController *window = makeWindow();
    QVERIFY(window);
    window->promptUpdate(u"999"_s, u"https://example.invalid/u"_s);
    QMessageBox *box = sheet();
    QVERIFY(box);
    QCOMPARE(box->text(), u"업데이트"_s);
    QCOMPARE(box->informativeText(), u"최신 업데이트가 있습니다.\n업데이트 하시겠습니까?"_s);
    QCOMPARE(box->icon(), QMessageBox::Information);
    QCOMPARE(box->windowModality(), Qt::WindowModal);
    // The parent matters to the tests too: sheet() finds the box only as a child of the window.
    QCOMPARE(box->parentWidget(), window);
    QStringList titles;
    const QList<QAbstractButton *> buttons = box->buttons();
    for (QAbstractButton *button : buttons)
        titles.append(button->text());
    // The order of the buttons is compared along with their titles.
    QCOMPARE(titles, (QStringList{u"확인"_s, u"취소"_s}));
    QCOMPARE(box->defaultButton()->text(), u"확인"_s);
    // A window-modal sheet leaves the event loop to the window: nothing blocks.
    QVERIFY(!QApplication::activeModalWidget() || QApplication::activeModalWidget() == box);
}

void tst_UpdateCheck::declining()
{
    ViewController *window = makeWindow();
    QVERIFY(window);
    window->promptUpdate(u"999"_s, u"https://example.invalid/u"_s);
    answerSheet(u"취소"_s);
    QTRY_VERIFY(sheet() == nullptr);
    // Gives a wrong opening or quitting 100 ms to happen, so the two zero checks below mean
    // something.
    QTest::qWait(100);
    QCOMPARE(m_desktop.opened, QList<QUrl>());
    QCOMPARE(m_terminations, 0);
    QVERIFY(window->isVisible());

    // Closing the sheet by Escape declines as well.
    window->promptUpdate(u"999"_s, u"https://example.invalid/u"_s);
    QVERIFY(sheet());
    QTest::keyClick(sheet(), Qt::Key_Escape);
    QTRY_VERIFY(sheet() == nullptr);
    QTest::qWait(100);
    QCOMPARE(m_desktop.opened, QList<QUrl>());
    QCOMPARE(m_terminations, 0);
}

// The query in the address must reach the desktop unchanged. Only the termination is waited for;
// the opened address is compared right after it without a wait, so it has to be there by the time
// the client ends.
void tst_UpdateCheck::acceptingOpensTheAddressAndQuits()
{
    ViewController *window = makeWindow();
    QVERIFY(window);
    const QString address = m_service.baseUrl() + u"/clients/update.html?from=105"_s;
    window->promptUpdate(u"999"_s, address);
    answerSheet(u"확인"_s);
    QTRY_COMPARE_WITH_TIMEOUT(m_terminations, 1, 5000);
    QCOMPARE(m_desktop.opened, QList<QUrl>{QUrl(address)});
    QCOMPARE(m_presenter.alerts, QStringList());
}

void tst_UpdateCheck::addressThatCannotBeOpened_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("not a url") << u"not a url"_s;
    QTest::newRow("empty") << QString();
    QTest::newRow("local file") << u"file:///etc/passwd"_s;
    QTest::newRow("own scheme") << u"torvanedwformac://data?vm_idx=1&vv_idx=2"_s;
    QTest::newRow("no host") << u"https://"_s;
}

void tst_UpdateCheck::addressThatCannotBeOpened()
{
    QFETCH(QString, address);
    ViewController *window = makeWindow();
    QVERIFY(window);
    window->promptUpdate(u"999"_s, address);
    answerSheet(u"확인"_s);
    QTRY_COMPARE(m_presenter.alerts.size(), 1);
    // Only the start is fixed: the message must be the update title, while the informative text
    // after " | " may be anything.
    QVERIFY2(m_presenter.alerts.first().startsWith(u"업데이트 | "_s), qPrintable(m_presenter.alerts.first()));
    QTest::qWait(100);
    // Nothing opened, and the client keeps running.
    QCOMPARE(m_desktop.opened, QList<QUrl>());
    QCOMPARE(m_terminations, 0);
    QVERIFY(window->isEnabled());
}

// Accepting during a transfer must pause it, store its resume data and only then end the client.
// The steps run from intake over the first progress to the accepted sheet; the checks afterwards
// look at the state at the moment of termination.
void tst_UpdateCheck::acceptingWhileATransferRuns()
{
    ViewController *window = makeWindow();
    QVERIFY(window);
    // Both spies exist before the notification is posted, so no signal of this transfer is missed.
    QSignalSpy progress(&window->queue(), &DownloadQueue::progressApplied);
    QSignalSpy status(&window->queue(), &DownloadQueue::downloadStatusHandled);
    NotificationCenter::defaultCenter().post(AppShell::changeNotification(), {},
                                             {{u"vm_idx"_s, u"1001"_s}, {u"vv_idx"_s, u"7001"_s}});
    QTRY_COMPARE_WITH_TIMEOUT(window->queue().datasources().size(), qsizetype(1), 10000);
    // Progress must have been applied before the sheet is accepted, or there would be no size
    // above zero to save.
    QVERIFY(progress.wait(15000));
    QVERIFY(window->queue().isDownloading());

    const QString address = m_service.baseUrl() + u"/clients/update.html"_s;
    window->promptUpdate(u"999"_s, address);
    QElapsedTimer elapsed;
    elapsed.start();
    answerSheet(u"확인"_s);
    QTRY_COMPARE_WITH_TIMEOUT(m_terminations, 1, 20000);
    // Read before the other checks, so that only the time from the click to the termination
    // counts. The limit of 1900 ms leaves 100 ms of slack below two seconds.
    const qint64 tookMs = elapsed.elapsed();

    QCOMPARE(m_desktop.opened, QList<QUrl>{QUrl(address)});
    // Paused, with its resume data on disk before the end.
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.last().at(1).toString(), u"pause"_s);
    QCOMPARE(window->queue().datasources()[0]->stats, u"P"_s);
    QVERIFY(QFile::exists(ResumeStore::filePath(u"long.bin"_s)));
    // The size is stored as text under the file name. A missing entry and a stored "0" are both
    // failures here, hence the two checks.
    const std::optional<QString> saved = ResumeStore::savedSize(u"long.bin"_s);
    QVERIFY(saved);
    QVERIFY2(saved->toLongLong() > 0, qPrintable(*saved));
    // About two seconds: the pause's wait, not an immediate end.
    QVERIFY2(tookMs >= 1900, qPrintable(QString::number(tookMs)));
}

// Written out in place of QTEST_MAIN so that prepareEnvironment() runs before the QApplication is
// built.
int main(int argc, char **argv)
{
    ZubWebview::prepareEnvironment();
    QApplication app(argc, argv);
    tst_UpdateCheck test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_updatecheck.moc"
