#include "platform/NotificationCenter.h"

#include <QTest>

#include <memory>

class TestNotificationCenter : public QObject
{
    Q_OBJECT

    NotificationCenter center; // a center of our own: the default one is process-wide

private slots:
    void init() { center = NotificationCenter(); }

    void deliversNameObjectAndUserInfo()
    {
        QObject context;
        std::vector<Notification> seen;
        center.addObserver(QStringLiteral("A.Notification"), &context,
                           [&](const Notification &n) { seen.push_back(n); });
        center.post(QStringLiteral("A.Notification"), QStringLiteral("message"),
                    QVariantMap{{QStringLiteral("vm_idx"), QStringLiteral("17")}});
        center.post(QStringLiteral("B.Notification"));
        QCOMPARE(seen.size(), size_t(1));
        QCOMPARE(seen[0].name, QStringLiteral("A.Notification"));
        QCOMPARE(seen[0].object.toString(), QStringLiteral("message"));
        QCOMPARE(seen[0].userInfo.value(QStringLiteral("vm_idx")).toString(), QStringLiteral("17"));
    }

    void observersRunInTheOrderAdded()
    {
        QObject context;
        QStringList calls;
        for (const QString &who : {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")})
            center.addObserver(QStringLiteral("N"), &context, [&calls, who](const Notification &) { calls << who; });
        center.post(QStringLiteral("N"));
        QCOMPARE(calls, QStringList({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
    }

    void contextBoundsTheObserversLifetime()
    {
        int calls = 0;
        auto context = std::make_unique<QObject>();
        center.addObserver(QStringLiteral("N"), context.get(), [&](const Notification &) { ++calls; });
        QVERIFY(center.hasObserver(QStringLiteral("N")));
        center.post(QStringLiteral("N"));
        context.reset();
        QVERIFY(!center.hasObserver(QStringLiteral("N")));
        center.post(QStringLiteral("N"));
        QCOMPARE(calls, 1);
    }

    void observerWithoutContextStaysUntilRemoved()
    {
        int calls = 0;
        const auto token = center.addObserver(QStringLiteral("N"), nullptr, [&](const Notification &) { ++calls; });
        center.post(QStringLiteral("N"));
        QVERIFY(center.hasObserver(QStringLiteral("N")));
        center.removeObserver(token);
        QVERIFY(!center.hasObserver(QStringLiteral("N")));
        center.post(QStringLiteral("N"));
        QCOMPARE(calls, 1);
    }

    void removeObserversOfOneContext()
    {
        QObject a, b;
        QStringList calls;
        center.addObserver(QStringLiteral("N"), &a, [&](const Notification &) { calls << QStringLiteral("a"); });
        center.addObserver(QStringLiteral("M"), &a, [&](const Notification &) { calls << QStringLiteral("a2"); });
        center.addObserver(QStringLiteral("N"), &b, [&](const Notification &) { calls << QStringLiteral("b"); });
        center.removeObservers(&a);
        center.post(QStringLiteral("N"));
        center.post(QStringLiteral("M"));
        QCOMPARE(calls, QStringList{QStringLiteral("b")});
        QVERIFY(!center.hasObserver(QStringLiteral("M")));
    }

    void handlerMayChangeObserversWhilePosting()
    {
        QObject context;
        QStringList calls;
        NotificationCenter::Token second = 0;
        bool nestedDone = false;
        center.addObserver(QStringLiteral("N"), &context, [&](const Notification &) {
            calls << QStringLiteral("first");
            center.removeObserver(second); // not called any more in this post
            center.addObserver(QStringLiteral("N"), &context,
                               [&](const Notification &) { calls << QStringLiteral("added"); });
            if (!nestedDone) {
                nestedDone = true;
                center.post(QStringLiteral("Nested"));
            }
        });
        second = center.addObserver(QStringLiteral("N"), &context,
                                    [&](const Notification &) { calls << QStringLiteral("second"); });
        center.addObserver(QStringLiteral("Nested"), &context,
                           [&](const Notification &) { calls << QStringLiteral("nested"); });
        center.post(QStringLiteral("N"));
        QCOMPARE(calls, QStringList({QStringLiteral("first"), QStringLiteral("nested")}));
        calls.clear();
        center.post(QStringLiteral("N"));
        QCOMPARE(calls, QStringList({QStringLiteral("first"), QStringLiteral("added")}));
    }

    void contextDestroyedByAnEarlierHandler()
    {
        auto doomed = std::make_unique<QObject>();
        QObject keeper;
        int doomedCalls = 0;
        center.addObserver(QStringLiteral("N"), &keeper, [&](const Notification &) { doomed.reset(); });
        center.addObserver(QStringLiteral("N"), doomed.get(), [&](const Notification &) { ++doomedCalls; });
        center.post(QStringLiteral("N"));
        QCOMPARE(doomedCalls, 0);
    }

    void defaultCenterIsOneObject()
    {
        QCOMPARE(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
    }
};

QTEST_GUILESS_MAIN(TestNotificationCenter)
#include "tst_notificationcenter.moc"
