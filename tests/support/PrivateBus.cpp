/*
 * Writes a bus configuration into a temporary folder, starts dbus-daemon on it and reads back the
 * address the daemon prints. Connections opened through connect() are remembered by name, so that
 * the destructor can close them before it stops the daemon. Any early failure leaves the address
 * empty.
 */
#include "PrivateBus.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFile>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

PrivateBus::PrivateBus(const QString &type)
{
    if (!m_folder.isValid())
        return;
    const QString config = m_folder.filePath(u"bus.conf"_s);
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(u"<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <type>%1</type>\n"
               "  <listen>unix:dir=%2</listen>\n"
               "  <auth>EXTERNAL</auth>\n"
               "  <policy context=\"default\">\n"
               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow eavesdrop=\"true\"/>\n"
               "    <allow own=\"*\"/>\n"
               "  </policy>\n"
               "</busconfig>\n"_s.arg(type, m_folder.path())
                   .toUtf8());
    file.close();
    m_daemon.start(u"dbus-daemon"_s,
                   {u"--config-file="_s + config, u"--nofork"_s, u"--nopidfile"_s, u"--print-address=1"_s});
    QByteArray output;
    // The address may arrive in pieces, so reading goes on until a newline, the timeout or the end
    // of output.
    while (!output.contains('\n') && m_daemon.waitForReadyRead(30000))
        output += m_daemon.readAllStandardOutput();
    // Without a newline indexOf() gives -1 and left(-1) is empty, so a partial line does not
    // become the address.
    m_address = QString::fromUtf8(output.left(output.indexOf('\n')).trimmed());
}

PrivateBus::~PrivateBus()
{
    for (const QString &name : std::as_const(m_connections))
        QDBusConnection::disconnectFromBus(name);
    m_daemon.terminate();
    m_daemon.waitForFinished(10000);
}

QDBusConnection PrivateBus::connect(const QString &name)
{
    m_connections.append(name);
    return QDBusConnection::connectToBus(m_address, name);
}

bool PrivateBus::roundTrip(const QDBusConnection &connection)
{
    const QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
                                                             u"org.freedesktop.DBus"_s, u"GetId"_s);
    QDBusPendingCallWatcher watcher(connection.asyncCall(call, 30000));
    // The watcher reports from the event loop, so a spy attached after the call still catches the
    // answer.
    QSignalSpy finished(&watcher, &QDBusPendingCallWatcher::finished);
    return finished.wait(30000) && !watcher.isError();
}
