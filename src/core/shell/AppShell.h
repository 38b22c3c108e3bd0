#pragma once
#include <QMap>
#include <QString>
#include <QVariantMap>

// The widget-free part of the application shell: launch values, the download-folder setting,
// the query parser and the names of the shell's notifications. GUI thread.
class AppShell
{
public:
    // Posted (no object) with the launch parameters of an accepted URL as user info; texts.
    static QString changeNotification(); // "ViewController.ChangeNotification"
    // Posted (no object, no user info) each time the last window was closed.
    static QString terminateViewNotification(); // "ViewController.TerminateViewNotification"

    // The user default "downloadPath" when it is a text (even an empty one), otherwise
    // defaultDownloadFolderPath(). Never stores anything.
    static QString downloadFolderPath();
    // The user's Downloads folder followed by "/torvanedownload/".
    static QString defaultDownloadFolderPath();

    // The short version string without its dots ("1.0.5" -> "105"), computed on first use and
    // kept for the process.
    static QString clientVersionNumber();
    static QString versionNumber(const QString &shortVersion);

    // The device identifier of this run: empty until the launch steps have read (or made) it,
    // then kept for the process.
    static QString deviceIdentifier();
    // How long the launch waits for the credential store, and so holds the first requests.
    static constexpr int deviceIdentifierWaitMs = 3000;

    // Splits at every "&"; each piece splits once at "=" with empty parts omitted; pieces
    // with fewer than two parts are skipped; a later key replaces an earlier one.
    static QMap<QString, QString> parseQueryString(const QString &query);

    // The four parameters every request carries: "device_id", "version", "vrAgent",
    // "torvaneApp".
    static QVariantMap commonParameters(const QString &deviceIdentifier, const QString &version);

    // The launch steps: the default download folder stored when "downloadPath" holds no text,
    // and the common request parameters (device identifier and version, replaced as a whole).
    // Returns at once: the identifier is read off the GUI thread, and requests wait for it (at
    // most deviceIdentifierWaitMs) through ZubNetworkConfig::holdRequests.
    static void runLaunchSteps();
};
