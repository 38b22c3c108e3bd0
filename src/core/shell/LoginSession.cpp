/*
 * Makes, stores and reads back the identifier of this installation, and clears the login values at
 * logout. Reading and saving are separate steps: the read never writes, and its needsSaving flag
 * tells the caller whether a save should follow. The identifier is not cached here, so each
 * request asks the store again.
 */
#include "LoginSession.h"

#include "platform/Keychain.h"
#include "platform/LineOutput.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QStringDecoder>
#include <QUuid>

#include <optional>

using namespace Qt::StringLiterals;

namespace {
// The text of a stored identifier, or nothing when it is not a non-empty UTF-8 text.
std::optional<QString> storedIdentifier(const QByteArray &data)
{
    // An empty item would make an empty identifier that identifies nothing: treat it as absent.
    if (data.isEmpty())
        return std::nullopt;
    // Stateless makes a sequence cut off at the end of the data an error, instead of something
    // kept for a next piece. The error is known only after the conversion to QString, so
    // hasError() has to come second.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString newIdentifier()
{
    // QUuid writes its hexadecimal digits in lower case, hence toUpper().
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}
}

QString LoginSession::deviceIdentifierService()
{
    return u"UUID"_s;
}
QString LoginSession::deviceIdentifierKey()
{
    return u"acct"_s;
}

QString LoginSession::logoutNotification()
{
    static const QString name = u"LoginSession.LogoutNotification"_s;
    return name;
}

QString LoginSession::deviceIdentifier()
{
    return deviceIdentifier(Keychain(deviceIdentifierService()));
}

QString LoginSession::deviceIdentifier(const Keychain &store)
{
    const IdentifierRead read = readDeviceIdentifier(store);
    // After a failed read needsSaving is false, so an identifier the store may still hold is not
    // overwritten.
    if (read.needsSaving)
        saveDeviceIdentifier(store, read.identifier);
    return read.identifier;
}

LoginSession::IdentifierRead LoginSession::readDeviceIdentifier(const Keychain &store)
{
    const Keychain::Read read = store.read(deviceIdentifierKey());
    switch (read.status) {
    case Keychain::Read::Status::Found:
        if (const auto text = storedIdentifier(read.data))
            return {*text, false, false};
        // An empty or undecodable item leaves the switch like a missing one and gets replaced.
        break;
    case Keychain::Read::Status::NotFound:
        break;
    case Keychain::Read::Status::Failed:
        LineOutput::printLine(u"The credential store did not answer: a device identifier for this run "
                              "only, nothing stored"_s);
        return {newIdentifier(), false, true};
    }
    return {newIdentifier(), true, false};
}

void LoginSession::saveDeviceIdentifier(const Keychain &store, const QString &identifier)
{
    // A failed save only means the next launch makes yet another identifier.
    store.setData(identifier.toUtf8(), deviceIdentifierKey());
}

void LoginSession::logout(const QString &message)
{
    UserDefaults &defaults = UserDefaults::standard();
    defaults.remove(u"saveIdValue"_s);
    const Keychain keychain = Keychain::standard();
    keychain.remove(u"e_password"_s);
    keychain.remove(u"vmIdx"_s);
    defaults.remove(u"lastLoginAuth"_s);
    defaults.setValue(u"loginByOpenURL"_s, false);
    // Posted last, so that observers react after the removals above have been requested.
    NotificationCenter::defaultCenter().post(logoutNotification(), QVariant(message));
}
