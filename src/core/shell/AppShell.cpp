#include "AppShell.h"

#include "LoginSession.h"
#include "platform/BuildSettings.h"
#include "platform/Keychain.h"
#include "platform/MainQueue.h"
#include "platform/SearchPaths.h"
#include "platform/UserDefaults.h"
#include "service/ZubNetwork.h"
#include "service/ZubNetworkConfig.h"

#include <QDir>
#include <QThreadPool>

using namespace Qt::StringLiterals;

namespace {
const QString &downloadPathKey()
{
    static const QString key = u"downloadPath"_s;
    return key;
}

// This run's device identifier once known. GUI thread.
QString &knownDeviceIdentifier()
{
    static QString identifier;
    return identifier;
}

void identifierKnown(const QString &identifier)
{
    // Stored first, because setCommonParameters sends the waiting requests at once and their code
    // may ask for deviceIdentifier().
    knownDeviceIdentifier() = identifier;
    ZubNetworkConfig::shared().setCommonParameters(
        AppShell::commonParameters(identifier, AppShell::clientVersionNumber()));
}

// Once per process. The store may hang (a locked keyring waits on a prompt), so it is read on a
// pool thread; its time limit bounds how long requests wait. The application waits for the pool
// when it ends, so the read never outlives the objects it uses.
void startReadingDeviceIdentifier()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    QThreadPool::globalInstance()->start([] {
        const Keychain store(LoginSession::deviceIdentifierService(), AppShell::deviceIdentifierWaitMs);
        const LoginSession::IdentifierRead read = LoginSession::readDeviceIdentifier(store);
        MainQueue::async([identifier = read.identifier] { identifierKnown(identifier); });
        LoginSession::saveDeviceIdentifier(store, read);
    });
}
}

QString AppShell::changeNotification()
{
    static const QString name = u"ViewController.ChangeNotification"_s;
    return name;
}

QString AppShell::terminateViewNotification()
{
    static const QString name = u"ViewController.TerminateViewNotification"_s;
    return name;
}

QString AppShell::downloadFolderPath()
{
    const QVariant stored = UserDefaults::standard().value(downloadPathKey());
    // The type decides, not the content: a stored empty text is returned as it is, and only a
    // missing or differently typed value gives the default.
    if (stored.typeId() == QMetaType::QString)
        return stored.toString();
    return defaultDownloadFolderPath();
}

QString AppShell::defaultDownloadFolderPath()
{
    QString downloads = SearchPaths::downloadsDirectory();
    if (downloads.isEmpty())
        downloads = QDir::homePath() + u"/Downloads"_s;
    return downloads + u"/torvanedownload/"_s;
}

QString AppShell::versionNumber(const QString &shortVersion)
{
    QString number = shortVersion;
    // Different versions can give the same number: "1.10" and "11.0" both become "110".
    number.remove(QLatin1Char('.'));
    return number;
}

QString AppShell::clientVersionNumber()
{
    static const QString number = versionNumber(BuildSettings::version());
    return number;
}

QString AppShell::deviceIdentifier()
{
    return knownDeviceIdentifier();
}

// Keys and values are taken as they stand, with no percent-decoding.
QMap<QString, QString> AppShell::parseQueryString(const QString &query)
{
    QMap<QString, QString> parameters;
    if (query.isEmpty())
        return parameters;
    const QStringList pieces = query.split(QLatin1Char('&'), Qt::KeepEmptyParts);
    for (const QString &piece : pieces) {
        // "=" characters that would end an empty part are skipped; the first "=" after a
        // non-empty key ends it, and the value keeps every later "=".
        qsizetype keyStart = 0;
        // For "==a=b=c" keyStart stops at 2 and the next "=" is at 3, which gives the key "a" and
        // the value "b=c".
        while (keyStart < piece.size() && piece.at(keyStart) == QLatin1Char('='))
            ++keyStart;
        const qsizetype equals = piece.indexOf(QLatin1Char('='), keyStart);
        // Reached for a piece without a separator, such as "a", and for one made only of "="
        // characters.
        if (equals < 0)
            continue;
        const QString value = piece.mid(equals + 1);
        // An empty value is skipped before the insert, so "a=1&a=" keeps "1" for "a".
        if (value.isEmpty())
            continue;
        parameters.insert(piece.mid(keyStart, equals - keyStart), value);
    }
    return parameters;
}

QVariantMap AppShell::commonParameters(const QString &deviceIdentifier, const QString &version)
{
    return QVariantMap{
        {u"device_id"_s, deviceIdentifier},
        {u"version"_s, version},
        {u"vrAgent"_s, u"IOS"_s},
        {u"torvaneApp"_s, u"macdownloader"_s},
    };
}

void AppShell::runLaunchSteps()
{
    ZubNetwork::setLogoutHandler(&LoginSession::logout);
    if (knownDeviceIdentifier().isEmpty()) {
        // The hold must come before the read starts: identifierKnown ends it, and a hold set after
        // that would last until another setCommonParameters.
        ZubNetworkConfig::shared().holdRequests();
        startReadingDeviceIdentifier();
    } else {
        // A repeated launch in the same process reuses the identifier and needs neither a hold nor
        // a second read.
        identifierKnown(knownDeviceIdentifier());
    }

    UserDefaults &defaults = UserDefaults::standard();
    if (defaults.value(downloadPathKey()).typeId() != QMetaType::QString)
        defaults.setValue(downloadPathKey(), defaultDownloadFolderPath());
}
