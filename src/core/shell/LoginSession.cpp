#include "LoginSession.h"

#include "platform/Keychain.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QStringDecoder>
#include <QUuid>

#include <optional>

namespace {
// The text of a stored identifier, or nothing when it is not a non-empty UTF-8 text.
std::optional<QString> storedIdentifier(const std::optional<QByteArray> &data)
{
    // An empty item would make an empty identifier that identifies nothing: treat it as absent.
    if (!data || data->isEmpty())
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(*data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}
}

QString LoginSession::deviceIdentifierService() { return QStringLiteral("UUID"); }
QString LoginSession::deviceIdentifierKey() { return QStringLiteral("acct"); }

QString LoginSession::logoutNotification()
{
    static const QString name = QStringLiteral("LoginSession.LogoutNotification");
    return name;
}

QString LoginSession::deviceIdentifier()
{
    return deviceIdentifier(Keychain(deviceIdentifierService()));
}

QString LoginSession::deviceIdentifier(const Keychain &store)
{
    if (const auto text = storedIdentifier(store.data(deviceIdentifierKey())))
        return *text;
    const QString identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // A failed save only means the next launch makes yet another identifier.
    store.setData(identifier.toUtf8(), deviceIdentifierKey());
    return identifier;
}

void LoginSession::logout(const QString &message)
{
    UserDefaults &defaults = UserDefaults::standard();
    defaults.remove(QStringLiteral("saveIdValue"));
    const Keychain keychain = Keychain::standard();
    keychain.remove(QStringLiteral("e_password"));
    keychain.remove(QStringLiteral("vmIdx"));
    defaults.remove(QStringLiteral("lastLoginAuth"));
    defaults.setValue(QStringLiteral("loginByOpenURL"), false);
    NotificationCenter::defaultCenter().post(logoutNotification(), QVariant(message));
}
