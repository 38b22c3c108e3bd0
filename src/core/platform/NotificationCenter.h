#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <vector>

struct Notification
{
    QString name;
    QVariant object; // the sender's object, e.g. a message text
    QVariantMap userInfo;
};

// Observers by name. Posting calls every matching observer synchronously, on the posting
// thread, in the order they were added. Use it from the GUI thread only.
class NotificationCenter
{
public:
    using Handler = std::function<void(const Notification &)>;
    using Token = quint64;

    static NotificationCenter &defaultCenter();

    // `context` bounds the observer's lifetime: it is dropped when the context is destroyed.
    Token addObserver(const QString &name, QObject *context, Handler handler);
    void removeObserver(Token token);
    void removeObservers(QObject *context);
    bool hasObserver(const QString &name) const;

    void post(const QString &name, const QVariant &object = {}, const QVariantMap &userInfo = {});

private:
    struct Entry
    {
        Token token;
        QString name;
        QPointer<QObject> context;
        bool hadContext;
        Handler handler;
    };
    bool isLive(const Entry &entry) const { return !entry.hadContext || entry.context; }

    std::vector<Entry> m_entries;
    Token m_nextToken = 1;
};
