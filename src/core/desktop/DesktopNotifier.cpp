#include "DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>

using namespace Qt::StringLiterals;

namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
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
    , m_notice(QStringLiteral("desktop notifications"))
{
}

void DesktopNotifier::queueFinished(qsizetype fileCount, const QString &folder)
{
    Content content;
    content.summary = QStringLiteral("다운로드 완료");
    content.body = QStringLiteral("파일 %1개를 %2에 저장했습니다.")
                       .arg(QString::number(fileCount), QDir::toNativeSeparators(folder));
    content.category = QStringLiteral("transfer.complete");
    content.folder = folder;
    content.replacePrevious = true;
    post(content);
}

void DesktopNotifier::queueStoppedOnFailure(const QString &text)
{
    Content content;
    content.summary = QStringLiteral("다운로드가 멈췄습니다");
    content.body = text.isEmpty() ? QStringLiteral("파일을 받지 못했습니다.") : text;
    content.category = QStringLiteral("transfer.error");
    post(content);
}

void DesktopNotifier::post(const Content &content)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        m_notice.unavailable(QStringLiteral("no session bus"));
        return;
    }
    if (m_bodyMarkup) {
        notify(content);
        return;
    }
    // The body is sent escaped only to a server that reads markup; any other shows it as is.
    const QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface,
                                                             QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, content](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QStringList> reply = *call;
        if (reply.isError()) {
            m_notice.unavailable(reply.error().name());
            return;
        }
        m_bodyMarkup = reply.value().contains(QStringLiteral("body-markup"));
        notify(content);
    });
}

void DesktopNotifier::notify(const Content &content)
{
    listenForActions();
    QStringList actions;
    if (!content.folder.isEmpty()) {
        // "default" is a click on the notification itself.
        actions << QStringLiteral("default") << QStringLiteral("폴더 열기") << openFolderAction()
                << QStringLiteral("폴더 열기");
    }
    const QVariantMap hints{
        {QStringLiteral("desktop-entry"), m_desktopFileId},
        {QStringLiteral("category"), content.category},
        {QStringLiteral("urgency"), QVariant::fromValue(uchar(content.folder.isEmpty() ? 2 : 1))},
    };
    const uint replaces = content.replacePrevious ? m_lastFinishedId : 0;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    call << m_applicationName << replaces << m_desktopFileId << content.summary
         << (m_bodyMarkup.value_or(false) ? content.body.toHtmlEscaped() : content.body) << actions << hints << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    const QString folder = content.folder;
    const bool finished = content.replacePrevious;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, folder, finished](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<uint> reply = *call;
        if (reply.isError()) {
            m_notice.unavailable(reply.error().name());
            return;
        }
        const uint id = reply.value();
        m_server = reply.reply().service();
        if (finished)
            m_lastFinishedId = id;
        if (!folder.isEmpty()) {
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
    bus.connect(QString(), path, interface, QStringLiteral("ActionInvoked"), this,
                SLOT(onActionInvoked(uint, QString, QDBusMessage)));
    bus.connect(QString(), path, interface, QStringLiteral("NotificationClosed"), this,
                SLOT(onNotificationClosed(uint, uint, QDBusMessage)));
}

void DesktopNotifier::onActionInvoked(uint id, const QString &actionKey, const QDBusMessage &message)
{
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
    if (id == m_lastFinishedId)
        m_lastFinishedId = 0;
}
