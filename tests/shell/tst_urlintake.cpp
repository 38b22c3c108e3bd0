/*
 * Follows a URL from the raw bytes handed to UrlIntake::openUrls() to the notification that a
 * window receives. The first URL of a delivery is decoded and printed at once; if it has the
 * program's prefix, its parameters are posted later from the event loop. While nobody observes the
 * notification, requests are held, and they go out on windowReady() or with the next request. The
 * tests therefore collect lines in one list and notifications in another, and let the loop turn
 * before they look at what was posted.
 */
#include "shell/AppShell.h"
#include "shell/UrlIntake.h"

#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

using Pairs = QMap<QString, QString>;

namespace {
// Turns every value into text, which would hide a value of another type; accepts() therefore
// checks the types on its own.
Pairs texts(const QVariantMap &userInfo)
{
    Pairs pairs;
    for (auto it = userInfo.begin(); it != userInfo.end(); ++it)
        pairs.insert(it.key(), it.value().toString());
    return pairs;
}
}

// Every test starts with a new intake and one observer. Tests that need another start destroy the
// observer, or the intake, themselves.
class TestUrlIntake : public QObject
{
    Q_OBJECT

    QStringList printed;
    // Held by pointer so that a test can destroy it while a post is still queued.
    std::unique_ptr<UrlIntake> intake;
    std::unique_ptr<QObject> window; // the observer's context
    QList<Notification> posted;

    // The observer ends with its context object. Replacing the window drops the old observer, so a
    // notification is never recorded twice.
    void subscribe()
    {
        window = std::make_unique<QObject>();
        NotificationCenter::defaultCenter().addObserver(AppShell::changeNotification(), window.get(),
                                                        [this](const Notification &n) { posted.append(n); });
    }
    // A handled event may queue another, so one pass might not be enough. processEvents() returns
    // when nothing is pending, so the spare passes cost no waiting.
    void drain()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

private slots:
    void init()
    {
        printed.clear();
        posted.clear();
        intake = std::make_unique<UrlIntake>([this](const QString &line) { printed.append(line); });
        subscribe();
    }
    // What is still queued has to run while the intake and the observer exist; left over, it could
    // turn up in the next test's loop.
    void cleanup()
    {
        drain();
        window.reset();
        intake.reset();
    }

    // An empty list of lines means that the URL was refused before printing. A URL that decodes
    // but lacks the prefix is printed and goes no further.
    void accepts_data()
    {
        QTest::addColumn<QByteArray>("url");
        QTest::addColumn<QStringList>("lines"); // printed lines
        QTest::addColumn<bool>("posts");
        QTest::addColumn<Pairs>("parameters");
        const auto s = [](const char16_t *text) { return QString::fromUtf16(text); };
        QTest::newRow("purchase") << QByteArray("torvanedwformac://data?vm_idx=17&vv_idx=42")
                                  << QStringList{s(u"torvanedwformac://data?vm_idx=17&vv_idx=42")} << true
                                  << Pairs{{s(u"vm_idx"), s(u"17")}, {s(u"vv_idx"), s(u"42")}};
        // With no "?" the piece taken as the query is the whole URL. It has no "=", so the post
        // goes out with no parameters.
        QTest::newRow("no question mark")
            << QByteArray("torvanedwformac://data") << QStringList{s(u"torvanedwformac://data")} << true << Pairs{};
        // The query starts after the last "?", so "x=1" is lost and only "vm_idx=5" is read.
        QTest::newRow("last piece only") << QByteArray("torvanedwformac://data?x=1?vm_idx=5")
                                         << QStringList{s(u"torvanedwformac://data?x=1?vm_idx=5")} << true
                                         << Pairs{{s(u"vm_idx"), s(u"5")}};
        QTest::newRow("prefix of 22 characters")
            << QByteArray("torvanedwformac://database?vm_idx=5")
            << QStringList{s(u"torvanedwformac://database?vm_idx=5")} << true << Pairs{{s(u"vm_idx"), s(u"5")}};
        // The prefix is compared with case, unlike a URL scheme in general.
        QTest::newRow("capitals: printed, ignored")
            << QByteArray("TORVANEDWFORMAC://data?vm_idx=5") << QStringList{s(u"TORVANEDWFORMAC://data?vm_idx=5")}
            << false << Pairs{};
        QTest::newRow("other scheme: printed, ignored")
            << QByteArray("https://data?vm_idx=5") << QStringList{s(u"https://data?vm_idx=5")} << false << Pairs{};
        // Decoding comes before the split, so the escaped "&" cuts the value: "a" remains and the
        // piece "b" is dropped.
        QTest::newRow("escaped ampersand") << QByteArray("torvanedwformac://data?vm_idx=a%26b&vv_idx=2")
                                           << QStringList{s(u"torvanedwformac://data?vm_idx=a&b&vv_idx=2")} << true
                                           << Pairs{{s(u"vm_idx"), s(u"a")}, {s(u"vv_idx"), s(u"2")}};
        // Here the prefix appears only after decoding, so it has to be looked for in the decoded
        // text.
        QTest::newRow("escaped prefix") << QByteArray("torvanedwformac%3A%2F%2Fdata%3Fvm_idx%3D9")
                                        << QStringList{s(u"torvanedwformac://data?vm_idx=9")} << true
                                        << Pairs{{s(u"vm_idx"), s(u"9")}};
        // A "+" is not read as a space, so it and the decoded "%2B" end up the same.
        QTest::newRow("plus stays plus") << QByteArray("torvanedwformac://data?q=a+b%2Bc")
                                         << QStringList{s(u"torvanedwformac://data?q=a+b+c")} << true
                                         << Pairs{{s(u"q"), s(u"a+b+c")}};
        QTest::newRow("escaped korean") << QByteArray("torvanedwformac://data?t=%EC%99%84%EB%A3%8C")
                                        << QStringList{s(u"torvanedwformac://data?t=완료")} << true
                                        << Pairs{{s(u"t"), s(u"완료")}};
        QTest::newRow("lower-case escapes")
            << QByteArray("torvanedwformac://data?t=%ec%99%84") << QStringList{s(u"torvanedwformac://data?t=완")}
            << true << Pairs{{s(u"t"), s(u"완")}};
        // One bad escape refuses the whole URL: no line, no post and no partly decoded parameters.
        QTest::newRow("invalid escape") << QByteArray("torvanedwformac://data?vm_idx=%zz") << QStringList{} << false
                                        << Pairs{};
        QTest::newRow("invalid escape in the scheme")
            << QByteArray("%zztorvanedwformac://data?vm_idx=1") << QStringList{} << false << Pairs{};
        QTest::newRow("half escape at the end")
            << QByteArray("torvanedwformac://data?vm_idx=1%4") << QStringList{} << false << Pairs{};
        QTest::newRow("percent at the end")
            << QByteArray("torvanedwformac://data?vm_idx=1%") << QStringList{} << false << Pairs{};
        // The escape itself is well formed, but the byte 0xFF never occurs in UTF-8.
        QTest::newRow("escaped byte not utf-8")
            << QByteArray("torvanedwformac://data?vm_idx=%FF") << QStringList{} << false << Pairs{};
        QTest::newRow("cut utf-8 sequence")
            << QByteArray("torvanedwformac://data?t=%EC%99") << QStringList{} << false << Pairs{};
        // 0xC3 must be followed by a continuation byte, and 0x28 is a plain "(". Bytes that were
        // never escaped are checked too.
        QTest::newRow("raw byte not utf-8")
            << QByteArray("torvanedwformac://data?vm_idx=\xc3\x28") << QStringList{} << false << Pairs{};
        // C0 AF is a two-byte spelling of "/", which UTF-8 allows only as one byte.
        QTest::newRow("overlong encoding")
            << QByteArray("torvanedwformac://data?k=%C0%AF") << QStringList{} << false << Pairs{};
        // The printed line has the break escaped again, so that a URL cannot add a line of its own
        // to the output. The parameter keeps the real line break.
        QTest::newRow("line break stays one line")
            << QByteArray("torvanedwformac://data?vm_idx=1%0Afake line&vv_idx=2")
            << QStringList{s(u"torvanedwformac://data?vm_idx=1%0Afake line&vv_idx=2")} << true
            << Pairs{{s(u"vm_idx"), s(u"1\nfake line")}, {s(u"vv_idx"), s(u"2")}};
        // Decodes to nothing, which is valid: an empty line is printed and the prefix is missing.
        // The list of lines holds one empty string, unlike that of a refused URL.
        QTest::newRow("empty url") << QByteArray() << QStringList{QString()} << false << Pairs{};
    }
    void accepts()
    {
        QFETCH(QByteArray, url);
        QFETCH(QStringList, lines);
        QFETCH(bool, posts);
        QFETCH(Pairs, parameters);
        intake->openUrls({url});
        QCOMPARE(printed, lines);
        QVERIFY(posted.isEmpty()); // never inside the intake call
        drain();
        QCOMPARE(posted.size(), posts ? 1 : 0);
        if (posts) {
            QCOMPARE(posted.first().name, AppShell::changeNotification());
            // The notification names no object; everything it has to say is in userInfo.
            QVERIFY(!posted.first().object.isValid());
            QCOMPARE(texts(posted.first().userInfo), parameters);
            for (const QVariant &value : posted.first().userInfo)
                QCOMPARE(value.typeId(), int(QMetaType::QString));
        }
    }

    void onlyTheFirstUrlOfADelivery()
    {
        intake->openUrls({"torvanedwformac://data?vm_idx=1", "torvanedwformac://data?vm_idx=2"});
        drain();
        QCOMPARE(printed, QStringList{u"torvanedwformac://data?vm_idx=1"_s});
        QCOMPARE(posted.size(), 1);
        QCOMPARE(posted.first().userInfo.value(u"vm_idx"_s).toString(), u"1"_s);
    }

    // The second URL is sound, but it is not tried in place of the first.
    void firstUrlRejectedMeansNothing()
    {
        intake->openUrls({"torvanedwformac://data?vm_idx=%zz", "torvanedwformac://data?vm_idx=2"});
        drain();
        QVERIFY(printed.isEmpty());
        QVERIFY(posted.isEmpty());
    }

    void emptyDeliveryDoesNothing()
    {
        intake->openUrls({});
        drain();
        QVERIFY(printed.isEmpty());
        QVERIFY(posted.isEmpty());
    }

    // All ten are queued before the loop turns, so each needs a post of its own and the posts must
    // not overtake each other.
    void deliveriesKeepTheirOrder()
    {
        for (int i = 0; i < 10; ++i)
            intake->openUrls({QByteArray("torvanedwformac://data?vm_idx=") + QByteArray::number(i)});
        drain();
        QCOMPARE(posted.size(), 10);
        for (int i = 0; i < 10; ++i)
            QCOMPARE(posted.at(i).userInfo.value(u"vm_idx"_s).toString(), QString::number(i));
    }

    void megabyteOfQuery()
    {
        const QByteArray padding(1024 * 1024, 'a');
        intake->openUrls({"torvanedwformac://data?vm_idx=1&vv_idx=2&pad=" + padding});
        drain();
        QCOMPARE(printed.size(), 1);
        QCOMPARE(posted.size(), 1);
        QCOMPARE(posted.first().userInfo.value(u"pad"_s).toString().size(), padding.size());
    }

    // The launch-order rule: a request before the window has subscribed waits for it.
    void heldUntilTheWindowHasSubscribed()
    {
        window.reset(); // nobody observes
        intake->openUrls({"torvanedwformac://data?vm_idx=1"});
        intake->openUrls({"torvanedwformac://data?vm_idx=2"});
        // Lets the queued posts run with nobody observing, so the two requests are held when the
        // count is read.
        drain();
        QCOMPARE(printed.size(), 2); // printed at once all the same
        QCOMPARE(intake->heldCount(), 2);
        subscribe();
        QVERIFY(posted.isEmpty());
        // Subscribing alone releases nothing; this call does, and even then only through the
        // queue.
        intake->windowReady();
        QVERIFY(posted.isEmpty()); // later, on the main queue
        drain();
        QCOMPARE(posted.size(), 2);
        QCOMPARE(posted.at(0).userInfo.value(u"vm_idx"_s).toString(), u"1"_s);
        QCOMPARE(posted.at(1).userInfo.value(u"vm_idx"_s).toString(), u"2"_s);
        QCOMPARE(intake->heldCount(), 0);
    }

    // windowReady() is not called here. The second request finds an observer and has to let the
    // held one out before itself, or the window would see them in the wrong order.
    void heldRequestsGoFirstWhenTheNextOneArrives()
    {
        window.reset();
        intake->openUrls({"torvanedwformac://data?vm_idx=1"});
        drain();
        subscribe();
        intake->openUrls({"torvanedwformac://data?vm_idx=2"});
        drain();
        QCOMPARE(posted.size(), 2);
        QCOMPARE(posted.at(0).userInfo.value(u"vm_idx"_s).toString(), u"1"_s);
    }

    void heldRequestsAreBounded()
    {
        window.reset();
        // Ten more than can be held. The requests kept are the oldest, so the first one posted is
        // number 0 and the last ten are dropped.
        for (int i = 0; i < UrlIntake::maxHeld + 10; ++i)
            intake->openUrls({QByteArray("torvanedwformac://data?vm_idx=") + QByteArray::number(i)});
        drain();
        QCOMPARE(intake->heldCount(), UrlIntake::maxHeld);
        subscribe();
        intake->windowReady();
        drain();
        QCOMPARE(posted.size(), UrlIntake::maxHeld);
        QCOMPARE(posted.first().userInfo.value(u"vm_idx"_s).toString(), u"0"_s);
    }

    void intakeGoneBeforeThePost()
    {
        intake->openUrls({"torvanedwformac://data?vm_idx=1"});
        // Destroyed between the call and its queued post, so the post must not rely on the intake
        // still being there.
        intake.reset();
        drain(); // the queued post finds nothing to do, and does not crash
        QVERIFY(posted.isEmpty());
    }

    void sharedIntakeIsOneObject() { QCOMPARE(&UrlIntake::shared(), &UrlIntake::shared()); }
};

// No window system is needed: the window here is a plain QObject, and a core application is enough
// to turn the event loop.
QTEST_GUILESS_MAIN(TestUrlIntake)
#include "tst_urlintake.moc"
