/*
 * Checks how UpdateAnswer::read turns a decoded server reply into an offer or a refusal. QTest
 * runs read() once for each row of read_data(), and each row gives the raw JSON with the fields
 * expected from it. The optional texts keep a missing value apart from an empty one.
 */
#include "update/UpdateAnswer.h"

#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;

using Text = std::optional<QString>;
// QTest keeps column values in QVariant, so the optional type has to be known to the meta-type
// system.
Q_DECLARE_METATYPE(Text)

class tst_UpdateAnswer : public QObject
{
    Q_OBJECT
private slots:
    void read_data();
    void read();
};

void tst_UpdateAnswer::read_data()
{
    QTest::addColumn<QByteArray>("json"); // empty: no answer at all
    QTest::addColumn<bool>("offered");
    QTest::addColumn<Text>("version");
    QTest::addColumn<Text>("address");
    QTest::addColumn<Text>("refusal");
    const Text none;
    QTest::newRow("no answer") << QByteArray() << false << none << none << none;
    QTest::newRow("offer") << QByteArray(
        R"({"code":"000","data":{"macdownload_ver":"1.1","macdownload_url":"https://u"}})")
                           << true << Text(u"1.1"_s) << Text(u"https://u"_s) << none;
    // The offer stands although its fields are unusable: the number 11 and the null both come out
    // as no text.
    QTest::newRow("offer, fields not texts")
        << QByteArray(R"({"code":"000","data":{"macdownload_ver":11,"macdownload_url":null}})") << true << none << none
        << none;
    // A success code alone makes no offer; data has to be an object.
    QTest::newRow("data not an object") << QByteArray(R"({"code":"000","data":[]})") << false << none << none << none;
    QTest::newRow("refused with msg") << QByteArray(R"({"code":"901","msg":"점검 중"})") << false << none << none
                                      << Text(u"점검 중"_s);
    // This expects a refusal that is present but empty, unlike the next row, where without msg
    // there is none.
    QTest::newRow("refused, empty msg") << QByteArray(R"({"code":"901","msg":""})") << false << none << none
                                        << Text(QString());
    QTest::newRow("refused without msg") << QByteArray(R"({"code":"901"})") << false << none << none << none;
    // The code must be the text "000"; the number 0 gives no offer even with a version beside it.
    QTest::newRow("number code is no success")
        << QByteArray(R"({"code":0,"data":{"macdownload_ver":"1.1"}})") << false << none << none << none;
}

void tst_UpdateAnswer::read()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, offered);
    QFETCH(Text, version);
    QFETCH(Text, address);
    QFETCH(Text, refusal);
    // An empty column skips the decoding and passes nullopt, the case of no reply at all.
    const std::optional<ZubNetworkResult> result = json.isEmpty()
        ? std::nullopt
        : ZubNetworkResult::decode(QJsonDocument::fromJson(json).object());
    const UpdateAnswer answer = UpdateAnswer::read(result);
    QCOMPARE(answer.offered, offered);
    QCOMPARE(answer.version, version);
    QCOMPARE(answer.address, address);
    QCOMPARE(answer.refusal, refusal);
}

QTEST_GUILESS_MAIN(tst_UpdateAnswer)
#include "tst_updateanswer.moc"
