/*
 * Delivers named notifications synchronously, on the posting thread, in the order observers were
 * added. Each observer gets a token for its removal; a context object allows removal by owner as
 * well. Posting first purges entries that are no longer live.
 */
#include "NotificationCenter.h"

#include <algorithm>

NotificationCenter &NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(const QString &name, QObject *context, Handler handler)
{
    const Token token = m_nextToken++;
    // Whether a context was given is stored apart, since a QPointer turns null once its object is
    // destroyed and would then look like none was given.
    m_entries.push_back(Entry{token, name, QPointer<QObject>(context), context != nullptr, std::move(handler)});
    return token;
}

void NotificationCenter::removeObserver(Token token)
{
    std::erase_if(m_entries, [token](const Entry &e) { return e.token == token; });
}

void NotificationCenter::removeObservers(QObject *context)
{
    std::erase_if(m_entries, [context](const Entry &e) { return e.hadContext && e.context == context; });
}

bool NotificationCenter::hasObserver(const QString &name) const
{
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry &e) { return e.name == name && isLive(e); });
}

void NotificationCenter::post(const QString &name, const QVariant &object, const QVariantMap &userInfo)
{
    std::erase_if(m_entries, [this](const Entry &e) { return !isLive(e); });
    // Copy first: a handler may add or remove observers while we iterate.
    std::vector<std::pair<Token, Handler>> targets;
    for (const Entry &e : m_entries)
        if (e.name == name)
            targets.emplace_back(e.token, e.handler);
    const Notification notification{name, object, userInfo};
    for (const auto &target : targets) {
        const Token token = target.first;
        const Handler &handler = target.second;
        // Checked before each call: an observer removed by an earlier handler of this post is
        // skipped, while one added meanwhile waits for the next post.
        const bool stillThere = std::any_of(m_entries.begin(), m_entries.end(),
                                            [&](const Entry &e) { return e.token == token && isLive(e); });
        if (stillThere && handler)
            handler(notification);
    }
}
