/*
 * Decides which device identifier this installation uses and clears the member's login values at
 * logout. Reading and saving are split: readDeviceIdentifier() weighs the credential store against
 * the fallback file and returns the identifier with the save it calls for, and
 * saveDeviceIdentifier() carries that out. Reading itself changes neither place, so the launch can
 * hand on the identifier before a slow save has ended.
 */
#include "LoginSession.h"

#include "DeviceIdentifierFile.h"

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
    // Stateless makes a sequence cut off at the end of the data an error, instead of keeping it
    // for a next piece that never comes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding happens on conversion to QString, so the text must be a QString before hasError()
    // is asked.
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString newIdentifier()
{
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
    saveDeviceIdentifier(store, read);
    return read.identifier;
}

LoginSession::IdentifierRead LoginSession::readDeviceIdentifier(const Keychain &store)
{
    using Save = IdentifierRead::Save;
    const Keychain::Read read = store.read(deviceIdentifierKey());
    // Read whatever the store answered: the file may be the identifier to use, one to move, or a
    // leftover to drop.
    const std::optional<QString> kept = DeviceIdentifierFile::read();
    switch (read.status) {
    case Keychain::Read::Status::Found:
        // An empty or undecodable item leaves the switch and is handled like an absent one, so the
        // save at the end replaces it.
        if (const auto text = storedIdentifier(read.data))
            return {*text, kept ? Save::DropFile : Save::Nothing, false};
        break;
    case Keychain::Read::Status::NotFound:
        break;
    case Keychain::Read::Status::NoBackend:
        if (kept)
            return {*kept, Save::Nothing, false};
        return {newIdentifier(), Save::ToFile, false};
    // A failing store may still hold an identifier, so neither branch asks for a save that could
    // overwrite it.
    case Keychain::Read::Status::Failed:
        if (kept)
            return {*kept, Save::Nothing, false};
        LineOutput::printLine(u"The credential store did not answer: a device identifier for this run "
                              "only, nothing stored"_s);
        return {newIdentifier(), Save::Nothing, true};
    }
    // Reached only when the store answered without a usable item. An identifier in the file
    // therefore wins over a new one, and the installation keeps its identity when a store first
    // appears.
    if (kept)
        return {*kept, Save::ToStoreFromFile, false};
    return {newIdentifier(), Save::ToStore, false};
}

void LoginSession::saveDeviceIdentifier(const Keychain &store, const IdentifierRead &read)
{
    using Save = IdentifierRead::Save;
    switch (read.save) {
    case Save::Nothing:
        return;
    case Save::ToStore:
        // A failed save only means the next launch makes yet another identifier.
        store.setData(read.identifier.toUtf8(), deviceIdentifierKey());
        return;
    case Save::ToStoreFromFile:
        // The file goes only once the store has it: a failed move is tried at the next launch.
        if (store.setData(read.identifier.toUtf8(), deviceIdentifierKey()))
            DeviceIdentifierFile::remove();
        return;
    case Save::ToFile:
        if (!DeviceIdentifierFile::write(read.identifier))
            LineOutput::printLine(u"No credential store, and %1 cannot be written: a device identifier for "
                                  "this run only"_s.arg(DeviceIdentifierFile::path()));
        return;
    // Chosen only when the store gave a readable identifier, so the file is no longer needed.
    case Save::DropFile:
        DeviceIdentifierFile::remove();
        return;
    }
}

// AppShell installs this as the network client's logout handler. The device identifier is not
// among the values removed, so it outlives a logout.
void LoginSession::logout(const QString &message)
{
    UserDefaults &defaults = UserDefaults::standard();
    defaults.remove(u"saveIdValue"_s);
    const Keychain keychain = Keychain::standard();
    keychain.remove(u"e_password"_s);
    keychain.remove(u"vmIdx"_s);
    defaults.remove(u"lastLoginAuth"_s);
    defaults.setValue(u"loginByOpenURL"_s, false);
    // Posted last, so that receivers find the login values already cleared.
    NotificationCenter::defaultCenter().post(logoutNotification(), QVariant(message));
}
