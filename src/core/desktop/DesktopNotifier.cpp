/*
 * Turns the end or the failure of a queue into a desktop notification, sent over the session bus
 * without waiting for any answer. The first post asks the server whether it reads markup, and the
 * notification goes out once that is known. The id in the server's reply is kept per slot, so that
 * a later notification replaces the earlier one, and together with the folder, so that a click can
 * be led back to it. Signals from the bus are matched against that id and the server's bus name.
 */
#include "DesktopNotifier.h"
#include "display/Texts.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>

using namespace Qt::StringLiterals;

namespace {
const QString service = u"org.freedesktop.Notifications"_s;
const QString path = u"/org/freedesktop/Notifications"_s;
const QString interface = u"org.freedesktop.Notifications"_s;
// Notifications kept for their action at most; a server that never says "closed" cannot
// make the table grow.
constexpr qsizetype maxOpen = 16;
}

QString DesktopNotifier::openFolderAction()
{
    return u"open-folder"_s;
}

DesktopNotifier::DesktopNotifier(QString applicationName, QString desktopFileId, QObject *parent)
    : QObject(parent)
    , m_applicationName(std::move(applicationName))
    , m_desktopFileId(std::move(desktopFileId))
    , m_notice(u"desktop notifications"_s)
{
}

void DesktopNotifier::queueFinished(qsizetype fileCount, const QString &folder)
{
    Content content;
    content.summary = Texts::queueFinishedSummary();
    content.body = Texts::queueFinishedBody(QString::number(fileCount), QDir::toNativeSeparators(folder));
    content.category = u"transfer.complete"_s;
    content.folder = folder;
    content.slot = Content::Slot::Finished;
    post(content);
}

void DesktopNotifier::queueStoppedOnFailure(const QString &text)
{
    Content content;
    content.summary = Texts::queueStoppedSummary();
    content.body = text.isEmpty() ? Texts::queueStoppedFallback() : text;
    content.category = u"transfer.error"_s;
    content.slot = Content::Slot::Failure;
    post(content);
}

void DesktopNotifier::post(const Content &content)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        m_notice.unavailable(u"no session bus"_s);
        return;
    }
    // Tests whether the answer is known, not whether it is true: a server that reads no markup is
    // not asked again either.
    if (m_bodyMarkup) {
        notify(content);
        return;
    }
    // The body is sent escaped only to a server that reads markup; any other shows it as is.
    const QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, u"GetCapabilities"_s);
    // The watcher is a child of the notifier and the lambda copies the content, since the reply
    // arrives after this method has returned.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, content](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QStringList> reply = *call;
        // The notification is dropped here, but m_bodyMarkup stays unset, so the next post asks
        // the server again.
        if (reply.isError()) {
            m_notice.unavailable(reply.error().name());
            return;
        }
        m_bodyMarkup = reply.value().contains(u"body-markup"_s);
        notify(content);
    });
}

void DesktopNotifier::notify(const Content &content)
{
    // Subscribing comes before sending, so a click on the new notification cannot arrive unheard.
    listenForActions();
    QStringList actions;
    if (!content.folder.isEmpty()) {
        // "default" is a click on the notification itself.
        actions << u"default"_s << Texts::openFolderAction() << openFolderAction() << Texts::openFolderAction();
    }
    // The urgency hint has to travel as a byte, hence uchar. Without a folder it is 2 (critical),
    // as for every failure; with one it is 1 (normal).
    const QVariantMap hints{
        {u"desktop-entry"_s, m_desktopFileId},
        {u"category"_s, content.category},
        {u"urgency"_s, QVariant::fromValue(uchar(content.folder.isEmpty() ? 2 : 1))},
    };
    const bool finished = content.slot == Content::Slot::Finished;
    // Zero asks the server for a new notification; any other id replaces the one that carries it.
    const uint replaces = finished ? m_lastFinishedId : m_lastFailureId;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, u"Notify"_s);
    call << m_applicationName << replaces << m_desktopFileId << content.summary
         << (m_bodyMarkup.value_or(false) ? content.body.toHtmlEscaped() : content.body) << actions << hints << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    const QString folder = content.folder;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, folder, finished](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<uint> reply = *call;
        if (reply.isError()) {
            m_notice.unavailable(reply.error().name());
            return;
        }
        const uint id = reply.value();
        m_server = reply.reply().service();
        (finished ? m_lastFinishedId : m_lastFailureId) = id;
        if (!folder.isEmpty()) {
            // With 16 folders stored, the whole table is emptied before the next is added; clicks
            // on those older notifications then do nothing.
            if (m_folders.size() >= maxOpen)
                m_folders.clear();
            m_folders.insert(id, folder);
        }
        emit shown(id);
    });
}

void DesktopNotifier::listenForActions()
{
    if (m_listening)
        return;
    m_listening = true;
    // No service name in the match: naming it would make Qt look its owner up with a blocking
    // call. The sender is checked against the server that answered instead.
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.connect(QString(), path, interface, u"ActionInvoked"_s, this,
                SLOT(onActionInvoked(uint, QString, QDBusMessage)));
    bus.connect(QString(), path, interface, u"NotificationClosed"_s, this,
                SLOT(onNotificationClosed(uint, uint, QDBusMessage)));
}

void DesktopNotifier::onActionInvoked(uint id, const QString &actionKey, const QDBusMessage &message)
{
    // Signals for other programs' notifications arrive here too; an id without a stored folder is
    // ignored.
    if (message.service() != m_server || !m_folders.contains(id))
        return;
    if (actionKey == openFolderAction() || actionKey == u"default")
        emit openFolderRequested(m_folders.value(id));
}

void DesktopNotifier::onNotificationClosed(uint id, uint, const QDBusMessage &message)
{
    if (message.service() != m_server)
        return;
    m_folders.remove(id);
    // A closed id must not be named as the one to replace, so the slot goes back to 0 and its next
    // notification is a new one.
    if (id == m_lastFinishedId)
        m_lastFinishedId = 0;
    if (id == m_lastFailureId)
        m_lastFailureId = 0;
}
