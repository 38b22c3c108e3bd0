/*
 * Checks a registry of observers by name, where post() calls the observers of that name in the
 * order they were added. The tests look at the results straight after post(), without running
 * events, so delivery has to happen inside the call. They also cover how an observer ends, by its
 * token, by its context or with the context's destruction, and what a handler may change in the
 * middle of a post.
 */
#include "platform/NotificationCenter.h"

#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

class TestNotificationCenter : public QObject
{
    Q_OBJECT

    NotificationCenter center; // a center of our own: the default one is process-wide

private slots:
    // Runs before each test function. The new center drops observers whose closures refer to
    // locals of a test that has already returned.
    void init() { center = NotificationCenter(); }

    void deliversNameObjectAndUserInfo()
    {
        QObject context;
        std::vector<Notification> seen;
        center.addObserver(u"A.Notification"_s, &context, [&](const Notification &n) { seen.push_back(n); });
        center.post(u"A.Notification"_s, u"message"_s, QVariantMap{{u"vm_idx"_s, u"17"_s}});
        center.post(u"B.Notification"_s);
        QCOMPARE(seen.size(), size_t(1));
        QCOMPARE(seen[0].name, u"A.Notification"_s);
        QCOMPARE(seen[0].object.toString(), u"message"_s);
        QCOMPARE(seen[0].userInfo.value(u"vm_idx"_s).toString(), u"17"_s);
    }

    void observersRunInTheOrderAdded()
    {
        QObject context;
        QStringList calls;
        for (const QString &who : {u"one"_s, u"two"_s, u"three"_s})
            center.addObserver(u"N"_s, &context, [&calls, who](const Notification &) { calls << who; });
        center.post(u"N"_s);
        QCOMPARE(calls, QStringList({u"one"_s, u"two"_s, u"three"_s}));
    }

    void contextBoundsTheObserversLifetime()
    {
        int calls = 0;
        auto context = std::make_unique<QObject>();
        center.addObserver(u"N"_s, context.get(), [&](const Notification &) { ++calls; });
        QVERIFY(center.hasObserver(u"N"_s));
        center.post(u"N"_s);
        // Destroying the context must be enough by itself: hasObserver() is asked before another
        // post could tidy up.
        context.reset();
        QVERIFY(!center.hasObserver(u"N"_s));
        center.post(u"N"_s);
        QCOMPARE(calls, 1);
    }

    void observerWithoutContextStaysUntilRemoved()
    {
        int calls = 0;
        const auto token = center.addObserver(u"N"_s, nullptr, [&](const Notification &) { ++calls; });
        center.post(u"N"_s);
        QVERIFY(center.hasObserver(u"N"_s));
        center.removeObserver(token);
        QVERIFY(!center.hasObserver(u"N"_s));
        center.post(u"N"_s);
        QCOMPARE(calls, 1);
    }

    void removeObserversOfOneContext()
    {
        QObject a, b;
        QStringList calls;
        center.addObserver(u"N"_s, &a, [&](const Notification &) { calls << u"a"_s; });
        center.addObserver(u"M"_s, &a, [&](const Notification &) { calls << u"a2"_s; });
        center.addObserver(u"N"_s, &b, [&](const Notification &) { calls << u"b"_s; });
        // One call ends both observers of this context, under N and under M, and leaves the other
        // context's observer of N alone.
        center.removeObservers(&a);
        center.post(u"N"_s);
        center.post(u"M"_s);
        QCOMPARE(calls, QStringList{u"b"_s});
        QVERIFY(!center.hasObserver(u"M"_s));
    }

    void handlerMayChangeObserversWhilePosting()
    {
        QObject context;
        QStringList calls;
        // Captured by reference and filled in after the first observer is added, but before the
        // post, so the handler reads the real token.
        NotificationCenter::Token second = 0;
        bool nestedDone = false;
        center.addObserver(u"N"_s, &context, [&](const Notification &) {
            calls << u"first"_s;
            center.removeObserver(second); // not called any more in this post
            center.addObserver(u"N"_s, &context, [&](const Notification &) { calls << u"added"_s; });
            if (!nestedDone) {
                nestedDone = true;
                center.post(u"Nested"_s);
            }
        });
        second = center.addObserver(u"N"_s, &context, [&](const Notification &) { calls << u"second"_s; });
        center.addObserver(u"Nested"_s, &context, [&](const Notification &) { calls << u"nested"_s; });
        center.post(u"N"_s);
        // "second" was removed before its turn, and "added" joined too late for the post that
        // added it. The nested post ran to its end inside the first handler.
        QCOMPARE(calls, QStringList({u"first"_s, u"nested"_s}));
        calls.clear();
        center.post(u"N"_s);
        // The first handler runs again: removing the old token once more has no effect, and a
        // further "added" observer is registered. Only the one from the previous post is called,
        // so the word appears once.
        QCOMPARE(calls, QStringList({u"first"_s, u"added"_s}));
    }

    void contextDestroyedByAnEarlierHandler()
    {
        auto doomed = std::make_unique<QObject>();
        QObject keeper;
        int doomedCalls = 0;
        // The keeper is added first, so its handler destroys the other context while that observer
        // is still waiting for its turn in the same post.
        center.addObserver(u"N"_s, &keeper, [&](const Notification &) { doomed.reset(); });
        center.addObserver(u"N"_s, doomed.get(), [&](const Notification &) { ++doomedCalls; });
        center.post(u"N"_s);
        QCOMPARE(doomedCalls, 0);
    }

    void defaultCenterIsOneObject()
    {
        QCOMPARE(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
    }
};

QTEST_GUILESS_MAIN(TestNotificationCenter)
#include "tst_notificationcenter.moc"
