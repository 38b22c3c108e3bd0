/*
 * Checks what ZubNetwork::handleFileListResult does with an answer, without any network: it passes
 * on a list or nothing, raises an alert, or logs the user out. JSON texts are decoded into a
 * ZubNetworkResult and handed over directly. A recording presenter and a notification observer
 * collect the effects, and both lists are emptied before each row. Order matters here: the
 * callback and the logout happen during the call, while alerts appear only once the event loop
 * runs again.
 */
#include "display/AlertPresenter.h"
#include "display/Alerts.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "service/ZubNetwork.h"
#include "shell/LoginSession.h"

#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// Keeps the alerts in the order they arrive, with both of their texts, so a test can compare them
// as a list.
class RecordingPresenter : public AlertPresenter
{
public:
    void present(const QString &message, const QString &informative) override
    {
        shown << qMakePair(message, informative);
    }
    QList<QPair<QString, QString>> shown;
};
}

class tst_file_list_result : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void interpretation_data();
    void interpretation();
    void recordsKeepOrderAndFields();
    void logoutClearsLoginValues();

private:
    RecordingPresenter m_presenter;
    QStringList m_logouts;
};

void tst_file_list_result::initTestCase()
{
    ZubNetwork::setLogoutHandler(&LoginSession::logout); // as the launch installs it
    Alerts::setPresenter(&m_presenter);
    // The logout message travels as the object of the notification. A logout without a message is
    // still recorded, as an empty string, so the length of the list gives the number of logouts.
    NotificationCenter::defaultCenter().addObserver(
        LoginSession::logoutNotification(), this, [this](const Notification &n) { m_logouts << n.object.toString(); });
}

void tst_file_list_result::cleanupTestCase()
{
    // The presenter is a member of this object, so the pointer registered in initTestCase must be
    // withdrawn before the object goes away.
    Alerts::setPresenter(nullptr);
}

// Qt Test calls this before each row as well as before each test, so rows cannot see alerts or
// logouts of earlier ones.
void tst_file_list_result::init()
{
    m_presenter.shown.clear();
    m_logouts.clear();
}

void tst_file_list_result::interpretation_data()
{
    QTest::addColumn<QByteArray>("answer");   // empty: no result at all
    QTest::addColumn<int>("records");         // -1: none
    QTest::addColumn<QStringList>("alerts");  // message texts shown
    QTest::addColumn<QStringList>("logouts"); // logout messages

    const QStringList none;
    // With no result the callback still has to come once, without a list; no alert is raised at
    // this level.
    QTest::newRow("no result") << QByteArray() << -1 << none << none;
    QTest::newRow("000 with records") << QByteArray(R"({"code":"000","msg":"","data":[{"vf_idx":"1"},{"vf_idx":"2"}]})")
                                      << 2 << none << none;
    // An empty array is a valid list of 0 records, which the caller can tell from the -1 rows,
    // where there is no list.
    QTest::newRow("000 empty data") << QByteArray(R"({"code":"000","data":[]})") << 0 << none << none;
    // Code "000" without a usable data array gives no list. A msg is then shown as an alert, and
    // without one the failure stays silent.
    QTest::newRow("000 no data, msg") << QByteArray(R"({"code":"000","msg":"자료가 없습니다"})") << -1
                                      << QStringList{u"자료가 없습니다"_s} << none;
    QTest::newRow("000 no data, no msg") << QByteArray(R"({"code":"000"})") << -1 << none << none;
    QTest::newRow("000 data object") << QByteArray(R"({"code":"000","msg":"m","data":{"vf_idx":"1"}})") << -1
                                     << QStringList{u"m"_s} << none;
    // One element that is not an object voids the whole list; the valid record before it is not
    // delivered.
    QTest::newRow("000 data with a text element")
        << QByteArray(R"({"code":"000","msg":"m","data":[{},"x"]})") << -1 << QStringList{u"m"_s} << none;
    QTest::newRow("000 data null") << QByteArray(R"({"code":"000","data":null})") << -1 << none << none;
    // Code "017" logs out. Its msg goes to the logout and not to an alert, and the data is ignored
    // although it is an array.
    QTest::newRow("017 with msg") << QByteArray(R"({"code":"017","msg":"다시 로그인하세요","data":[{}]})") << -1 << none
                                  << QStringList{u"다시 로그인하세요"_s};
    // A msg that is missing, empty or not a text makes no difference to the logout: in these three
    // rows it happens once, with an empty message.
    QTest::newRow("017 no msg") << QByteArray(R"({"code":"017"})") << -1 << none << QStringList{QString()};
    QTest::newRow("017 empty msg") << QByteArray(R"({"code":"017","msg":""})") << -1 << none << QStringList{QString()};
    QTest::newRow("017 number msg") << QByteArray(R"({"code":"017","msg":17})") << -1 << none << QStringList{QString()};
    QTest::newRow("other code, msg") << QByteArray(R"({"code":"903","msg":"구매 내역이 없습니다","data":[]})") << -1
                                     << QStringList{u"구매 내역이 없습니다"_s} << none;
    // For other codes an empty msg is still shown, as an empty alert, while a msg that is not a
    // text shows nothing.
    QTest::newRow("other code, empty msg shown")
        << QByteArray(R"({"code":"999","msg":""})") << -1 << QStringList{QString()} << none;
    QTest::newRow("other code, number msg") << QByteArray(R"({"code":"999","msg":5})") << -1 << none << none;
    // The code must match as an exact text. The numbers 0 and 17, the texts "0" and " 000", and a
    // missing code all count as other codes, so they neither yield a list nor log out.
    QTest::newRow("number code 0") << QByteArray(R"({"code":0,"msg":"숫자 코드","data":[{}]})") << -1
                                   << QStringList{u"숫자 코드"_s} << none;
    QTest::newRow("number code 17") << QByteArray(R"({"code":17,"msg":"x"})") << -1 << QStringList{u"x"_s} << none;
    QTest::newRow("short code") << QByteArray(R"({"code":"0","msg":"s","data":[]})") << -1 << QStringList{u"s"_s}
                                << none;
    QTest::newRow("padded code") << QByteArray(R"({"code":" 000","msg":"p","data":[]})") << -1 << QStringList{u"p"_s}
                                 << none;
    QTest::newRow("no code") << QByteArray(R"({"msg":"n","data":[]})") << -1 << QStringList{u"n"_s} << none;
}

void tst_file_list_result::interpretation()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, records);
    QFETCH(QStringList, alerts);
    QFETCH(QStringList, logouts);

    std::optional<ZubNetworkResult> result;
    if (!answer.isEmpty()) {
        result = ZubNetworkResult::decode(QJsonDocument::fromJson(answer).object());
        QVERIFY(result);
    }
    // Counting the calls catches a callback that is left out as well as one that comes twice.
    int calls = 0;
    std::optional<QList<List::FileRef>> got;
    ZubNetwork::handleFileListResult(result, [&](const std::optional<QList<List::FileRef>> &list) {
        ++calls;
        got = list;
        // The callback runs before any alert appears.
        QVERIFY(m_presenter.shown.isEmpty());
    });
    QCOMPARE(calls, 1);
    QCOMPARE(got.has_value(), records >= 0);
    if (got)
        QCOMPARE(got->size(), records);
    // Compared before the events are processed, so the logout must have been posted within the
    // call itself.
    QCOMPARE(m_logouts, logouts);
    QVERIFY(m_presenter.shown.isEmpty()); // deferred to a later turn
    // Runs the deferred alerts; before this turn of the loop the recorded list is still empty.
    QCoreApplication::processEvents();
    QStringList shown;
    for (const auto &[message, informative] : m_presenter.shown) {
        shown << message;
        QCOMPARE(informative, QString());
    }
    QCOMPARE(shown, alerts);
}

void tst_file_list_result::recordsKeepOrderAndFields()
{
    const auto result = ZubNetworkResult::decode(QJsonDocument::fromJson(R"({"code":"000","data":[
        {"vf_idx":"3","vf_title":"셋","size":"10"}, {"vf_idx":2,"drm_yn":"Y"}, {"vf_idx":"1"}]})")
                                                     .object());
    std::optional<QList<List::FileRef>> got;
    ZubNetwork::handleFileListResult(result, [&](const auto &list) { got = list; });
    QVERIFY(got && got->size() == 3);
    QCOMPARE(got->at(0)->vf_idx, u"3"_s);
    QCOMPARE(got->at(0)->vf_title, u"셋"_s);
    QCOMPARE(got->at(0)->size, 10.0);
    // The number 2 is not converted for this field: vf_idx stays empty, while the record itself is
    // kept in its place. The size above, by contrast, is read from the text "10".
    QCOMPARE(got->at(1)->vf_idx, QString());
    QCOMPARE(got->at(1)->drm_yn, true);
    QCOMPARE(got->at(2)->vf_idx, u"1"_s);
}

// Sets the values a login leaves behind, then lets a "017" answer trigger the logout through the
// handler installed in initTestCase.
void tst_file_list_result::logoutClearsLoginValues()
{
    UserDefaults &defaults = UserDefaults::standard();
    defaults.setValue(u"saveIdValue"_s, u"member"_s);
    defaults.setValue(u"lastLoginAuth"_s, 1);
    defaults.setValue(u"loginByOpenURL"_s, true);
    const auto result = ZubNetworkResult::decode(QJsonDocument::fromJson(R"({"code":"017","msg":"만료"})").object());
    ZubNetwork::handleFileListResult(result, [](const auto &) {});
    QCOMPARE(m_logouts, QStringList{u"만료"_s});
    QVERIFY(!defaults.contains(u"saveIdValue"_s));
    QVERIFY(!defaults.contains(u"lastLoginAuth"_s));
    // This flag is reset to false and not removed. The contains check is needed because a missing
    // key would also read as false.
    QVERIFY(defaults.contains(u"loginByOpenURL"_s));
    QCOMPARE(defaults.value(u"loginByOpenURL"_s).toBool(), false);
}

QTEST_GUILESS_MAIN(tst_file_list_result)
#include "tst_file_list_result.moc"
